#pragma once

#include <cstdint>
#include <string>

#include "Jaxtel/ZqScript.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

class TellwynLiveObject {
 public:
  class JaxtelHandler;
  // Makes the global "Tellwyn" of an engine, which holds the scripts'
  // callbacks (onReceive, onResult, onError, onTimeout), when it has none.
  static bool installGlobal(ZqScript::Engine& engine);
};

// Hands an endpoint's messages to the callbacks of one engine: a request to
// Tellwyn.onReceive (its return value, as text, is the result), an answer to
// onResult, an error to onError, a time-out to onTimeout. The message
// reaches the script as a plain object whose texts are string literals, so
// nothing of a message is ever run as script text except by a callback
// that chooses to.
class TellwynLiveObject::JaxtelHandler : public Tellwyn::MsgHandler {
 public:
  explicit JaxtelHandler(ZqScript::Engine* engine) : engine_(engine) {}
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& result) override;
  // The engine goes before the handler: nothing is called after this.
  void engineGone() { engine_ = nullptr; }

  // `text` (UTF-8) as a script string literal.
  static std::string Literal(std::string_view text);

 private:
  ZqScript::Engine* engine_;
};

}  // namespace ZqObjects
