/*
 * Delivers a message to a script by building a piece of script source and evaluating it in the
 * engine. The category selects a callback name, the message's fields become an object literal, and
 * the function of that name on the global Tellwyn is called with it. The function's answer, or the
 * error's full text, comes back as UTF-8. Scripts need that global object to hang their callbacks
 * on, which is what installGlobal() provides.
 */
#include "messaging/script/JaxtelHandler.h"

#include <cstdio>
#include <vector>

namespace ZqObjects {

namespace {

// The extra unit keeps the buffer from being empty for an empty text.
std::u16string Utf16(std::string_view text) {
  const SoString s(text);
  std::vector<char16_t> units(static_cast<std::size_t>(s.length()) + 1);
  const std::int32_t n = s.toUtf16(units.data(), static_cast<std::int32_t>(units.size()));
  return std::u16string(units.data(), static_cast<std::size_t>(n));
}

SoString Utf8(const std::u16string& text) {
  return SoString::FromUtf16(text.data(), static_cast<std::int32_t>(text.size()));
}

// Null means the category has no callback; handle() then returns 0 and leaves the result alone.
const char* Callback(int category) {
  switch (category) {
    case 1:
      return "onReceive";
    case 3:
      return "onResult";
    case 4:
      return "onError";
    case 5:
      return "onTimeout";
    default:
      return nullptr;
  }
}

}  // namespace

std::string TellwynLiveObject::JaxtelHandler::Literal(std::string_view text) {
  // Every unit that is not plain printable ASCII is written as \uXXXX; a
  // byte that is no UTF-8 reads as U+FFFD. The literal cannot end early.
  const std::u16string units = Utf16(text);
  std::string out = "\"";
  for (const char16_t u : units) {
    if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
      out += static_cast<char>(u);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(u));
      out += escaped;
    }
  }
  return out + "\"";
}

// An existing Tellwyn is kept, with its callbacks. The typeof test does not throw when the name is
// undeclared.
bool TellwynLiveObject::installGlobal(ZqScript::Engine& engine) {
  ZqCore::Variant none;
  const bool ok = engine.evaluate(ZqCore::String("if (typeof Tellwyn == 'undefined') this.Tellwyn = {};\n"),
                                  &none, 0, 0, 0, 0, 0);
  if (!ok) engine.clearError();
  return ok;
}

std::int32_t TellwynLiveObject::JaxtelHandler::handle(int category, Tellwyn::Message& message,
                                                      SoString& result) {
  const char* callback = Callback(category);
  if (engine_ == nullptr || callback == nullptr) return 0;
  // The wrapping function keeps `f` out of the global scope.
  std::string text = "(function(){var f=(typeof Tellwyn=='object'&&Tellwyn)?Tellwyn.";
  text += callback;
  text += ":undefined;if(typeof f!='function')return undefined;return f.call(Tellwyn,{";
  text += "type:" + Literal(message.type.view());
  text += ",sender:" + Literal(message.sender.view());
  text += ",target:" + Literal(message.target.view());
  text += ",body:" + Literal(message.body.view());
  text += ",serialNumber:" + std::to_string(message.serialNumber);
  text += ",errorCode:" + Literal(message.getHeader("Error-Code").view());
  text += "});})()\n";
  ZqCore::Variant value;
  // Widening char by char is correct only because the source is pure ASCII, which Literal()
  // ensures for the message texts.
  if (!engine_->evaluate(ZqCore::String(std::u16string(text.begin(), text.end())), &value, 0, 1, 0, 0, 0)) {
    const ZqCore::Error& error = engine_->getError();
    result = Utf8(error.getFullText());
    // A failure must not be returned as 0, so an error without a code becomes 1. It is read before
    // clearError() because `error` is a reference.
    const std::int32_t code = error.getCode() != 0 ? error.getCode() : 1;
    engine_->clearError();
    return code;
  }
  // A missing callback and one that returns nothing both give an empty result.
  result = value.getType() == ZqCore::Variant::kUndefined ? SoString() : Utf8(value.toString());
  return 0;
}

}  // namespace ZqObjects
