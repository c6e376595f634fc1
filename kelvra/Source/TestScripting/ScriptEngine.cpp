/*
 * Sets up a script engine with a file dispatcher and a Global component, and runs script texts
 * through it. Files are decoded to UTF-16 and then take the same path as texts. Object
 * registration and lookup go straight to the Global component. The engine and that component are
 * raw pointers made in the constructor and deleted in the destructor.
 */
#include "Source/TestScripting/ScriptEngine.h"

#include "Source/TestScripting/Global.h"
#include "yulcore/StringConversions.h"
#include "yulcore/filesupport/PlatformByteStream.h"

namespace kelvra::testengine {

ScriptEngine::ScriptEngine(const char* name) { InitializeJaxtel(name); }

ScriptEngine::~ScriptEngine() { DestroyJaxtel(); }

void ScriptEngine::InitializeJaxtel(const char* name) {
  engine_ = ZqScript::Engine::createEngine(0x10000);
  engine_->setName(name);
  engine_->addDispatcher(new ZqScript::FileDisp(), 0);
  global_ = new Global();
  RegisterComponent(global_, nullptr);
}

// The engine goes first: its global object was handed global_ as a component and may still use it
// until the engine is gone.
void ScriptEngine::DestroyJaxtel() {
  if (engine_ != nullptr) {
    delete engine_;
    engine_ = nullptr;
  }
  if (global_ != nullptr) {
    delete global_;
    global_ = nullptr;
  }
}

// A null object stands for the engine's global object. When the live API is not there either, the
// component is left unattached and no error is raised.
void ScriptEngine::RegisterComponent(ZqCore::LiveComponent* component, ZqCore::LiveObject* object) {
  if (object == nullptr) {
    auto* api = static_cast<ZqScript::LiveObjectAPI*>(engine_->getAPI(ZqScript::kAPILive));
    object = api ? api->getGlobalObject() : nullptr;
  }
  if (object != nullptr) object->addComponent(component);
}

yulcore::UTF16String ScriptEngine::ProcessJaxtel(const yulcore::UTF16String& script) {
  if (script.empty() || engine_ == nullptr) return {};
  ZqCore::Variant result;
  engine_->evaluate(ZqCore::String(script), &result, 0, 1, 0, 0, 0);
  if (engine_->succeeded()) return result.toString();
  yulcore::UTF16String text = engine_->getError().getFullText();
  // The text has been copied out by now; clearing keeps this failure from being taken for one of
  // the next script.
  engine_->clearError();
  return text;
}

yulcore::UTF16String ScriptEngine::ProcessJaxtelFile(const yulcore::UTF16String& path) {
  yulcore::UTF16String script;
  if (!path.empty()) {
    auto stream = yulcore::filesupport::IPlatformByteStream::OpenForReading(path);
    if (stream) {
      std::string bytes;
      while (stream->GetPosition() < stream->GetLength()) {
        std::uint8_t byte = 0;
        if (!stream->ReadByte(byte)) break;
        bytes.push_back(static_cast<char>(byte));
      }
      // Converted in one go after reading, so a character of several bytes is not split. A file
      // that does not open leaves the script empty, and the answer is then an empty text.
      script = yulcore::utility::UTF8to16(bytes);
    }
  }
  return ProcessJaxtel(script);
}

void ScriptEngine::RegisterScriptObject(const char* name, const ScriptObject::Ptr& object) {
  if (global_ != nullptr) global_->RegisterObject(name ? name : "", object);
}

void ScriptEngine::UnregisterScriptObject(const char* name) {
  if (global_ != nullptr) global_->UnregisterObject(name ? name : "");
}

ScriptObject::Ptr ScriptEngine::GetScriptObject(const char* path) const {
  return global_ != nullptr ? global_->FindObject(path) : ScriptObject::Ptr();
}

}  // namespace kelvra::testengine
