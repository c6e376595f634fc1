/*
 * Keeps a message's fields and headers and converts them to text and back. writeTo has
 * writeHeadersAndBody produce the header lines, an empty line and the body, and puts a digest line
 * in front when digests are on. readFrom takes the same layout apart, cuts the body by
 * Content-Length, checks the digest over the bytes behind its line and finally folds a reply field
 * into serial number and type. The headers are a linked list the message owns, and both directions
 * share the rule of which versions escape reserved names.
 */
#include "messaging/core/Message.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "messaging/core/LibraryTime.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/transport/Identity.h"

namespace ZqObjects {

namespace {

// A header named like one of the message's own lines, say "Target", would be read back as that
// field, so the writer marks such names with kEscape.
constexpr std::array<std::string_view, 14> kReservedNames = {
    "Sender",         "Sender-ID",     "Target",   "Timeout", "Type",  "Response-Request", "Timestamp",
    "Content-Length", "Serial-Number", "Received", "Result",  "Error", "Error-Code",       "@TW>Version"};
constexpr std::array<std::string_view, 12> kPredefinedTypes = {"Jaxtel", "Debug",  "Receive",   "Received",
                                                               "Result", "Error",  "Idle",      "Timeout",
                                                               "Log",    "Ignore", "Processed", "Launched"};
constexpr std::string_view kEscape = "@HDR>";

void Line(SoString& out, std::string_view name, std::string_view value) {
  out.append(name);
  out.append(':');
  out.append(value);
  out.append('\n');
}

void NumberLine(SoString& out, std::string_view name, std::uint64_t value) {
  out.append(name);
  out.append(':');
  out.appendUnsigned(value);
  out.append('\n');
}

// Leading blanks, then the digits in front; 0 when there are none.
std::uint32_t ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Past a tenth of the 64-bit maximum the value sticks at the maximum instead of being
    // multiplied further.
    value = value > std::numeric_limits<std::uint64_t>::max() / 10
                ? std::numeric_limits<std::uint64_t>::max()
                : value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  // Only the low 32 bits are kept, so 4294967295 is the largest number that comes back as written.
  return static_cast<std::uint32_t>(value);
}

// Writer and reader both ask this, and they must agree: an empty version, "1.0" and "2.0" carry
// header names unmarked, any other version escapes the reserved ones.
bool StripsEscapes(std::string_view version) {
  return !(version.empty() || version == "1.0" || version == "2.0");
}

}  // namespace

Tellwyn::Message::Message() : timestamp(nowSeconds()) {}

Tellwyn::Message::Message(const Message& other)
    : SoLockable(other),
      target(other.target),
      sender(other.sender),
      timeout(other.timeout),
      type(other.type),
      responseRequest(other.responseRequest),
      timestamp(other.timestamp),
      contentLength(other.contentLength),
      serialNumber(other.serialNumber),
      received(other.received),
      result(other.result),
      error(other.error),
      body(other.body),
      version(other.version),
      digestStatus(other.digestStatus) {
  ObjectLock guard(other);
  // setHeader puts each new header in front, so the copy lists them in the opposite order: a, b
  // becomes b, a.
  for (const Header* h = other.headers_; h != nullptr; h = h->next)
    setHeader(h->name.view(), h->value.view());
  // A copy always has a type, even when the source has none.
  if (type.empty()) type.assign("Jaxtel", -1);
}

Tellwyn::Message::~Message() { deleteHeaders(); }

// Reads the successor before deleting a header and leaves the list empty, so the message can be
// filled again. It takes no lock itself.
void Tellwyn::Message::deleteHeaders() {
  while (headers_ != nullptr) {
    Header* next = headers_->next;
    delete headers_;
    headers_ = next;
  }
}

// Replaces the value of an existing header, so a name occurs once in the list; a new header goes
// to the front. An empty name is ignored.
void Tellwyn::Message::setHeader(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  ObjectLock guard(*this);
  for (Header* h = headers_; h != nullptr; h = h->next) {
    if (h->name == name) {
      h->value = SoString(value);
      return;
    }
  }
  auto* header = new Header;
  header->name = SoString(name);
  header->value = SoString(value);
  header->next = headers_;
  headers_ = header;
}

void Tellwyn::Message::setHeader(std::string_view name, long value) {
  const std::string text = std::to_string(value);
  setHeader(name, std::string_view(text));
}

void Tellwyn::Message::removeHeader(std::string_view name) {
  ObjectLock guard(*this);
  // Walking the links instead of the headers lets the first header be taken out like any other.
  for (Header** link = &headers_; *link != nullptr; link = &(*link)->next) {
    if ((*link)->name == name) {
      Header* gone = *link;
      *link = gone->next;
      delete gone;
      return;
    }
  }
}

SoString Tellwyn::Message::getHeader(std::string_view name) const {
  ObjectLock guard(*this);
  for (const Header* h = headers_; h != nullptr; h = h->next)
    if (h->name == name) return h->value;
  // A header that is absent and one with an empty value give the same answer.
  return SoString();
}

