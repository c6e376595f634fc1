/*
 * Swaps an object's property set and keeps its bound members in step: SetPropertySet unbinds from
 * the old set, then lets PropertySetChanged bind to the new one.
 */
#include "capture/ctrl/RefCountedWithProps.h"

namespace qd::ctrl {

RefCountedWithProps::RefCountedWithProps() : RefCounted(1), class_(QDGetAtom("Class", true), u"") {}

RefCountedWithProps::~RefCountedWithProps() {
  class_.Detach(false);
  for (qd::RefCounted* object : held_) object->Release();
  if (props_ != nullptr) props_->Release();
}

std::int32_t RefCountedWithProps::SetPropertySet(qd::property::IPropertySet* set) {
  if (set != nullptr) {
    // Referenced before the old set is released, so passing the current set again does not destroy
    // it.
    set->AddRef();
  } else {
    set = qd::property::CreatePropertySet();
    // Nothing has been unbound yet, so on this failure the old set stays attached.
    if (set == nullptr) return qd::property::kErrOutOfMemory;
  }
  UnbindProperties();
  class_.Detach(false);
  if (props_ != nullptr) props_->Release();
  props_ = set;
  PropertySetChanged();
  return 0;
}

void RefCountedWithProps::PropertySetChanged() { class_.Bind(props_, true); }

void RefCountedWithProps::UnbindProperties() {}

void RefCountedWithProps::Hold(qd::RefCounted* object) {
  if (object == nullptr) return;
  object->AddRef();
  // An object held twice is released twice.
  held_.push_back(object);
}

}  // namespace qd::ctrl
