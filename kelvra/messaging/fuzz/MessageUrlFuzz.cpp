// Fuzz harness: a message URL a script hands the class "Tellwyn". Taking it
// apart must never fail outright; what it sets is made of its own text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "messaging/script/HelperObjects.h"
#include "messaging/script/ScriptText.h"
#include "messaging/script/TellwynLiveObject.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::u16string url = ZqObjects::ScriptText::FromUtf8(text);
  ZqObjects::URLObject parts;
  parts.setUrl(url);
  for (std::int32_t id = 1; id <= 12; ++id) {
    std::string part;
    const bool valid = parts.part(id, part);
    KELVRA_FUZZ_CHECK(valid == parts.isValid());
  }
  auto* message = new ZqObjects::TellwynLiveObject();
  message->addRef();
  ZqCore::Array args;
  args.setLength(1);
  args[0].setString(url);
  ZqCore::Error error;
  const int code = message->initialize(args, error);
  KELVRA_FUZZ_CHECK(code == 0 || code == 19);
  KELVRA_FUZZ_CHECK(message->message()->target.length() <= static_cast<std::int32_t>(size * 3 + 1));
  KELVRA_FUZZ_CHECK(message->message()->body.length() <= static_cast<std::int32_t>(size * 3));
  message->release();
  return 0;
}
