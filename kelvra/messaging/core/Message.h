#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "messaging/core/SoString.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

class Tellwyn::Header : public SoHeap {
 public:
  Header* next = nullptr;
  SoString name;
  SoString value;
};

// One message: the fixed fields every peer understands, the extension
// headers (front first) and the body. Its text form is a block of
// "name:value" lines, an empty line and exactly Content-Length body bytes,
// signed by a first line "@TW>MD5:<digest>".
class Tellwyn::Message : public SoLockable {
 public:
  static constexpr std::int32_t kAbsent = -1;
  // A received text with more header lines, or a header line longer than
  // this, is refused whole: it is no text a peer writes.
  static constexpr int kMaxHeaderLines = 1000;
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  Message();
  Message(const Message& other);
  Message& operator=(const Message&) = delete;
  ~Message() override;

  void setHeader(std::string_view name, std::string_view value);
  void setHeader(std::string_view name, long value);
  void removeHeader(std::string_view name);
  SoString getHeader(std::string_view name) const;
  const Header* firstHeader() const { return headers_; }

  static bool isReservedHeaderName(std::string_view name);
  bool isCustomType() const;
  static bool isPredefinedType(std::string_view type);
  SoString getVersion() const { return version; }
  bool isTimedOut() const;
  bool isRejected() const;

  // The plain text without the digest line; false (with `out` incomplete)
  // when the target or the sender is empty.
  bool writeHeadersAndBody(SoString& out) const;
  // Appends the text, signed when the digest switch is on; false (nothing
  // appended) when it cannot be written.
  bool writeTo(SoString& out) const;
  // Fills the message from one received text of `size` bytes and answers
  // the offset just behind it (behind its body and the line feeds after it).
  // Reads no byte behind `size`; NUL bytes are ordinary bytes.
  std::size_t readFrom(const char* text, std::size_t size);
  std::size_t readFrom(std::string_view text) { return readFrom(text.data(), text.size()); }

  SoString target;
  SoString sender;
  std::int64_t timeout = 0;
  SoString type{"Jaxtel"};
  SoString responseRequest;
  std::int64_t timestamp;
  std::uint32_t contentLength = 0;
  std::uint32_t serialNumber = 0;
  std::int32_t received = kAbsent;
  std::int32_t result = kAbsent;
  std::int32_t error = kAbsent;
  SoString body;
  SoString version{"2.05"};
  // After reading: "NODIGEST" (not verified), empty (verified) or
  // "REJECTED".
  SoString digestStatus;

 private:
  void deleteHeaders();
  Header* headers_ = nullptr;
};

}  // namespace ZqObjects
