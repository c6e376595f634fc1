/*
 * Writes and reads XML through a COM-style stream. Output calls turn elements, formatted text and
 * raw markup into UTF-16 units that gather in output_, and Flush encodes them as UTF-8 or UTF-16
 * for the stream. WriteHeader must set the encoding before other output, because Flush drops the
 * units while encoding_ is none of those three. On input, ReadToken pulls units through GetChar,
 * GetUnit and GetByte, one layer each for white space, decoding and buffering, and returns one tag
 * or text per call. Both directions share stream_ and encoding_, and open_ holds the written
 * elements that still need an end tag.
 */
#include "framework/property/XML.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "com/Result.h"
#include "framework/os/Format.h"
#include "framework/property/ClassFactory.h"
#include "framework/property/ClassRegistry.h"
#include "framework/property/FrameworkClassIds.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/Type.h"
#include "yulcore/Utf16.h"
#include "yulcore/XmlEscape.h"

namespace qd::property {

namespace {

// Both signals are negative, so one int32 can carry either a UTF-16 unit or a signal. Tests such
// as pushedBack_ >= 0 depend on that.
constexpr std::int32_t kEnd = -1;
constexpr std::int32_t kBadMark = com::E_FAIL;
// Flush sends a block before it can pass this size.
constexpr std::uint32_t kBlockBytes = 1024;
// Limits element names on reading and attribute names on writing; longer names are cut, not
// refused.
constexpr std::size_t kMaxName = 127;
constexpr std::size_t kMaxAttribute = 255;

// Markup and quotes are escaped in text as in attribute values; exact text
// also keeps its tabs and line ends as character references.
constexpr yulcore::xml::EscapeRules kMarkup{.quote = true, .references = ""};
// These five characters are 9 to 13, the ones IsWhite accepts apart from the blank. PutEscapedText
// treats the blank itself, so the two sets must stay in step.
constexpr yulcore::xml::EscapeRules kExactText{.quote = true, .references = "\t\n\v\f\r"};

bool IsWhite(std::int32_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Folds ASCII letters only, which is enough for the entity names it is compared with.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Collects the formatter's characters.
std::int32_t Collect(std::int32_t character, void* context) {
  static_cast<std::u16string*>(context)->push_back(static_cast<char16_t>(character & 0xFFFF));
  return 0;
}

// Atom names and the 8-bit writes go out byte for byte; a null text is empty.
std::u16string Latin1(const char* text) {
  return yulcore::utility::Latin1ToUTF16(text != nullptr ? text : "");
}

// The cast to IXML* comes before the conversion to void*, because CreateXML casts the void*
// straight back to IXML*. A failed allocation gives null.
void* NewXML() { return static_cast<IXML*>(new (std::nothrow) XML); }

// Decodes a character reference name ("#123" or "#x1F600"); 0 when invalid.
std::uint32_t CharacterReference(const char16_t* name, std::size_t length) {
  if (length < 2 || name[0] != u'#') return 0;
  std::size_t i = 1;
  int base = 10;
  if (name[1] == u'x' || name[1] == u'X') {
    base = 16;
    i = 2;
  }
  // Catches "#x" with no digits after it.
  if (i >= length) return 0;
  std::uint32_t value = 0;
  for (; i < length; ++i) {
    const char16_t c = name[i];
    std::uint32_t digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return 0;
    }
    value = value * static_cast<std::uint32_t>(base) + digit;
    // Checking after each digit also prevents overflow: value is at most 0x10FFFF before the next
    // step, and sixteen times that plus 15 still fits in 32 bits. For "#x41" the steps give 4,
    // then 4 * 16 + 1 = 65.
    if (value > 0x10FFFF) return 0;
  }
  // Surrogate halves are not characters, and zero is already the mark for an invalid name.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return value;
}

}  // namespace

void RegisterQDXMLClass() {
  // The factory is static because its address is handed to the registry. Both statics are
  // initialised once, so repeated calls register nothing again.
  static ClassFactory factory(kCLSID_QDXML, kIID_IXML, &NewXML);
  static const com::HRESULT registered = QDRegisterClassFactory(&factory.classId(), &factory);
  (void)registered;
}

IXML* CreateXML() {
  // Registration comes first so the class id can be found. Any result other than S_OK gives the
  // caller null.
  RegisterQDXMLClass();
  void* object = nullptr;
  if (QDCoCreateInstance(kCLSID_QDXML, kIID_IXML, &object) != com::S_OK) return nullptr;
  return static_cast<IXML*>(object);
}

XML::XML() = default;

// Close writes the missing end tags and gives back the stream reference, so destroying the object
// also completes its output.
XML::~XML() { Close(); }

com::HRESULT XML::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IXML) {
    // A successful query hands out a counted reference, which the caller must release.
    ++count_;
    *object = static_cast<IXML*>(this);
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t XML::AddRef() { return ++count_; }

std::uint32_t XML::Release() {
  // The count is kept in a local because no member may be read after delete this.
  const std::uint32_t n = --count_;
  if (n == 0) delete this;
  return n;
}

std::int32_t XML::SetStream(com::IStream* stream) {
  // The previous document is finished on its own stream before the new one is taken. A null stream
  // just leaves the object detached.
  Close();
  if (stream != nullptr) {
    stream->AddRef();
    stream_ = stream;
  }
  return 0;
}

std::int32_t XML::Close() {
  if (stream_ == nullptr) return 0;
  // Elements are closed innermost first. EndElement pops its entry even when it fails, so this
  // loop cannot run forever.
  while (openCount_ > 0) {
    if (EndElement(open_[openCount_ - 1]) != 0) break;
  }
  // The final flush must come before Release. Errors are dropped here; a caller who needs to know
  // about them calls Finish first.
  Flush(true);
  stream_->Release();
  stream_ = nullptr;
  outputCount_ = 0;
  // Buffered bytes, the pushed back character and a waiting low surrogate belong to the old stream
  // and must not leak into the next one.
  inputAt_ = inputCount_ = 0;
  inputEnded_ = false;
  pushedBack_ = pendingLow_ = -1;
  return 0;
}

// ------------------------------------------------------------------ output

std::int32_t XML::Finish() {
  // Completes the document as Close does but keeps the stream and reports failures. The flush runs
  // even after a failed end tag, and the end tag's error then takes precedence.
  std::int32_t result = 0;
  while (openCount_ > 0) {
    const std::int32_t rc = EndElement(open_[openCount_ - 1]);
    if (rc < 0) {
      result = rc;
      break;
    }
  }
  const std::int32_t rc = Flush(true);
  return result < 0 ? result : rc;
}

std::int32_t XML::Put(char16_t unit) {
  if (outputCount_ >= kOutputUnits) {
    const std::int32_t rc = Flush(false);
    if (rc < 0) return rc;
    // Flush may hold back a high surrogate, so the room is checked again before the array is
    // written.
    if (outputCount_ >= kOutputUnits) return rc;
  }
  output_[outputCount_++] = unit;
  return 0;
}

std::int32_t XML::Flush(bool final) {
  if (outputCount_ == 0) return 0;
  // Without a stream the units are discarded, so the buffer cannot stay full, and the caller gets
  // an error.
  if (stream_ == nullptr) {
    outputCount_ = 0;
    return kErrXmlNoStream;
  }
  if (encoding_ != kXmlUtf8 && encoding_ != kXmlUtf16LE && encoding_ != kXmlUtf16BE) {
    outputCount_ = 0;
    return 0;
  }
  // A high surrogate at the end waits for its partner, so the pair is
  // written as one four-byte sequence.
  std::uint32_t count = outputCount_;
  // Only UTF-8 needs this, since UTF-16 writes each unit by itself. count is at least 1 here
  // because an empty buffer returned above.
  if (!final && encoding_ == kXmlUtf8 && yulcore::IsHighSurrogate(output_[count - 1])) --count;
  unsigned char block[kBlockBytes + 4];
  std::uint32_t used = 0;
  auto send = [&]() -> std::int32_t {
    if (used == 0) return 0;
    std::uint32_t written = 0;
    const com::HRESULT rc = stream_->Write(block, used, &written);
    used = 0;
    return rc < 0 ? rc : 0;
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    const char16_t u = output_[i];
    // Four bytes is the longest sequence one step can add. At 1020 used bytes there is still room,
    // as 1020 + 4 = 1024; at 1021 the block is sent first.
    if (used + 4 > kBlockBytes) {
      const std::int32_t rc = send();
      if (rc < 0) return rc;
    }
    if (encoding_ == kXmlUtf16LE) {
      block[used++] = static_cast<unsigned char>(u & 0xFF);
      block[used++] = static_cast<unsigned char>(u >> 8);
    } else if (encoding_ == kXmlUtf16BE) {
      block[used++] = static_cast<unsigned char>(u >> 8);
      block[used++] = static_cast<unsigned char>(u & 0xFF);
    } else {
      // A pair becomes one four-byte sequence; half a pair alone keeps its
      // three bytes, so what was written reads back unit for unit.
      std::size_t next = i;
      // The view ends at count, so a held back surrogate is not looked at. For D83D DE00 at index
      // 0, next becomes 2 and the bytes are F0 9F 98 80; i is then set to 1 and the loop's
      // increment moves it to 2.
      const char32_t c = yulcore::NextCodePoint(std::u16string_view(output_, count), next);
      used += static_cast<std::uint32_t>(yulcore::EncodeUTF8(c, block + used));
      i = static_cast<std::uint32_t>(next - 1);
    }
  }
  const std::int32_t rc = send();
  if (rc < 0) return rc;
  // kept is 0 or 1: at most the one high surrogate moves to the front to meet its partner.
  const std::uint32_t kept = outputCount_ - count;
  if (kept > 0) output_[0] = output_[count];
  outputCount_ = kept;
  return 0;
}

std::int32_t XML::PutRaw(const std::u16string& text) {
  for (char16_t u : text) {
    const std::int32_t rc = Put(u);
    if (rc < 0) return rc;
  }
  return 0;
}

std::int32_t XML::PutEscapedAttribute(const char16_t* text) {
  std::u16string out;
  yulcore::xml::AppendEscaped(out, text, kMarkup);
  return PutRaw(out);
}

std::int32_t XML::PutEscapedText(const std::u16string& text, bool exact) {
  std::u16string out;
  if (!exact) {
    yulcore::xml::AppendEscaped(out, text, kMarkup);
    return PutRaw(out);
  }
  // The reader collapses runs of white space and drops it at the ends of
  // a text; in exact text what it would change goes out as a character
  // reference. A space standing alone between other characters is kept.
  const std::u16string_view view(text);
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (text[i] == u' ') {
      // "a b" keeps its blank, while "a  b" becomes "a&#32;&#32;b". A blank at either end of the
      // text also becomes a reference.
      const bool single = i > 0 && i + 1 < n && text[i - 1] != u' ' && text[i + 1] != u' ';
      out += single ? u" " : u"&#32;";
      ++i;
      continue;
    }
    // With no further blank, find returns npos and min turns it into the end of the text. text[i]
    // is not a blank here, so end is greater than i and the loop advances.
    const std::size_t end = std::min(text.find(u' ', i), n);
    yulcore::xml::AppendEscaped(out, view.substr(i, end - i), kExactText);
    i = end;
  }
  return PutRaw(out);
}

