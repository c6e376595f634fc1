// Fuzz harness: one received datagram, whatever another process put in it.
// The reader must stay inside the text and always move on, and a message
// it made must come back the same when written and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Message = ZqObjects::Tellwyn::Message;
  // Digests are the transport's business here; no key is needed.
  TellwynData::MessageGlobals::get().setAuthentication(false);
  TellwynData::MessageGlobals::get().setDigest(false);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  int messages = 0;
  Message reused;
  while (at < text.size()) {
    Message m;
    const std::size_t used = m.readFrom(text.substr(at));
    KELVRA_FUZZ_CHECK(used > 0 && used <= text.size() - at);
    // A used record reads the same (but for its type, which a used record
    // does not take back to "Jaxtel" when the text names none).
    reused.readFrom(text.substr(at));
    KELVRA_FUZZ_CHECK(reused.body == m.body && reused.target == m.target && reused.sender == m.sender);
    at += used;
    ++messages;
    if (m.target.empty() || m.sender.empty()) continue;
    ZqObjects::SoString written;
    if (!m.writeTo(written)) continue;
    Message back;
    KELVRA_FUZZ_CHECK(back.readFrom(written.view()) <= static_cast<std::size_t>(written.length()));
    if (m.digestStatus == "REJECTED") continue;  // over the limits: nothing was kept
    KELVRA_FUZZ_CHECK(back.body == m.body);
  }
  KELVRA_FUZZ_CHECK(messages <= static_cast<int>(size));
  return 0;
}
