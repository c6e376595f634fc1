#pragma once
#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <memory>

#include "Jaxtel/ZqCore.h"
#include "Source/TestScripting/ScriptItem.h"
#include "Source/TestScripting/ScriptItemMap.h"

namespace kelvra::testengine {

class ScriptObject;

// The engine-side live object of a ScriptObject: answers the engine's get
// and call through the object's items. Counted by the engine.
class ScriptObjectImpl : public ZqCore::LiveObject {
 public:
  explicit ScriptObjectImpl(ScriptObject* owner);
  ~ScriptObjectImpl() override;

  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override;
  int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
           ZqCore::Error& error) override;

  void RegisterItem(const ScriptItemPtr& item) { registrar_(item); }
  ScriptItemMap* GetItemMap() const { return items_.get(); }
  ZqCore::LivePropertyManager& GetPropertyManager() { return manager_; }
  // Invalidates the live object and lets the items go: nothing a script
  // still holds can reach the object after this.
  void Cut();
  // Takes a strong reference to the owner (the lifetime hand-over).
  void SetOwner(const boost::intrusive_ptr<ScriptObject>& owner);

  // The text scripts see for an argument error.
  static const ZqCore::Variant& BadArgumentText();

 private:
  int Run(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result, ZqCore::Error& error);

  boost::function<void(const ScriptItemPtr&)> registrar_;
  ScriptObject* owner_;
  ZqCore::LivePropertyManager manager_;
  std::unique_ptr<ScriptItemMap> items_;
  boost::intrusive_ptr<ScriptObject> ownerRef_;
};

}  // namespace kelvra::testengine
