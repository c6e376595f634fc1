#pragma once
#include <boost/intrusive_ptr.hpp>
#include <map>
#include <string>

#include "Jaxtel/ZqCore.h"
#include "Source/TestScripting/ScriptExport.h"
#include "Source/TestScripting/ScriptItem.h"
#include "yulcore/RefCountedObject.h"

namespace kelvra::testengine {

class ScriptObjectImpl;

// A program object as scripts see it: read-only properties and methods
// (items) and named child objects. The engine reaches it through its
// implementation, a live object of the engine.
//
// Threads: built and changed on the UI thread; the engine reads items on
// the thread that runs the script. No locks of its own.
class KELVRA_SCRIPT_EXPORT ScriptObject : public yulcore::utility::RefCountedObject {
 public:
  using Ptr = boost::intrusive_ptr<ScriptObject>;

  ScriptObject();
  ~ScriptObject() override;
  ScriptObject(const ScriptObject&) = delete;
  ScriptObject& operator=(const ScriptObject&) = delete;

  void RegisterItem(const ScriptItemPtr& item);
  // The first item of that name (lowest id); the name keeps its id.
  void UnregisterItem(const std::string& name);
  void UnregisterItem(const ScriptItemPtr& item);

  // Registers `child` under `name`, replacing (and invalidating) a child
  // registered before under it; the same child under the same name again
  // changes nothing.
  virtual void RegisterChildObject(const std::string& name, const Ptr& child);
  virtual void UnregisterChildObject(const std::string& name);
  virtual Ptr GetChildObject(const std::string& name) const;
  virtual void UnregisterFromParent();
  // Cuts scripts off: from now on every use of the live object is error 45,
  // and the items (which point at this object) are gone.
  virtual void Invalidate();
  // Makes the engine the owner: the object lives as long as a script holds
  // its live object. The caller holds the object and a script value its
  // live object when it calls this.
  virtual void GiveLifetimeManagementToJaxtelObject();

  ZqCore::LiveObject* GetLiveObj() const;
  ScriptObjectImpl* GetImpl() const { return impl_; }
  const std::string& GetName() const { return name_; }
  ScriptObject* GetParent() const { return parent_; }
  const std::map<std::string, Ptr>& GetChildren() const { return children_; }

 protected:
  using ChildMap = std::map<std::string, Ptr>;
  virtual void RemoveChild(ChildMap::iterator position);

 private:
  Ptr ChildProperty(const std::string& name);

  std::string name_;
  ChildMap children_;
  ScriptObject* parent_ = nullptr;
  ScriptObjectImpl* impl_;
  bool lifetimeHandedOver_ = false;
};

}  // namespace kelvra::testengine