std::int32_t XML::WriteHeader(std::int32_t encoding) {
  encoding_ = encoding;
  std::int32_t rc = 0;
  // The byte order mark goes through Put like any unit, so Flush gives it the right order: FF FE
  // for little endian, FE FF for big endian. GetUnit recognises the same marks when reading.
  if (encoding == kXmlUtf16LE || encoding == kXmlUtf16BE) rc = Put(0xFEFF);
  if (rc < 0) return rc;
  std::u16string text = u"<?xml version=\"1.0\" encoding=\"";
  if (encoding == kXmlUtf8) text += u"UTF-8";
  if (encoding == kXmlUtf16LE || encoding == kXmlUtf16BE) text += u"UTF-16";
  text += u"\"?>\r\n";
  return PutRaw(text);
}

// Writes the start tag and records the element in open_ for EndElement. Each attribute entry is
// one "name=value" string, and an entry with an empty name is skipped.
std::int32_t XML::StartElement(QDAtom atom, const AttributeList* attributes) {
  const char* name = QDAtomName(atom);
  std::u16string text = u"<" + Latin1(name);
  PutRaw(text);
  if (attributes != nullptr) {
    for (std::uint32_t i = 0; i < attributes->count && i < AttributeList::kCapacity; ++i) {
      const char16_t* entry = attributes->entries[i];
      std::size_t n = 0;
      while (entry[n] != 0 && entry[n] != u'=') ++n;
      if (n == 0) continue;
      // An empty value is written as "" too, so the document stays
      // well-formed.
      const bool hasValue = entry[n] == u'=';
      // For "id=5" n is 2, so the name is "id" and the value starts at entry + 3. Only the name is
      // cut to kMaxName; the value still starts after the real equals sign.
      PutRaw(u" " + std::u16string(entry, std::min(n, kMaxName)));
      if (hasValue) {
        PutRaw(u"=\"");
        PutEscapedAttribute(entry + n + 1);
        PutRaw(u"\"");
      }
    }
  }
  Type* type = FindType(atom);
  // An element whose type is always empty is closed at once and is not put in open_, so the caller
  // must not call EndElement for it.
  if (type != nullptr && type->IsEmptyElement()) return PutRaw(u"/>");
  const std::int32_t rc = PutRaw(u">");
  if (openCount_ >= kMaxOpenElements) return kErrXmlTooDeep;
  open_[openCount_++] = atom;
  return rc;
}

