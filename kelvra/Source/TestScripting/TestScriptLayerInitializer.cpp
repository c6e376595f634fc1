/*
 * Brings the script layer up on the calling thread: first the executor that script methods send
 * their UI work through, then the engine's globals, and last the optional start script on its own
 * thread. Terminate goes the other way and must run before destruction, because it is what joins
 * that thread.
 */
#include "Source/TestScripting/TestScriptLayerInitializer.h"

#include <cstdlib>

#include "Source/TestScripting/AppObject.h"
#include "Source/TestScripting/ScriptEnv.h"
#include "Source/TestScripting/ThreadUtils.h"
#include "Source/TestScripting/UIAutomationSupport.h"
#include "yulcore/Contract.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("testengine.startscript")

namespace kelvra {

TestScriptLayerInitializer::~TestScriptLayerInitializer() {
  if (mInitialized) yulcore::debug::ReportInputContractViolation("!mInitialized", "Initializer", __LINE__);
}

void TestScriptLayerInitializer::Initialize() {
  ThreadUtils::Initialize();
  testengine::ScriptEnv* env = testengine::ScriptEnv::GetInstance();
  testengine::ScriptEnginePtr engine = env->GetEngine();
  testengine::ScriptObject::Ptr app(new objmodel::AppObject());
  engine->RegisterScriptObject("app", app);
  app->RegisterChildObject("test", testengine::ScriptObject::Ptr(new testengine::ScriptObject()));
  engine->RegisterScriptObject("UIAutomationSupport",
                               testengine::ScriptObject::Ptr(new objmodel::UIAutomationSupport()));
  mInitialized = true;
  // Last, since the script may use the globals at once; an empty variable counts as unset.
  if (const char* file = std::getenv("KELVRA_SCRIPT_ON_START"); file != nullptr && *file != '\0') {
    startScript_ = std::thread([engine, path = yulcore::ToUTF16(file)] {
      const std::string result = yulcore::ToUTF8(engine->ProcessJaxtelFile(path));
      YUL_LOG_NOTE("Kelvra start script: %s", result.c_str());
    });
  }
}

void TestScriptLayerInitializer::Terminate() {
  if (startScript_.joinable()) {
    // A start script still waiting for the UI thread is let go first; what
    // it asks of the UI from then on does nothing.
    ThreadUtils::Terminate();
    // The environment is destroyed only after this, as the script still runs on its engine.
    startScript_.join();
  }
  testengine::ScriptEnv::DestroyInstance();
  // Stops the executor when there was no start script; after the branch above it finds nothing
  // left to stop.
  ThreadUtils::Terminate();
  mInitialized = false;
}

}  // namespace kelvra
