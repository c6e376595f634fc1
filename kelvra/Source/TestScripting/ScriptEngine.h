#pragma once
#include <boost/intrusive_ptr.hpp>
#include <string>

#include "Jaxtel/ZqScript.h"
#include "Source/TestScripting/ScriptExport.h"
#include "Source/TestScripting/ScriptObject.h"
#include "yulcore/RefCountedObject.h"
#include "yulcore/Utf16.h"

namespace kelvra::testengine {

class Global;

// One script engine with the class File, alert and a global root whose
// registered objects scripts see as globals. Runs texts and files on the
// calling thread and answers with their result as text. No locks of its own
// (the engine turns a second thread away).
class KELVRA_SCRIPT_EXPORT ScriptEngine : public yulcore::utility::RefCountedObject {
 public:
  explicit ScriptEngine(const char* name);
  ~ScriptEngine() override;

  // The text form of the result, or the engine's full error text; an empty
  // text runs nothing.
  yulcore::UTF16String ProcessJaxtel(const yulcore::UTF16String& script);
  // A UTF-8 script file; a missing or empty path runs nothing.
  yulcore::UTF16String ProcessJaxtelFile(const yulcore::UTF16String& path);

  void RegisterScriptObject(const char* name, const ScriptObject::Ptr& object);
  void UnregisterScriptObject(const char* name);
  ScriptObject::Ptr GetScriptObject(const char* path) const;
  ZqScript::Engine* GetImplEngine() const { return engine_; }

 protected:
  void InitializeJaxtel(const char* name);
  void DestroyJaxtel();
  void RegisterComponent(ZqCore::LiveComponent* component, ZqCore::LiveObject* object);

 private:
  ZqScript::Engine* engine_ = nullptr;
  Global* global_ = nullptr;
};

using ScriptEnginePtr = boost::intrusive_ptr<ScriptEngine>;

}  // namespace kelvra::testengine
