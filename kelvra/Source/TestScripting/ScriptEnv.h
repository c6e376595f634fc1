#pragma once
#include <memory>
#include <string>

#include "KWBMessaging/Station.h"
#include "Source/TestScripting/MessagingSeam.h"
#include "Source/TestScripting/ScriptEngine.h"

namespace kelvra::testengine {

// The script layer's environment: the engine libraries, the main engine
// "kelvra5", the messaging endpoint "kelvra-5.0" with its handler scripts,
// and the pump of the messaging library on every idle message. Made, used
// and ended on the UI thread.
class ScriptEnv : public KWB::Listener {
 public:
  static ScriptEnv* GetInstance();
  static void DestroyInstance();
  // The instance when there is one; never makes one.
  static ScriptEnv* Peek();
  // The messaging library the next environment joins (tests); null: the
  // default, which does nothing.
  static void SetMessagingSeam(std::unique_ptr<MessagingSeam> seam);

  ~ScriptEnv() override;
  ScriptEnginePtr GetEngine() const { return engine_; }
  bool IsInitialized() const { return initialised_; }

  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;
  virtual void OnMessage(const KWB::Message& message);

 private:
  ScriptEnv();

  bool initialised_ = false;
  std::string specifier_;
  std::unique_ptr<MessagingSeam> messaging_;
  MessagingSeam::Handle handler_ = nullptr;
  MessagingSeam::Handle endpoint_ = nullptr;
  MessagingSeam::Handle debugger_ = nullptr;
  ScriptEnginePtr engine_;
};

}  // namespace kelvra::testengine
