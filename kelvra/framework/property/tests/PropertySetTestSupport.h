/*
 * Gives tests short ways to own a set, store and read int32 values, and record notifications.
 * SetRef holds one reference and lends out the raw pointer that SetInt and GetInt take. Recorder
 * turns the notifications it hears into strings, so a test can compare what happened and in which
 * order.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/property/IPropertySet.h"
#include "framework/property/PropertySet.h"
#include "framework/property/TypeIds.h"

namespace qd::property::testing {

// A set owned by the test, released at the end of the scope.
class SetRef {
 public:
  SetRef() : set_(CreatePropertySet()) {}
  // Takes over the caller's reference without adding one, so the caller must not release it too.
  explicit SetRef(IPropertySet* adopt) : set_(adopt) {}
  ~SetRef() {
    if (set_ != nullptr) set_->Release();
  }
  SetRef(const SetRef&) = delete;
  SetRef& operator=(const SetRef&) = delete;
  IPropertySet* operator->() const { return set_; }
  IPropertySet* get() const { return set_; }

 private:
  IPropertySet* set_;
};

inline std::int32_t SetInt(IPropertySet* s, const char* name, std::int32_t value, std::int32_t index = 0) {
  return s->SetProp(kTypeInt32, index, QDGetAtom(name), &value, 4);
}

// Drops the type that comes back; a test that cares about it has to call GetProp itself.
inline std::int32_t GetInt(IPropertySet* s, const char* name, std::int32_t* value, std::int32_t index = 0) {
  QDAtom type = 0;
  std::int32_t size = 4;
  return s->GetProp(&type, index, QDGetAtom(name), value, &size);
}

// Records every notification it hears as "kind:atom-name:index".
class Recorder : public PropertyNotification {
 public:
  explicit Recorder(std::string tag = "") : tag_(std::move(tag)) {}
  void OnPropertyAdded(IPropertySet*, QDAtom a, std::int32_t i, std::uint32_t) override {
    Log("added", a, i);
  }
  void OnPropertyRebound(IPropertySet*, QDAtom a, std::int32_t i, std::uint32_t) override {
    Log("rebound", a, i);
  }
  void OnPropertyChanged(IPropertySet*, QDAtom a, std::int32_t i, std::uint32_t) override {
    Log("changed", a, i);
  }
  void OnPropertyRemoved(IPropertySet*, QDAtom a, std::int32_t i, std::uint32_t) override {
    Log("removed", a, i);
  }
  // Can be redirected so that several recorders fill one list and show their relative order, with
  // tag_ telling them apart.
  std::vector<std::string>* sink = &own;
  std::vector<std::string> own;

 private:
  void Log(const char* what, QDAtom a, std::int32_t i) {
    sink->push_back(tag_ + what + ":" + QDAtomName(a) + ":" + std::to_string(i));
  }
  std::string tag_;
};

}  // namespace qd::property::testing