std::int32_t XML::EndElement(QDAtom atom) {
  if (openCount_ == 0) return kErrXmlNothingOpen;
  // The entry is popped before the check, so a wrong atom also uses up the innermost element and
  // writes nothing. Finish and Close depend on the pop to end their loops.
  const QDAtom innermost = open_[--openCount_];
  if (innermost != atom) return kErrXmlWrongEnd;
  return PutRaw(u"</" + Latin1(QDAtomName(atom)) + u">");
}

std::int32_t XML::Print(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::int32_t rc = VPrint(format, args);
  va_end(args);
  return rc;
}

std::int32_t XML::PrintA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::int32_t rc = VPrintA(format, args);
  va_end(args);
  return rc;
}

std::int32_t XML::PrintRaw(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const std::int32_t rc = VPrintRaw(format, args);
  va_end(args);
  return rc;
}

std::int32_t XML::PrintRawA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::int32_t rc = VPrintRawA(format, args);
  va_end(args);
  return rc;
}

// The whole result is formatted into a string first and then escaped, so markup characters in the
// format itself are escaped as well as those in the arguments. White space is not protected, and
// ReadToken will collapse it.
std::int32_t XML::VPrint(const char16_t* format, va_list args) {
  std::u16string text;
  qd::os::FormatEngineWide(format, args, &Collect, &text);
  return PutEscapedText(text, false);
}

