#include "Source/TestScripting/TestScriptLayerInitializer.h"

#include "Source/TestScripting/AppObject.h"
#include "Source/TestScripting/ScriptEnv.h"
#include "Source/TestScripting/ThreadUtils.h"
#include "Source/TestScripting/UIAutomationSupport.h"
#include "yulcore/Contract.h"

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
}

void TestScriptLayerInitializer::Terminate() {
  testengine::ScriptEnv::DestroyInstance();
  ThreadUtils::Terminate();
  mInitialized = false;
}

}  // namespace kelvra
