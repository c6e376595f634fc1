/*
 * Brings up the script libraries, the messaging library, the main engine and its endpoint as one
 * shared environment, and takes them down again. The constructor builds in order of dependence and
 * begins listening for idle messages last. Each idle message then reaches OnMessage, which pumps
 * the messaging library. Messaging calls go through the seam taken at construction, so a
 * replacement set later affects only the next environment.
 */
#include "Source/TestScripting/ScriptEnv.h"

#include <mutex>

#include "KWBMessaging/ApplicationIdleMessage.h"

namespace kelvra::testengine {

namespace {

ScriptEnv*& Instance() {
  static ScriptEnv* instance = nullptr;
  return instance;
}

std::unique_ptr<MessagingSeam>& NextSeam() {
  static std::unique_ptr<MessagingSeam> seam;
  return seam;
}

// The maker's applications this program talks as; only the first is used.
const char* const kApplicationSpecifiers[2] = {"kelvra-5.0", ""};

void RunHandlerScript(ZqScript::Engine* engine, const char* text) {
  ZqCore::Variant none;
  engine->evaluate(ZqCore::String((std::string(text) + "\n").c_str()), &none, 0, 0, 0, 0, 0);
  // Without the messaging library's classes the handlers have nowhere to
  // go; that is no error of the start.
  engine->clearError();
}

}  // namespace

// The pointer is stored only after the constructor returns. Code reached from the constructor must
// not call this, or it would begin a second environment.
ScriptEnv* ScriptEnv::GetInstance() {
  if (Instance() == nullptr) Instance() = new ScriptEnv();
  return Instance();
}

ScriptEnv* ScriptEnv::Peek() { return Instance(); }

// The pointer is cleared only after the destructor has run, so Peek still answers with the old
// instance during the teardown.
void ScriptEnv::DestroyInstance() {
  delete Instance();
  Instance() = nullptr;
}

void ScriptEnv::SetMessagingSeam(std::unique_ptr<MessagingSeam> seam) { NextSeam() = std::move(seam); }

ScriptEnv::ScriptEnv() {
  // The move empties the slot, so a seam that was set serves one environment and the one after it
  // gets the default again.
  messaging_ = NextSeam() ? std::move(NextSeam()) : std::make_unique<MessagingSeam>();
  ZqCore::InitTerm::init();
  ZqCore::InitTerm::setMT();
  ZqScript::InitTerm::init();
  specifier_ = kApplicationSpecifiers[0];
  messaging_->TellwynStartup(ZqCore::String(specifier_.c_str()), 1);
  messaging_->TellwynSetConnectorType(ZqCore::String("QCD"));
  ZqCore::Error::defineError(45, ZqCore::String("Connection to Kelvra object lost"));
  engine_ = new ScriptEngine("kelvra5");
  ZqScript::Engine* engine = engine_->GetImplEngine();
  // The order matters: the handler needs the engine, the endpoint needs the handler, and the
  // default seam makes a back end only once there is a main endpoint.
  handler_ = messaging_->CreateJaxtelHandler(engine);
  endpoint_ = messaging_->CreateTellwyn(specifier_, handler_, true, nullptr);
  debugger_ = messaging_->CreateIDEBackend();
  engine->setDebugger(debugger_);
  messaging_->TellwynRunStartupScript(ZqCore::String(specifier_.c_str()), engine);
  RunHandlerScript(
      engine,
      "Tellwyn.onReceive = function( msg ){ if ( msg.type == 'Jaxtel' ) { app.lastSender = msg.sender; "
      "return eval( msg.body ); } }");
  RunHandlerScript(engine, "Tellwyn.onError = function( msg ){ alert(msg.body); }");
  initialised_ = true;
  KWB::StationUtils::AddListener(KWB::kStation_Idle, this);
}

// Listening stops first, so no idle message pumps a half-ended environment. The engine lets go of
// the debugger before that is deleted, and the endpoint goes before the handler it uses.
ScriptEnv::~ScriptEnv() {
  KWB::StationUtils::RemoveListener(KWB::kStation_Idle, this);
  initialised_ = false;
  if (engine_) engine_->GetImplEngine()->setDebugger(nullptr);
  messaging_->DeleteIDEBackend(debugger_);
  debugger_ = nullptr;
  messaging_->DeleteTellwyn(endpoint_);
  endpoint_ = nullptr;
  messaging_->DeleteJaxtelHandler(handler_);
  handler_ = nullptr;
  // This drops only the environment's own reference. Holders of a pointer from GetEngine must
  // release it earlier, or the engine outlives the library exits below.
  engine_.reset();
  messaging_->TellwynShutdown();
  ZqScript::InitTerm::exit();
  ZqCore::InitTerm::exit();
}

void ScriptEnv::HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) {
  (void)station;
  OnMessage(message);
}

void ScriptEnv::OnMessage(const KWB::Message& message) {
  if (message.GetMessageID() != KWB::ApplicationIdleMessage::ID()) return;
  if (!initialised_ || endpoint_ == nullptr) return;
  messaging_->TellwynPump(3, nullptr);
}

}  // namespace kelvra::testengine