std::int32_t XML::VPrintA(const char* format, va_list args) {
  std::u16string text;
  qd::os::FormatEngine(format, args, &Collect, &text);
  return PutEscapedText(text, false);
}

// Nothing is escaped here, so the caller answers for well-formed markup in both the format and the
// arguments.
std::int32_t XML::VPrintRaw(const char16_t* format, va_list args) {
  std::u16string text;
  qd::os::FormatEngineWide(format, args, &Collect, &text);
  return PutRaw(text);
}

std::int32_t XML::VPrintRawA(const char* format, va_list args) {
  std::u16string text;
  qd::os::FormatEngine(format, args, &Collect, &text);
  return PutRaw(text);
}

std::int32_t XML::WriteText(const char16_t* text) {
  return text != nullptr ? PutEscapedText(text, false) : 0;
}

// Takes a length instead of relying on a terminator, and keeps white space so that ReadToken
// returns it unchanged.
std::int32_t XML::WriteTextExact(const char16_t* text, std::size_t length) {
  return text != nullptr ? PutEscapedText(std::u16string(text, length), true) : 0;
}

std::int32_t XML::WriteTextA(const char* text) { return PutEscapedText(Latin1(text), false); }

std::int32_t XML::WriteRaw(const char16_t* text) { return text != nullptr ? PutRaw(text) : 0; }

