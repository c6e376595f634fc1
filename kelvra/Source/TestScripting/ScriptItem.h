#pragma once
#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "Jaxtel/ZqCore.h"
#include "Source/TestScripting/ScriptExport.h"
#include "yulcore/RefCountedObject.h"

namespace kelvra::testengine {

// One property or method of a script object: its name, the flags the engine
// gets with the name, and the function that converts the arguments, calls
// the program and stores the result.
class KELVRA_SCRIPT_EXPORT ScriptItem : public yulcore::utility::RefCountedObject {
 public:
  using Function = boost::function<void(const ZqCore::Array*, ZqCore::Variant*)>;
  static constexpr std::int32_t kReadOnlyProperty = 0x10001;
  static constexpr std::int32_t kMethod = 0x10005;

  ~ScriptItem() override = default;

  std::string GetName() const { return name_; }
  std::int32_t GetProperties() const { return properties_; }
  const Function& GetFunction() const { return function_; }

  // The item makers build items through these.
  static boost::intrusive_ptr<ScriptItem> Create() {
    return boost::intrusive_ptr<ScriptItem>(new ScriptItem());
  }
  void SetAsMethod() { properties_ = kMethod; }
  void SetAsReadOnlyProperty() { properties_ = kReadOnlyProperty; }
  boost::intrusive_ptr<ScriptItem> SetName(const char* name) {
    name_ = name ? name : "";
    return boost::intrusive_ptr<ScriptItem>(this);
  }
  void SetFunction(Function function) { function_ = std::move(function); }

 protected:
  ScriptItem() = default;

 private:
  Function function_;
  std::string name_;
  std::int32_t properties_ = 0;
};

using ScriptItemPtr = boost::intrusive_ptr<ScriptItem>;

}  // namespace kelvra::testengine
