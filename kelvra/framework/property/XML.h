#pragma once

#include <cstdint>
#include <string>

#include "framework/property/IXML.h"

namespace qd::property {

// The XML engine (see IXML). Output is collected in 4096 UTF-16 units and
// encoded in blocks of at most 1024 bytes; characters outside the basic plane
// are written as four-byte UTF-8 and read back from it (the older form of two
// three-byte halves is read too). Escaped text protects the white space that
// the reader would collapse with character references, so text values come
// back exactly. Used by one thread at a time; the count is not interlocked.
class XML final : public IXML {
 public:
  static constexpr std::uint32_t kOutputUnits = 4096;
  static constexpr std::uint32_t kMaxOpenElements = 50;

  XML();

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::int32_t SetStream(com::IStream* stream) override;
  std::int32_t Close() override;
  std::int32_t ReadToken(QDAtom* tag, AttributeList* attributes, char16_t** text) override;
  std::int32_t WriteHeader(std::int32_t encoding) override;
  std::int32_t StartElement(QDAtom atom, const AttributeList* attributes) override;
  std::int32_t EndElement(QDAtom atom) override;
  std::int32_t Print(const char16_t* format, ...) override;
  std::int32_t PrintA(const char* format, ...) override;
  std::int32_t VPrint(const char16_t* format, va_list args) override;
  std::int32_t VPrintA(const char* format, va_list args) override;
  std::int32_t PrintRaw(const char16_t* format, ...) override;
  std::int32_t PrintRawA(const char* format, ...) override;
  std::int32_t VPrintRaw(const char16_t* format, va_list args) override;
  std::int32_t VPrintRawA(const char* format, va_list args) override;
  std::int32_t WriteText(const char16_t* text) override;
  std::int32_t WriteTextA(const char* text) override;
  std::int32_t WriteRaw(const char16_t* text) override;
  std::int32_t WriteRawA(const char* text) override;
  std::int32_t WriteHex(const void* bytes, std::int32_t count) override;
  std::int32_t NewLine(std::int32_t count) override;

  // Ends every open element and writes out the buffer; the first failure.
  std::int32_t Finish();

  // Escaped text of a known length (units may include zeros) that reads
  // back exactly: the white space the reader would collapse or drop goes
  // out as character references.
  std::int32_t WriteTextExact(const char16_t* text, std::size_t length);

  // Replaces entities and character references in place; returns the new
  // length.
  static std::size_t ReplaceEntities(char16_t* text, std::size_t length);

 private:
  ~XML() override;

  std::int32_t Put(char16_t unit);
  std::int32_t PutRaw(const std::u16string& text);
  std::int32_t PutEscapedText(const std::u16string& text, bool exact);
  std::int32_t PutEscapedAttribute(const char16_t* text);
  std::int32_t Flush(bool final);

  // One character of input; -1 at the end, 0x80004005 for a broken byte
  // order mark.
  std::int32_t GetChar(bool skipWhiteSpace);
  std::int32_t GetUnit();
  std::int32_t GetByte();

  // Writing.
  com::IStream* stream_ = nullptr;
  std::uint32_t outputCount_ = 0;
  std::int32_t encoding_ = kXmlUnknown;
  char16_t output_[kOutputUnits] = {};
  // Reading.
  std::uint32_t count_ = 1;
  std::uint32_t openCount_ = 0;
  QDAtom open_[kMaxOpenElements] = {};
  std::int32_t pushedBack_ = -1;
  std::int32_t pendingLow_ = -1;
  unsigned char input_[4096] = {};
  std::uint32_t inputAt_ = 0;
  std::uint32_t inputCount_ = 0;
  bool inputEnded_ = false;
};

// The framework's registrar of the XML class.
void RegisterQDXMLClass();

// A new XML object through the class registry (count 1), or null.
IXML* CreateXML();

}  // namespace qd::property