bool Tellwyn::Message::isReservedHeaderName(std::string_view name) {
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

bool Tellwyn::Message::isPredefinedType(std::string_view type) {
  return std::find(kPredefinedTypes.begin(), kPredefinedTypes.end(), type) != kPredefinedTypes.end();
}

// An empty type counts as custom, since it is not in the list.
bool Tellwyn::Message::isCustomType() const { return !isPredefinedType(type.view()); }

bool Tellwyn::Message::isTimedOut() const {
  // The last second counts as expired: timestamp 1000 with timeout 60 is timed out from 1060 on.
  if (timeout > 0 && timestamp > 0) return nowSeconds() >= timestamp + timeout;
  // Without a timeout, only a message of type "Ignore" counts as timed out, and it does so at
  // once.
  return timeout == 0 && type == "Ignore";
}

// The empty status is the accepted one. readFrom leaves "NODIGEST" on a text read with
// authentication off, and that counts as rejected here too.
bool Tellwyn::Message::isRejected() const { return digestStatus == "REJECTED" || digestStatus == "NODIGEST"; }

// Fails without a target or a sender and then leaves the lines begun so far in `out`; writeTo
// therefore passes a string of its own and touches the caller's only on success.
bool Tellwyn::Message::writeHeadersAndBody(SoString& out) const {
  out.truncate(0);
  const SoString ver = version;
  Line(out, "@TW>Version", ver.view());
  if (target.empty()) return false;
  Line(out, "Target", target.view());
  out.append("Sender:");
  if (sender.empty()) return false;
  out.append(sender);
  out.append('\n');
  out.append("Sender-ID:localhost:win");
  out.appendUnsigned(static_cast<std::uint64_t>(getpid()));
  out.append('\n');
  if (timeout != 0) NumberLine(out, "Timeout", static_cast<std::uint64_t>(timeout));
  if (!type.empty()) Line(out, "Type", type.view());
  if (!responseRequest.empty()) Line(out, "Response-Request", responseRequest.view());
  {
    ObjectLock guard(*this);
    const bool escape = StripsEscapes(ver.view());
    for (const Header* h = headers_; h != nullptr; h = h->next) {
      if (escape && isReservedHeaderName(h->name.view())) out.append(kEscape);
      Line(out, h->name.view(), h->value.view());
    }
  }
  // The time of writing is sent, not the `timestamp` field. The blank behind the colon is skipped
  // by ReadNumber.
  out.append("Timestamp: ");
  out.appendUnsigned(static_cast<std::uint64_t>(nowSeconds()));
  out.append('\n');
  NumberLine(out, "Serial-Number", serialNumber);
  // A negative number goes out as its unsigned counterpart, -2 as 4294967294, and the reader's
  // cast turns it back into -2.
  if (received != kAbsent) NumberLine(out, "Received", static_cast<std::uint32_t>(received));
  if (result != kAbsent) NumberLine(out, "Result", static_cast<std::uint32_t>(result));
  if (error != kAbsent) NumberLine(out, "Error", static_cast<std::uint32_t>(error));
  NumberLine(out, "Content-Length", static_cast<std::uint64_t>(body.length()));
  // The empty line ends the headers; from there on the reader relies on Content-Length alone.
  out.append('\n');
  out.append(body);
  return true;
}

bool Tellwyn::Message::writeTo(SoString& out) const {
  SoString text;
  if (!writeHeadersAndBody(text)) return false;
  if (TellwynData::MessageGlobals::get().getDigest()) {
    // The digest covers everything behind its own line, which is why it is computed from the
    // finished text and written first.
    const SoString digest = messageDigest(text.view());
    Line(out, "@TW>MD5", digest.view());
  }
  out.append(text);
  return true;
}

// Reads one message and returns the position behind it, so a caller can go on with the next one in
// the same text. A null `text` is read as an empty one.
std::size_t Tellwyn::Message::readFrom(const char* text, std::size_t size) {
  ObjectLock guard(*this);
  version.assign("1.0", -1);
  if (!target.empty()) {
    deleteHeaders();
    timeout = 0;
    contentLength = 0;
    serialNumber = 0;
    received = result = error = kAbsent;
    target.truncate(0);
    sender.truncate(0);
    type.truncate(0);
    responseRequest.truncate(0);
    body.truncate(0);
  }
  digestStatus.assign("NODIGEST", -1);
  // Escapes are stripped unless a version line says otherwise. Lines are handled in order, so that
  // line has to come before the escaped headers, as the writer puts it.
  bool strip = true;
  std::size_t digestPos = 0;
  std::string_view md5;
  std::string_view otherDigest;
  bool haveMd5 = false;

  const std::string_view all(text, text == nullptr ? 0 : size);
  std::size_t pos = 0;
  int lines = 0;
  bool refused = false;
  while (pos < all.size()) {
    if (all[pos] == '\n') {
      ++pos;
      break;
    }
    const std::size_t colon = all.find(':', pos);
    if (colon == std::string_view::npos) {
      // Without another colon there is no further header; the position moves to the end and the
      // body stays empty.
      pos = all.size();
      break;
    }
    const std::string_view name = all.substr(pos, colon - pos);
    const std::size_t lineEnd = all.find('\n', colon + 1);
    const std::size_t valueEnd = lineEnd == std::string_view::npos ? all.size() : lineEnd;
    const std::string_view value = all.substr(colon + 1, valueEnd - colon - 1);
    pos = lineEnd == std::string_view::npos ? all.size() : lineEnd + 1;
    // Both limits are tested before the line is used, so an over-long line sets no field.
    if (++lines > kMaxHeaderLines || name.size() + value.size() > kMaxLineBytes) {
      refused = true;
      break;
    }
    if (name == "@TW>Version" || name == "Version") {
      version = SoString(value);
      if (!StripsEscapes(version.view())) strip = false;
    } else if (name == "Sender") {
      sender = SoString(value);
    } else if (name == "Target") {
      target = SoString(value);
    } else if (name == "Type") {
      type = SoString(value);
    } else if (name == "Response-Request") {
      responseRequest = SoString(value);
    } else if (name == "Timeout") {
      timeout = ReadNumber(value);
    } else if (name == "Timestamp") {
      timestamp = ReadNumber(value);
    } else if (name == "Content-Length") {
      contentLength = ReadNumber(value);
    } else if (name == "Serial-Number") {
      serialNumber = ReadNumber(value);
    } else if (name == "Received") {
      received = static_cast<std::int32_t>(ReadNumber(value));
    } else if (name == "Result") {
      result = static_cast<std::int32_t>(ReadNumber(value));
    } else if (name == "Error") {
      error = static_cast<std::int32_t>(ReadNumber(value));
    } else if (name == "@TW>Digest") {
      otherDigest = value;
      // `pos` already stands behind this line, so the digest range starts at the next one.
      digestPos = pos;
    } else if (name == "@TW>MD5") {
      // Behind a non-empty "@TW>Digest" line an MD5 line is ignored and does not count as a
      // digest.
      if (otherDigest.empty()) {
        md5 = value;
        haveMd5 = true;
        digestPos = pos;
      }
    } else if (strip && name.substr(0, kEscape.size()) == kEscape) {
      // The name goes straight into the headers without its mark: "@HDR>Target" becomes a header
      // "Target" and leaves the target field alone.
      setHeader(name.substr(kEscape.size()), value);
    } else {
      setHeader(name, value);
    }
  }
  if (refused) {
    // Nothing of an over-long text is trusted, and nothing of it is read on.
    deleteHeaders();
    body.truncate(0);
    digestStatus.assign("REJECTED", -1);
    return all.size();
  }

  // A declared length beyond the end is cut to what is there: 500 with 20 bytes left gives 20.
  // Without a Content-Length line the body is empty.
  const std::size_t bodyLength = std::min<std::size_t>(contentLength, all.size() - pos);
  body = SoString(all.substr(pos, bodyLength));
  const std::size_t bodyEnd = pos + bodyLength;

  if (TellwynData::MessageGlobals::get().getAuthentication()) {
    // An empty digest on either side proves nothing: unsigned text, or a
    // key that could not be had, is refused rather than taken as matching.
    bool valid = false;
    if (haveMd5 && !md5.empty()) {
      // The range runs from behind the digest line to the end of the body, the same bytes writeTo
      // computed it from; line feeds after the body are not part of it.
      const SoString expected = messageDigest(all.substr(digestPos, bodyEnd - digestPos));
      valid = !expected.empty() && digestsEqual(expected.view(), md5);
    }
    digestStatus.assign(valid ? "" : "REJECTED", -1);
  }

  pos = bodyEnd;
  while (pos < all.size() && all[pos] == '\n') ++pos;
  // isTimedOut needs a timestamp above 0, so a message that has a timeout but no time starts
  // counting now.
  if (timeout > 0 && timestamp == 0) timestamp = nowSeconds();

  if (type != "debug") {
    struct Mapping {
      std::int32_t* field;
      std::string_view word;
    };
    // A reply field holds the serial number of the message it answers. "Received:17" with type
    // "Note" gives serial number 17 and type "ReceivedNote", and the field becomes absent again.
    // With several fields present the last in this order sets the serial number.
    for (const Mapping& m :
         {Mapping{&received, "Received"}, Mapping{&result, "Result"}, Mapping{&error, "Error"}}) {
      if (*m.field == kAbsent) continue;
      serialNumber = static_cast<std::uint32_t>(*m.field);
      *m.field = kAbsent;
      if (type != m.word) {
        SoString mapped(m.word);
        // A custom type is kept behind the word, while a predefined one is replaced: "Idle" with a
        // Result field becomes "Result".
        if (isCustomType()) mapped.append(type);
        type = std::move(mapped);
      }
    }
  }
  return pos;
}

}  // namespace ZqObjects
