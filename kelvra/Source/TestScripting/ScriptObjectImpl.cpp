/*
 * Answers the engine's property reads and method calls by finding the item for an id and running
 * its function. Both come together in Run, a read being a call with no arguments. Run turns
 * failures into error codes, so a standard exception from program code does not reach the engine.
 */
#include "Source/TestScripting/ScriptObjectImpl.h"

#include <exception>

#include "Source/TestScripting/ScriptObject.h"

namespace kelvra::testengine {

namespace {
// Given for every std::exception out of an item, not only for argument faults.
constexpr int kBadArguments = 20;
// Given when the engine still knows an id whose item has been unregistered.
constexpr int kNoSuchItem = 56;
}  // namespace

const ZqCore::Variant& ScriptObjectImpl::BadArgumentText() {
  static const ZqCore::Variant text = [] {
    ZqCore::Variant v;
    v.setString(u"Error - Bad argument list.");
    return v;
  }();
  return text;
}

ScriptObjectImpl::ScriptObjectImpl(ScriptObject* owner)
    : ZqCore::LiveObject(nullptr, true), owner_(owner), items_(std::make_unique<ScriptItemMap>()) {
  setPropertyManager(&manager_);
  // Every name it answers is in its manager: a script value used in a loop
  // may reach the members without asking for each name.
  setFixedNames(true);
  // After Cut there is no item map, and registering an item then does nothing.
  registrar_ = [this](const ScriptItemPtr& item) {
    if (items_) items_->Add(item, manager_);
  };
}

// The items point at the owner without counting it, so they go before the reference whose release
// may destroy the owner.
ScriptObjectImpl::~ScriptObjectImpl() {
  items_.reset();
  ownerRef_.reset();
  registrar_.clear();
}

// May be called again. An item that is running at the time survives through the reference Run
// holds.
void ScriptObjectImpl::Cut() {
  invalidate();
  items_.reset();
}

void ScriptObjectImpl::SetOwner(const boost::intrusive_ptr<ScriptObject>& owner) { ownerRef_ = owner; }

int ScriptObjectImpl::Run(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
                          ZqCore::Error& error) {
  if (!isValid() || !items_) return setError(ZqCore::kErrorInvalidObject, id, &error, false);
  // Held while it runs: a method may unregister its own object.
  const ScriptItemPtr item = items_->Find(id);
  if (!item) return setError(kNoSuchItem, id, &error, false);
  // An item that stores no result therefore answers null, not whatever the caller's variant held.
  result.setNull();
  int code = 0;
  try {
    // Thrown so that an item without a function ends in the handler below, with code 20 and the
    // same text.
    if (item->GetFunction().empty()) throw boost::bad_function_call();
    item->GetFunction()(&args, &result);
  } catch (const std::exception&) {
    code = kBadArguments;
    result = BadArgumentText();
  }
  return code == 0 ? 0 : setError(code, id, &error, false);
}

int ScriptObjectImpl::get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  const ZqCore::Array none;
  return Run(id, none, result, error);
}

int ScriptObjectImpl::call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
                           ZqCore::Error& error) {
  return Run(id, args, result, error);
}

}  // namespace kelvra::testengine
