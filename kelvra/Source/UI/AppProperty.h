/*
 * Turns a property name into a typed member at compile time: the name picks a row of
 * appProps::kDefaults, the row's type code picks the base class through AppMemberOf, and the row
 * supplies the starting value unless it is marked computed. Construction enters the object in an
 * AppPropertyTable, which then reaches it through the Entry virtuals without knowing its value
 * type. Entries must arrive in row order, so an owner has to declare its properties in the order
 * of the table's rows, after the table itself.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/UI/AppPropertyTable.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/math/Rect.h"
#include "framework/property/Atom.h"
#include "framework/property/Property.h"

namespace kelvra::ui {

// The name of an application property as a template argument.
template <std::size_t N>
struct PropName {
  char text[N]{};
  // N counts the terminating zero: "abc" gives N = 4, and View returns 3 characters. The zero
  // stays in text, so it can also be passed on as a C string.
  constexpr PropName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view View() const { return {text, N - 1}; }
};

// The member class of each value type.
template <std::int32_t Code>
struct AppMemberOf;
template <qd::property::QDAtom Code, class T>
struct AppValueMember {
  using Value = T;
  using Type = qd::property::Property<T, Code>;
};
// AppMemberOf has no general definition, so a row whose type code lacks a specialization fails to
// compile.
template <>
struct AppMemberOf<qd::property::kTypeUInt8> : AppValueMember<qd::property::kTypeUInt8, std::uint8_t> {};
template <>
struct AppMemberOf<qd::property::kTypeInt32> : AppValueMember<qd::property::kTypeInt32, std::int32_t> {};
template <>
struct AppMemberOf<qd::property::kTypeUInt32> : AppValueMember<qd::property::kTypeUInt32, std::uint32_t> {};
template <>
struct AppMemberOf<qd::property::kTypeInt64> : AppValueMember<qd::property::kTypeInt64, std::int64_t> {};
template <>
struct AppMemberOf<qd::property::kTypeFloat32> : AppValueMember<qd::property::kTypeFloat32, float> {};
template <>
struct AppMemberOf<qd::property::kTypeFloat64> : AppValueMember<qd::property::kTypeFloat64, double> {};
template <>
struct AppMemberOf<qd::property::kTypeVector4> : AppValueMember<qd::property::kTypeVector4, qd::math::Rect> {
};
template <>
struct AppMemberOf<qd::property::kTypeData> : AppValueMember<qd::property::kTypeData, qd::math::Rect> {};
template <>
struct AppMemberOf<qd::property::kTypeString> {
  using Value = std::string;
  using Type = qd::property::StringMember;
};
template <>
struct AppMemberOf<qd::property::kTypeWcString> {
  using Value = std::u16string;
  using Type = qd::property::WideStringMember;
};
template <>
struct AppMemberOf<qd::property::kTypePropertySet> {
  using Value = qd::property::IPropertySet*;
  using Type = qd::property::ChildSetProperty;
};

// One typed property of the application object: the member of its row's
// value type, keyed by the row's name, holding the row's default, unbound.
// Reading and assigning are the member's own.
template <PropName Name>
class AppProperty : public AppMemberOf<appProps::Default(Name.View()).type>::Type,
                    public AppPropertyTable::Entry {
 public:
  static constexpr std::size_t kRow = appProps::RowOf(Name.View());
  static constexpr const appProps::PropDefault& kRowDefault = appProps::kDefaults[kRow];
  static constexpr std::int32_t kCode = kRowDefault.type;
  using Member = typename AppMemberOf<kCode>::Type;
  using Value = typename AppMemberOf<kCode>::Value;

  // A computed row of a plain value type cannot use this constructor, so forgetting its value is a
  // compile error.
  explicit AppProperty(AppPropertyTable& table) requires(kCode != qd::property::kTypePropertySet &&
                                                         !kRowDefault.computed)
      : Member(QDGetAtom(Name.text), Initial()) {
    // The table keeps this bare pointer, so the property must stay at its address while the table
    // is in use.
    table.Add(kRow, this);
  }
  explicit AppProperty(AppPropertyTable& table) requires(kCode == qd::property::kTypePropertySet)
      : Member(QDGetAtom(Name.text)) {
    table.Add(kRow, this);
  }
  // A row whose default is computed when the object is built.
  AppProperty(AppPropertyTable& table, const Value& computed) requires(kRowDefault.computed)
      : Member(QDGetAtom(Name.text), computed) {
    table.Add(kRow, this);
  }

  using Member::operator=;

  std::int32_t BindTo(qd::property::IPropertySet* set) override { return Member::Bind(set, true); }

  void Unbind() override {
    if constexpr (kCode == qd::property::kTypePropertySet)
      Member::Bind(nullptr, true);
    else
      Member::Detach(false);
  }

  void EnsureChildSet() override {
    if constexpr (kCode == qd::property::kTypePropertySet) {
      // A set that binding loaded is kept, which is why this has to run after BindTo.
      if (Member::Get() != nullptr) return;
      qd::property::IPropertySet* fresh = qd::property::CreatePropertySet();
      if (fresh == nullptr) return;
      Member::operator=(fresh);  // held and published under the key
      // The member holds its own reference by now; without this release the creation reference
      // would leak.
      fresh->Release();
    }
  }

 private:
  // The branches are discarded at compile time because most would not convert to Value. The last
  // one narrows silently: an integer default of 300 in a kTypeUInt8 row would start as 44.
  static Value Initial() {
    if constexpr (kCode == qd::property::kTypeString)
      return std::string(kRowDefault.narrow);
    else if constexpr (kCode == qd::property::kTypeWcString)
      return std::u16string(kRowDefault.wide);
    else if constexpr (kCode == qd::property::kTypeFloat32 || kCode == qd::property::kTypeFloat64)
      return static_cast<Value>(kRowDefault.real);
    else if constexpr (kCode == qd::property::kTypeVector4 || kCode == qd::property::kTypeData)
      return kRowDefault.rect;
    else
      return static_cast<Value>(kRowDefault.integer);
  }
};

}  // namespace kelvra::ui
