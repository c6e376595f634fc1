/*
 * Maps command words to codes, builds the text that announces them, and words values and errors
 * for the debugger. Looking a word up and announcing the words walk the same table, so an entry
 * added there is both accepted and announced. The functions share no other state and can be called
 * in any order.
 */
#include "messaging/debugger/IDEProtocol.h"

namespace ZqObjects::IDEProtocol {

// The first match wins and two spellings may share a code: "GetScript" and "get-script" both give
// 0x1002.
int lookup(std::string_view word) {
  for (const Command& c : kCommands)
    if (word == c.word) return c.code;
  return kUnknownCommand;
}

bool isExecutionControl(int code) {
  return code == 'r' || code == 'b' || code == '!' || code == 's' || code == 'o' || code == 'i';
}

std::string infoText() {
  std::string text = std::string(kVersion) + "\n";
  bool first = true;
  for (const Command& c : kCommands) {
    if (!first) text += ',';
    text += c.word;
    first = false;
  }
  return text + "\n";
}

// The cut comes before the escaping, so it cannot split an escape pair, and the result may be
// longer than the maximum: "a,b,c" with 3 becomes "a\,b...".
std::u16string escapeListField(std::u16string text, long maximum) {
  if (maximum >= 0 && text.size() > static_cast<std::size_t>(maximum)) {
    text.resize(static_cast<std::size_t>(maximum));
    text += u"...";
  }
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\\') {
      out += u"\\\\";
    } else if (c == u',') {
      out += u"\\,";
    } else if (c == u'\n') {
      out += u"\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string describeValue(const ZqCore::Variant& value, bool checkValidity) {
  switch (value.getType()) {
    case ZqCore::Variant::kUndefined:
      return u"undefined";
    case ZqCore::Variant::kNull:
      return u"null";
    case ZqCore::Variant::kBool:
      return u"boolean";
    case ZqCore::Variant::kNumber:
      return u"number";
    case ZqCore::Variant::kString:
      return u"string";
    case ZqCore::Variant::kObject: {
      const bool invalid = checkValidity && !value.getEngineObject();
      return (invalid ? u"invalid " : u"") + value.toString();
    }
    case ZqCore::Variant::kLiveObject: {
      // A null live object counts as invalid when validity is checked, and gives an empty text
      // otherwise.
      ZqCore::LiveObject* live = value.getLiveObject();
      const bool invalid = checkValidity && (live == nullptr || !live->isValid());
      return (invalid ? u"invalid " : u"") +
             (live != nullptr ? ZqCore::FromEngineText(live->getClassName()) : u"");
    }
    default:
      return value.toString();
  }
}

std::u16string errorText(int code) {
  // A defined text wins over the built-in wording for 32.
  std::u16string defined = ZqCore::Error::definedText(code);
  if (!defined.empty()) return defined;
  if (code == kErrorNotFound) return u"Error 32: no such engine, script or command";
  return u"Error " + ZqCore::NumberToText(code);
}

}  // namespace ZqObjects::IDEProtocol
