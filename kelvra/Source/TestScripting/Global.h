#pragma once
#include <string>

#include "Jaxtel/ZqCore.h"
#include "Source/TestScripting/ScriptObject.h"

namespace kelvra::testengine {

// The part of an engine's global object that carries the program's
// registered objects: each child of the root is a global of its name.
class Global : public ZqCore::LiveComponent {
 public:
  Global();
  ~Global() override;

  void RegisterObject(const std::string& name, const ScriptObject::Ptr& object);
  void UnregisterObject(const std::string& name);
  // A registered object by dotted path ("app.test"); empty when a segment
  // names nothing.
  ScriptObject::Ptr FindObject(const char* path) const;

  int get(ZqCore::LiveObject* object, std::int32_t id, ZqCore::Variant& result,
          ZqCore::Error& error) override;

  ScriptObject& Root() { return root_; }

 private:
  ScriptObject root_;
};

}  // namespace kelvra::testengine
