/*
 * Keeps a program object's items and child objects in step with the live object that scripts hold.
 * A child is stored twice, in children_ and as a read-only item of the same name, so registering
 * and unregistering treat both. The object holds one reference on its live object until it is
 * destroyed or hands its lifetime to the engine.
 */
#include "Source/TestScripting/ScriptObject.h"

#include "Source/TestScripting/ScriptItemMakers.h"
#include "Source/TestScripting/ScriptObjectImpl.h"

namespace kelvra::testengine {

ScriptObject::ScriptObject() : impl_(new ScriptObjectImpl(this)) { impl_->addRef(); }

// Children may live on through other references, so their parent pointers are cleared first. After
// a hand-over the reference on the live object is already given back, and a second release would
// upset its count.
ScriptObject::~ScriptObject() {
  while (!children_.empty()) {
    auto first = children_.begin();
    first->second->parent_ = nullptr;
    children_.erase(first);
  }
  if (!lifetimeHandedOver_) {
    impl_->Cut();
    impl_->release();
  }
}

void ScriptObject::RegisterItem(const ScriptItemPtr& item) { impl_->RegisterItem(item); }

void ScriptObject::UnregisterItem(const std::string& name) {
  if (impl_->GetItemMap() != nullptr) impl_->GetItemMap()->RemoveByName(name);
}

void ScriptObject::UnregisterItem(const ScriptItemPtr& item) {
  if (impl_->GetItemMap() != nullptr) impl_->GetItemMap()->Remove(item.get());
}

ScriptObject::Ptr ScriptObject::ChildProperty(const std::string& name) { return GetChildObject(name); }

void ScriptObject::RegisterChildObject(const std::string& name, const Ptr& child) {
  if (!child) return;
  auto existing = children_.find(name);
  // Registering the child that stands there already would invalidate it
  // for scripts and then store it again: nothing to do.
  if (existing != children_.end() && existing->second == child) return;
  // Held across the steps: the map may hold the caller's only reference.
  const Ptr keep = child;
  // Clears any other child and any item under this name first, so the old child is invalidated and
  // not merely overwritten.
  UnregisterChildObject(name);
  keep->parent_ = this;
  keep->name_ = name;
  children_[name] = keep;
  // The getter looks the name up at each read instead of holding the child itself.
  RegisterItem(MakeReadOnlyPropertyItem(name.c_str(), &ScriptObject::ChildProperty, this, name));
}

void ScriptObject::UnregisterChildObject(const std::string& name) {
  auto it = children_.find(name);
  if (it != children_.end()) {
    const Ptr keep = it->second;
    // Other references may keep the child alive, but scripts that still hold its live object now
    // get an error.
    keep->Invalidate();
    RemoveChild(it);
  }
  UnregisterItem(name);
}

ScriptObject::Ptr ScriptObject::GetChildObject(const std::string& name) const {
  auto it = children_.find(name);
  return it == children_.end() ? Ptr() : it->second;
}

void ScriptObject::UnregisterFromParent() {
  if (parent_ != nullptr) parent_->UnregisterChildObject(name_);
}

void ScriptObject::Invalidate() { impl_->Cut(); }

// The live object takes a strong reference to this object before this object gives up its own on
// the live object. From then on the engine's count decides: when the live object dies, its
// reference here goes too. Without a script value holding it, the release below would be the last.
// A second call does nothing.
void ScriptObject::GiveLifetimeManagementToJaxtelObject() {
  if (lifetimeHandedOver_) return;
  impl_->SetOwner(Ptr(this));
  lifetimeHandedOver_ = true;
  impl_->release();
}

ZqCore::LiveObject* ScriptObject::GetLiveObj() const { return impl_; }

// The parent pointer is cleared before the erase, which may destroy the child.
void ScriptObject::RemoveChild(ChildMap::iterator position) {
  if (position == children_.end()) return;
  position->second->parent_ = nullptr;
  children_.erase(position);
}

}  // namespace kelvra::testengine
