#pragma once

#include <cstdarg>
#include <cstdint>

#include "com/Stream.h"
#include "framework/property/Atom.h"
#include "framework/property/AttributeList.h"

namespace qd::property {

// Encodings of the XML engine.
enum XmlEncoding : std::int32_t {
  kXmlUtf8 = 0,
  kXmlUtf16LE = 1,
  kXmlUtf16BE = 2,
  kXmlSingleByte = 3,  // reading only
  kXmlUnknown = 4,     // the reader detects it from the first bytes
};

// Result codes of the XML engine.
inline constexpr std::int32_t kXmlStartTag = 0;
inline constexpr std::int32_t kXmlEndTag = 0x4668000C;
inline constexpr std::int32_t kXmlText = 0x4668000E;
inline constexpr std::int32_t kXmlSkipped = 0x4668000F;
inline constexpr std::int32_t kXmlEmptyElement = 0x46680011;
inline constexpr std::int32_t kErrXmlOutOfMemory = static_cast<std::int32_t>(0xC6680003);
inline constexpr std::int32_t kErrXmlTooDeep = static_cast<std::int32_t>(0xC6680004);
inline constexpr std::int32_t kErrXmlNothingOpen = static_cast<std::int32_t>(0xC6680006);
inline constexpr std::int32_t kErrXmlWrongEnd = static_cast<std::int32_t>(0xC6680007);
inline constexpr std::int32_t kErrXmlNoStream = static_cast<std::int32_t>(0xC6680008);
inline constexpr std::int32_t kErrXmlEndOfInput = static_cast<std::int32_t>(0xC6680009);
inline constexpr std::int32_t kErrXmlEndAfterOpen = static_cast<std::int32_t>(0xC668000A);
inline constexpr std::int32_t kErrXmlBadSlash = static_cast<std::int32_t>(0xC668000B);
inline constexpr std::int32_t kErrXmlEndTagAttributes = static_cast<std::int32_t>(0xC668000D);

// The framework's small XML engine: one object writes a document to a stream
// or reads one as a sequence of tokens (start tag, end tag, empty element,
// text). Element names are atoms. Not a general parser: no namespaces, no
// DTD processing, no CDATA.
class IXML : public com::IUnknown {
 public:
  virtual ~IXML() = default;
  // Closes the current stream (ending open elements), then attaches `stream`
  // for reading and writing; null just ends the document. Always 0.
  virtual std::int32_t SetStream(com::IStream* stream) = 0;
  virtual std::int32_t Close() = 0;
  // Reads the next token. A text token's text is a new array that the caller
  // frees with delete[].
  virtual std::int32_t ReadToken(QDAtom* tag, AttributeList* attributes, char16_t** text) = 0;
  virtual std::int32_t WriteHeader(std::int32_t encoding) = 0;
  virtual std::int32_t StartElement(QDAtom atom, const AttributeList* attributes) = 0;
  virtual std::int32_t EndElement(QDAtom atom) = 0;
  virtual std::int32_t Print(const char16_t* format, ...) = 0;
  virtual std::int32_t PrintA(const char* format, ...) = 0;
  virtual std::int32_t VPrint(const char16_t* format, va_list args) = 0;
  virtual std::int32_t VPrintA(const char* format, va_list args) = 0;
  virtual std::int32_t PrintRaw(const char16_t* format, ...) = 0;
  virtual std::int32_t PrintRawA(const char* format, ...) = 0;
  virtual std::int32_t VPrintRaw(const char16_t* format, va_list args) = 0;
  virtual std::int32_t VPrintRawA(const char* format, va_list args) = 0;
  virtual std::int32_t WriteText(const char16_t* text) = 0;
  virtual std::int32_t WriteTextA(const char* text) = 0;
  virtual std::int32_t WriteRaw(const char16_t* text) = 0;
  virtual std::int32_t WriteRawA(const char* text) = 0;
  virtual std::int32_t WriteHex(const void* bytes, std::int32_t count) = 0;
  virtual std::int32_t NewLine(std::int32_t count) = 0;
};

}  // namespace qd::property