std::int32_t XML::WriteRawA(const char* text) { return PutRaw(Latin1(text)); }

std::int32_t XML::WriteHex(const void* bytes, std::int32_t count) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  const auto* b = static_cast<const unsigned char*>(bytes);
  for (std::int32_t i = 0; i < count; ++i) {
    // Each byte becomes two digits and a blank, so 0x3F is written as "3F " and the last byte also
    // has a blank after it. A count of zero or less writes nothing.
    const char16_t piece[3] = {kDigits[b[i] >> 4], kDigits[b[i] & 15], u' '};
    for (char16_t u : piece) {
      const std::int32_t rc = Put(u);
      if (rc < 0) return rc;
    }
  }
  return 0;
}

std::int32_t XML::NewLine(std::int32_t count) {
  std::u16string text = u"\r\n";
  // count is the number of blanks that indent the new line.
  if (count > 0) text.append(static_cast<std::size_t>(count), u' ');
  return PutRaw(text);
}

// ------------------------------------------------------------------- input

std::int32_t XML::GetByte() {
  if (inputAt_ < inputCount_) return input_[inputAt_++];
  if (inputEnded_ || stream_ == nullptr) return kEnd;
  std::uint32_t read = 0;
  const com::HRESULT rc = stream_->Read(input_, sizeof input_, &read);
  // A failed read counts as the end of the input. The flag makes the end permanent, so the stream
  // is not read again until Close resets it.
  if (rc < 0 || read == 0) {
    inputEnded_ = true;
    return kEnd;
  }
  inputAt_ = 0;
  inputCount_ = read;
  return input_[inputAt_++];
}

