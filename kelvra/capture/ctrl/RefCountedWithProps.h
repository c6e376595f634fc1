#pragma once

#include <vector>

#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/RefCounted.h"

namespace qd::ctrl {

// Base of every capture-graph object that publishes its settings as
// properties: it keeps the object's property set, binds its typed members to
// it, and holds counted objects until it goes.
class RefCountedWithProps : public qd::RefCounted, public qd::property::PropertyNotification {
 public:
  RefCountedWithProps();

  // Attaches `set` (held), or a fresh set when null, then rebinds the members.
  virtual std::int32_t SetPropertySet(qd::property::IPropertySet* set);
  // Binds the members to the current set; the base binds "Class".
  virtual void PropertySetChanged();
  // Lets the members go from the set.
  virtual void UnbindProperties();

  // The object's property set (not AddRef'd), or null before SetPropertySet.
  qd::property::IPropertySet* GetPropertySet() const { return props_; }
  // Keeps one reference of `object` until this object is destroyed.
  void Hold(qd::RefCounted* object);

 protected:
  ~RefCountedWithProps() override;

  qd::property::IPropertySet* props_ = nullptr;
  qd::property::WideStringMember class_;
  std::vector<qd::RefCounted*> held_;
};

}  // namespace qd::ctrl
