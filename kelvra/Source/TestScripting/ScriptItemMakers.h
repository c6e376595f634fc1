/*
 * Builds script items from member function pointers. The stored function converts the script's
 * arguments by position, calls the member on the object and hands the return value to ValidateOut.
 * The object is captured as a raw pointer, so an item must not be run after its object is gone.
 */
#pragma once
// The two ways every script object builds its items: a read-only property
// from a getter and a method from a member function with one argument
// converter per parameter.
#include <type_traits>
#include <utility>

#include "Source/TestScripting/ScriptItem.h"
#include "Source/TestScripting/Validate.h"

namespace kelvra::testengine {

// The extra values are copied into the item and passed on every read. ScriptObject uses this to
// bind a child's name to one shared getter.
template <class Obj, class R, class... Extra>
ScriptItemPtr MakeReadOnlyPropertyItem(const char* name, R (Obj::*getter)(Extra...), Obj* object,
                                       std::decay_t<Extra>... extra) {
  ScriptItemPtr item = ScriptItem::Create();
  item->SetAsReadOnlyProperty();
  item->SetName(name);
  item->SetFunction([getter, object, extra...](const ZqCore::Array* args, ZqCore::Variant* result) {
    MainCall(args, ValidateOut((object->*getter)(extra...), result));
  });
  return item;
}

namespace detail {
template <class Obj, class R, class... P, class Ins, std::size_t... I>
decltype(auto) CallWithArguments(Obj* object, R (Obj::*method)(P...), const Ins& ins,
                                 const ZqCore::Array* args, std::index_sequence<I...>) {
  (void)ins;
  (void)args;
  return (object->*method)(std::get<I>(ins)(static_cast<unsigned long>(I), args)...);
}
}  // namespace detail

// Takes exactly one converter per parameter; a different number does not compile.
template <class Obj, class R, class... P>
ScriptItemPtr MakeMethodItem(const char* name, R (Obj::*method)(P...), Obj* object,
                             ValidateIn<std::decay_t<P>>... ins) {
  ScriptItemPtr item = ScriptItem::Create();
  item->SetAsMethod();
  item->SetName(name);
  auto converters = std::make_tuple(std::move(ins)...);
  item->SetFunction([method, object, converters](const ZqCore::Array* args, ZqCore::Variant* result) {
    MainCall(args, ValidateOut(detail::CallWithArguments(object, method, converters, args,
                                                         std::index_sequence_for<P...>{}),
                               result));
  });
  return item;
}

}  // namespace kelvra::testengine