std::int32_t XML::GetUnit() {
  // The second half of a surrogate pair decoded by the previous call goes out before more bytes
  // are read.
  if (pendingLow_ >= 0) {
    const std::int32_t low = pendingLow_;
    pendingLow_ = -1;
    return low;
  }
  for (;;) {
    switch (encoding_) {
      // The first bytes choose the encoding, and each later call goes straight to the chosen case.
      // With no byte order mark the input is taken as UTF-8.
      case kXmlUnknown: {
        const std::int32_t b = GetByte();
        if (b == kEnd) return kEnd;
        if (b == 0xFF || b == 0xFE) {
          const std::int32_t b2 = GetByte();
          if (b == 0xFF && b2 == 0xFE) {
            encoding_ = kXmlUtf16LE;
          } else if (b == 0xFE && b2 == 0xFF) {
            encoding_ = kXmlUtf16BE;
          } else {
            return kBadMark;
          }
          continue;
        }
        encoding_ = kXmlUtf8;
        if (b == 0xEF) {
          if (GetByte() != 0xBB || GetByte() != 0xBF) return kBadMark;
          continue;
        }
        if (b < 0x80) return b;
        // A lead byte as the first character: decode it in UTF-8 below.
        inputAt_ = inputAt_ > 0 ? inputAt_ - 1 : 0;
        continue;
      }
      case kXmlUtf8: {
        const std::int32_t b = GetByte();
        if (b == kEnd) return kEnd;
        if (b < 0x80) return b;
        auto next = [this]() -> std::int32_t {
          const std::int32_t c = GetByte();
          return c == kEnd ? 0 : (c & 0x3F);
        };
        // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        if ((b & 0xE0) == 0xC0) return ((b & 0x1F) << 6) | next();
        if ((b & 0xF0) == 0xE0) {
          // The middle byte is read into a local first because C++ does not fix the order in which
          // the operands of | are evaluated. E2 82 AC gives 0x20AC. Encoded surrogate halves pass
          // through as units, matching what Flush writes for a lone half.
          const std::int32_t c1 = next();
          return ((b & 0x0F) << 12) | (c1 << 6) | next();
        }
        if ((b & 0xF8) == 0xF0) {
          const std::int32_t c1 = next(), c2 = next(), c3 = next();
          const std::int32_t c = ((b & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3;
          // Values below 0x10000 are overlong forms and would not yield two units, so they end the
          // input, as values beyond Unicode do.
          if (c < 0x10000 || c > 0x10FFFF) return kEnd;
          char16_t units[2];
          yulcore::EncodeUTF16(static_cast<char32_t>(c), units);
          // F0 9F 98 80 decodes to 0x1F600: D83D is returned now and DE00 waits for the next call.
          pendingLow_ = units[1];
          return units[0];
        }
        // A stray continuation byte or a longer lead byte ends the input.
        return kEnd;
      }
      case kXmlUtf16LE:
      case kXmlUtf16BE: {
        const std::int32_t b1 = GetByte();
        if (b1 == kEnd) return kEnd;
        const std::int32_t b2 = GetByte();
        // An odd byte at the end cannot form a unit and is dropped.
        if (b2 == kEnd) return kEnd;
        return encoding_ == kXmlUtf16LE ? (b1 | (b2 << 8)) : ((b1 << 8) | b2);
      }
      default: {
        return GetByte();
      }
    }
  }
}

std::int32_t XML::GetChar(bool skipWhiteSpace) {
  if (stream_ == nullptr) return kEnd;
  // A pushed back character is returned without the white space test; ReadToken only ever pushes
  // back "<".
  if (pushedBack_ >= 0) {
    const std::int32_t c = pushedBack_;
    pushedBack_ = -1;
    return c;
  }
  for (;;) {
    const std::int32_t c = GetUnit();
    // A document holds no U+0000; one ends the input, as a broken byte
    // sequence does, so no text or name is cut at it unnoticed.
    if (c == 0) {
      // Setting the flag and using up the buffer makes every later call return kEnd too.
      inputEnded_ = true;
      inputAt_ = inputCount_;
      pendingLow_ = -1;
      return kEnd;
    }
    // The negative signals are not white space, so they always leave the loop.
    if (!skipWhiteSpace || !IsWhite(c)) return c;
  }
}

// Works in place and returns the new length. No replacement is longer than the reference it
// replaces, so out never overtakes i. Replaced text is not scanned again: "&amp;lt;" becomes
// "&lt;", not "<".
std::size_t XML::ReplaceEntities(char16_t* text, std::size_t length) {
  std::size_t out = 0;
  std::size_t i = 0;
  static const char16_t* const kNames[] = {u"amp", u"quot", u"lt", u"gt", u"apos"};
  static const char16_t kValues[] = {u'&', u'"', u'<', u'>', u'\''};
  while (i < length) {
    if (text[i] != u'&') {
      text[out++] = text[i++];
      continue;
    }
    const std::size_t start = i + 1;
    std::size_t end = start;
    while (end < length && text[end] != u';') ++end;
    const std::size_t nameLength = end - start;
    const std::uint32_t code = CharacterReference(text + start, nameLength);
    // A numeric reference counts only with its semicolon, while a named one may also run to the
    // end of the text.
    if (code != 0 && end < length) {
      out += yulcore::EncodeUTF16(code, text + out);
      i = end + 1;
      continue;
    }
    // Named entities compare over the name's length in the text.
    int match = -1;
    // Letter case in the text is ignored, so "&LT;" also gives "<".
    for (int k = 0; k < 5 && match < 0; ++k) {
      const char16_t* name = kNames[k];
      std::size_t j = 0;
      while (j < nameLength && name[j] != 0 && Lower(text[start + j]) == name[j]) ++j;
      if (j == nameLength) match = k;
    }
    if (match >= 0) {
      text[out++] = kValues[match];
      i = end < length ? end + 1 : end;
      continue;
    }
    // Any other name loses its ampersand and keeps its semicolon.
    i = start;
  }
  // A terminator is written only when the text became shorter. At full length there is no room
  // within length, so callers use the returned length or supply their own terminator.
  if (out < length) text[out] = 0;
  return out;
}

// Returns the next token's kind, or an error. Comments, declarations and processing instructions
// are skipped inside the loop. A text token's buffer comes from new[] and passes to the caller,
// who must free it with delete[]; when text is null it is freed here. An element closed with "/>"
// gives one kXmlEmptyElement and no end tag token after it.
std::int32_t XML::ReadToken(QDAtom* tag, AttributeList* attributes, char16_t** text) {
  if (tag != nullptr) *tag = 0;
  if (attributes != nullptr) attributes->count = 0;
  if (text != nullptr) *text = nullptr;
  if (stream_ == nullptr) return kErrXmlNoStream;
  // The list is needed even if the caller wants no attributes, because the end tag check below
  // reads its count.
  AttributeList scratch;
  AttributeList* list = attributes != nullptr ? attributes : &scratch;
  for (;;) {
    std::int32_t c = GetChar(true);
    if (c == kBadMark) return kBadMark;
    if (c == kEnd) return kErrXmlEndOfInput;
    if (c != u'<') {
      // A text token; runs of white space become one blank, a run at the end
      // is dropped.
      std::u16string collected;
      // The first character is not white space, so the collected text never starts with a blank.
      // "a \n b " is collected as "a b".
      bool white = false;
      while (c != kEnd && c != kBadMark && c != u'<') {
        if (IsWhite(c)) {
          white = true;
        } else {
          if (white) collected.push_back(u' ');
          white = false;
          collected.push_back(static_cast<char16_t>(c));
        }
        c = GetChar(false);
      }
      // The "<" belongs to the next token, and the next call must see it again.
      if (c == u'<') pushedBack_ = c;
      char16_t* buffer = new (std::nothrow) char16_t[collected.size() + 1];
      if (buffer == nullptr) return kErrXmlOutOfMemory;
      collected.copy(buffer, collected.size());
      buffer[collected.size()] = 0;
      // References are replaced only after white space has been collapsed, so blanks and line ends
      // written as references by WriteTextExact survive.
      ReplaceEntities(buffer, collected.size());
      if (text != nullptr) {
        *text = buffer;
      } else {
        delete[] buffer;
      }
      return kXmlText;
    }
    c = GetChar(true);
    if (c == kEnd || c == kBadMark) return kErrXmlEndAfterOpen;
    if (c == u'!') {
      std::int32_t c2 = GetChar(false);
      if (c2 == u'-') {
        std::int32_t c3 = GetChar(false);
        if (c3 == u'-') {
          // A comment: up to and including "-->".
          int dashes = 0;
          for (;;) {
            const std::int32_t d = GetChar(false);
            if (d == kEnd || d == kBadMark) break;
            // The dashes of the opening "<!--" are not counted, so "<!-->" does not end the
            // comment, while a longer run as in "--->" does.
            if (d == u'>' && dashes >= 2) break;
            dashes = d == u'-' ? dashes + 1 : 0;
          }
          continue;
        }
        // A single dash does not open a comment, so the character after it is handed to the
        // declaration loop.
        c2 = c3;
      }
      // A declaration: up to the next ">" outside its internal subset.
      int brackets = 0;
      // In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the first ">" is passed over because brackets is 1;
      // the last one ends the declaration.
      while ((c2 != u'>' || brackets > 0) && c2 != kEnd && c2 != kBadMark) {
        if (c2 == u'[') ++brackets;
        if (c2 == u']' && brackets > 0) --brackets;
        c2 = GetChar(false);
      }
      continue;
    }
    if (c == u'?') {
      std::int32_t previous = 0;
      for (;;) {
        const std::int32_t d = GetChar(false);
        if (d == kEnd || d == kBadMark) break;
        if (d == u'>' && previous == u'?') break;
        previous = d;
      }
      continue;
    }
    bool endTag = false;
    if (c == u'/') {
      endTag = true;
      c = GetChar(true);
    }
    std::string name;
    while (c != kEnd && c != kBadMark && !IsWhite(c) && c != u'=' && c != u'"' && c != u'>' && c != u'/') {
      // Atom names are 8-bit, so units above 255 become "?". Characters beyond kMaxName are still
      // read, which keeps the parser in step with the input.
      if (name.size() < kMaxName) name.push_back(c > 255 ? '?' : static_cast<char>(c));
      c = GetChar(false);
    }
    if (IsWhite(c)) c = GetChar(true);
    // An element name that cannot be interned ends the document here: a
    // caller must never see it as the tag -1.
    const QDAtom atom = QDGetInputAtom(name.c_str());
    if (atom < 0) return kErrOutOfMemory;
    if (tag != nullptr) *tag = atom;
    // Each pass gathers one attribute, without its quotes: id="5" is collected as id=5.
    while (c != kEnd && c != kBadMark && c != u'>' && c != u'/') {
      std::u16string attribute;
      auto store = [&](std::int32_t u) {
        // Units beyond the limit are dropped but still consumed, so the closing quote is found
        // however long the value is.
        if (attribute.size() < kMaxAttribute) attribute.push_back(static_cast<char16_t>(u));
      };
      for (;;) {
        if (c == u'"' || c == u'\'') {
          const std::int32_t quote = c;
          c = GetChar(false);
          // Inside quotes only the same quote character ends the value, so blanks, ">" and "/" are
          // kept as part of it.
          while (c != kEnd && c != kBadMark && c != quote) {
            store(c);
            c = GetChar(false);
          }
          c = GetChar(true);
          break;
        }
        if (IsWhite(c)) {
          c = GetChar(true);
          break;
        }
        if (c == u'>' || c == u'/' || c == kEnd || c == kBadMark) break;
        store(c);
        c = GetChar(false);
      }
      if (!attribute.empty()) {
        // References are replaced after the closing quote has been found, so a "&quot;" in a value
        // does not end it early.
        const std::size_t n = ReplaceEntities(attribute.data(), attribute.size());
        attribute.resize(n);
        // A bare name such as checked is stored as "checked=", giving SetPair a name and an empty
        // value.
        if (attribute.find(u'=') == std::u16string::npos) attribute.push_back(u'=');
        // Once the list is full, a pair is passed on only if its name is already there; other
        // attributes are dropped without failing the tag.
        if (list->count < AttributeList::kCapacity ||
            list->Find(attribute.substr(0, attribute.find(u'=')).c_str()) >= 0)
          list->SetPair(attribute.c_str());
      }
    }
    if (c == u'/') {
      if (endTag) return kErrXmlBadSlash;
      // White space between "/" and ">" is accepted, but any other character is an error.
      return GetChar(true) == u'>' ? kXmlEmptyElement : kErrXmlBadSlash;
    }
    if (endTag) return list->count > 0 ? kErrXmlEndTagAttributes : kXmlEndTag;
    return kXmlStartTag;
  }
}

}  // namespace qd::property
