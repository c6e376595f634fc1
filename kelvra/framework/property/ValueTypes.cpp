// The registered value types and their registry.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/os/CriticalSection.h"
#include "framework/os/Format.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/Type.h"
#include "framework/property/TypeIds.h"
#include "yulcore/Utf16.h"

namespace qd::property {

namespace {

// Maps type ids to their instances. The map does not own them; they are static objects that enter
// themselves through the Type constructor. The lock guards both registration and lookup.
struct Registry {
  qd::os::CriticalSection lock;
  std::map<QDAtom, Type*> types;
};

// Created on first use, so a type constructed during program start finds a working registry
// whatever the order in which static objects are initialised.
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // lives until the process ends
  return *registry;
}

// Numbers and names are ASCII; other units keep their low byte, as the
// conversions the formats were written against do.
using yulcore::utility::Latin1ToUTF16;
using yulcore::utility::UTF16ToLatin1;

// Formats into a fixed buffer of 600 bytes and widens the result. The longest text the callers
// here produce is a range of two 64-bit numbers, 44 characters: two numbers of 20 characters plus
// brackets, comma and blank.
std::u16string NarrowFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::u16string NarrowFormat(const char* format, ...) {
  char buffer[600];
  va_list args;
  va_start(args, format);
  qd::os::FormatStringV(buffer, sizeof buffer, format, args);
  va_end(args);
  return Latin1ToUTF16(buffer);
}

// Folds only the ASCII letters A to Z.
bool EqualsNoCase(const char16_t* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    char16_t x = *a, y = static_cast<unsigned char>(*b);
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  // Both strings must end together, so that "int3" does not match "int32".
  return *a == 0 && *b == 0;
}

// Expects a hexadecimal digit and does not check for one. Clearing bit 0x20 turns lower case into
// upper case: 'a' (0x61) becomes 0x41, which is 65, and 65 - 55 gives 10.
int HexDigit(char16_t c) {
  if (c < u'0' + 10) return c - u'0';
  return (c & ~0x20) - 55;
}

// Reads from the highest byte down, so the bytes 34 12 give 0x1234. Working byte by byte, it needs
// no alignment of p. The width must not exceed 8.
std::uint64_t LoadLE(const void* p, int width) {
  const auto* b = static_cast<const unsigned char*>(p);
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Writes the low `width` bytes, lowest first, and drops the rest: 0x12345 in two bytes is stored
// as 45 23.
void StoreLE(void* p, int width, std::uint64_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < width; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Flips the sign bit and subtracts it again. For 0xFF in one byte, 0xFF ^ 0x80 is 0x7F, and 0x7F -
// 0x80 is -1; for 0x05, 0x85 - 0x80 gives 5 back. The bits above the width must be zero on entry,
// as LoadLE leaves them.
std::int64_t SignExtend(std::uint64_t v, int width) {
  if (width >= 8) return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

// Stores a fixed-size value into `out` after the capacity check.
std::int32_t Deliver(const void* value, std::int32_t valueSize, void* out, std::int32_t* size) {
  // `size` carries the capacity in and the value's size out, so the capacity has to be saved
  // before the next line overwrites it. When the buffer turns out too small, the caller still
  // learns the size it needs.
  const std::int32_t capacity = *size;
  *size = valueSize;
  if (out == nullptr) return kOk;
  if (capacity < valueSize) return kErrInvalidArgument;
  std::memcpy(out, value, static_cast<std::size_t>(valueSize));
  return kOk;
}

}  // namespace

// ---------------------------------------------------------------- base class

Type::Type(QDAtom id, const char* fixedDtd) : id_(id), fixedDtd_(fixedDtd) {
  // The destructor does not take the entry out again, so instances have to be static. The pointer
  // is entered while the derived part is still to be constructed, so nobody may call a type
  // through FindType before its constructor has finished.
  Registry& r = TheRegistry();
  qd::os::CriticalSectionLock hold(r.lock);
  r.types.emplace(id, this);  // the first registration of an id stays
}

std::int32_t Type::GetDTD(const char** text) {
  if (text == nullptr) return kErrInvalidArgument;
  if (fixedDtd_ != nullptr) {
    *text = fixedDtd_;
    return kOk;
  }
  // Built on the first request and never changed afterwards, so the pointer handed out stays good
  // as long as the instance, and several threads may ask at once. Types without a fixed text, such
  // as the matrices, take this path with their atom name as the element name.
  std::call_once(dtdOnce_, [this] {
    char buffer[158];
    const char* name = QDAtomName(id_);
    qd::os::FormatString(buffer, sizeof buffer, "<!ELEMENT %s (#PCDATA)>", name != nullptr ? name : "");
    dtd_ = buffer;
  });
  *text = dtd_.c_str();
  return kOk;
}

// The plain case has no attributes to write. The count is reset so that entries left from an
// earlier value are not taken for this one's. A null list is accepted here, while NumericType
// rejects it.
std::int32_t Type::GetAttributes(const void*, std::int32_t, AttributeList* attributes) {
  if (attributes != nullptr) attributes->count = 0;
  return kOk;
}

// These are the two ids registered with Type itself, whose values are written as hexadecimal
// bytes.
bool Type::IsRawData() const { return id_ == kTypeData || id_ == kTypeUnknown; }

// Every Format override ends here for its text. A short buffer is not an error: the text is cut to
// fit, terminated, and kOk is returned, with `length` set to what was written. With a capacity of
// 4, "true" comes out as "tru" and a length of 3. To get the whole text, ask with a null `text`
// first and pass that length plus 1.
std::int32_t Type::Emit(const std::u16string& value, char16_t* text, std::int32_t* length) {
  if (length == nullptr) return kErrInvalidArgument;
  if (text == nullptr) {
    *length = static_cast<std::int32_t>(value.size());
    return kOk;
  }
  const std::int32_t capacity = *length;
  // Without room for even the terminator nothing can be written to `text`.
  if (capacity <= 0) {
    *length = 0;
    return kErrInvalidArgument;
  }
  // One unit is held back for the terminator, so a capacity of 1 yields an empty string.
  const std::int32_t n = std::min<std::int32_t>(capacity - 1, static_cast<std::int32_t>(value.size()));
  value.copy(text, static_cast<std::size_t>(n));
  text[n] = 0;
  *length = n;
  return kOk;
}

// The raw form: each byte as two hexadecimal digits and a blank.
std::int32_t Type::Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) {
  // The bytes 0A FF become "0A FF ", with the trailing blank kept, so the length is always three
  // times the size. Parse skips the blanks when it reads the text back.
  std::u16string out;
  const auto* b = static_cast<const unsigned char*>(value);
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  for (std::int32_t i = 0; i < size; ++i) {
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 15]);
    out.push_back(u' ');
  }
  return Emit(out, text, length);
}

std::int32_t Type::Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) {
  if (text == nullptr || size == nullptr) return kErrInvalidArgument;
  // When only the size is wanted there is no buffer to overrun, so the whole text is counted.
  const std::int32_t limit = out != nullptr ? *size : 0x7fffffff;
  auto* b = static_cast<unsigned char*>(out);
  std::int32_t n = 0;
  const char16_t* p = text;
  while (*p != 0 && n < limit) {
    // Whatever is not a hexadecimal digit separates bytes and is otherwise ignored, so blanks,
    // commas and line breaks may all stand between them.
    if (QDIsWSpace(*p) || !QDIsWXDigit(*p)) {
      ++p;
      continue;
    }
    int v = HexDigit(*p++);
    // A second digit is taken only when it follows directly. "A FF" therefore gives the two bytes
    // 0A and FF, while "AFF" gives AF and 0F.
    if (*p != 0 && QDIsWXDigit(*p)) v = v * 16 + HexDigit(*p++);
    if (b != nullptr) b[n] = static_cast<unsigned char>(v);
    ++n;
  }
  if (out == nullptr) *size = n;
  return kOk;
}

// Copies the bytes as they are. No capacity is passed in, so the buffer must already hold `size`
// bytes; calling with a null buffer first reports how many that is.
std::int32_t Type::CopyOut(const void* value, std::int32_t size, void* buffer, std::int32_t* outSize) {
  if (buffer != nullptr && size > 0) std::memcpy(buffer, value, static_cast<std::size_t>(size));
  if (outSize != nullptr) *outSize = size;
  return kOk;
}

// Has the same contract as CopyOut, with the buffer given first: a null buffer only reports the
// size.
std::int32_t Type::CopyIn(void* buffer, std::int32_t* outSize, const void* value, std::int32_t size) {
  if (buffer != nullptr && size > 0) std::memcpy(buffer, value, static_cast<std::size_t>(size));
  if (outSize != nullptr) *outSize = size;
  return kOk;
}

// ------------------------------------------------------------- numeric kinds

namespace {

// The two range families hold a pair of numbers, lower end first, in one value. Their byte size is
// therefore twice that of the named width, and this is why the size tables below differ for them.
enum class Family { Floating, Integer, Unsigned, SignedRange, UnsignedRange };

// Numeric families: the member differs in its DTD text and default width.
class NumericType : public Type {
 public:
  NumericType(QDAtom id, Family family, const char* dtd, const char* typeName)
      : Type(id, dtd), family_(family), typeName_(typeName) {}

  const char* TypeName() const override { return typeName_; }

  // Names the value's width in a TYPE attribute only when it differs from the family's default,
  // since SelectSize falls back to that default when the attribute is missing. A 2-byte value of
  // the INTEGER type gets "int16", a 4-byte one gets no attribute.
  std::int32_t GetAttributes(const void*, std::int32_t size, AttributeList* attributes) override {
    if (attributes == nullptr) return kErrInvalidArgument;
    attributes->count = 0;
    const char* width = nullptr;
    switch (family_) {
      case Family::Floating:
        if (size == 4)
          width = "float32";
        else if (size == 8)
          width = "float64";
        else
          return kErrBadFloatSize;
        break;
      case Family::Integer:
      case Family::Unsigned: {
        // Indexed by size - 1, so 4 bytes reach "int32" at index 3. Sizes 3, 5, 6 and 7 have no
        // name; their null leads to kErrNoWidthName below, as does a size outside 1 to 8.
        static const char* kSigned[] = {"int8",  "int16", nullptr, "int32",
                                        nullptr, nullptr, nullptr, "int64"};
        static const char* kUnsigned[] = {"uint8", "uint16", nullptr, "uint32",
                                          nullptr, nullptr,  nullptr, "uint64"};
        if (size >= 1 && size <= 8) width = (family_ == Family::Integer ? kSigned : kUnsigned)[size - 1];
        break;
      }
      case Family::SignedRange:
      case Family::UnsignedRange: {
        const bool s = family_ == Family::SignedRange;
        // The size covers both ends of the range: 8 bytes are two 32-bit numbers.
        switch (size) {
          case 2:
            width = s ? "int8" : "uint8";
            break;
          case 4:
            width = s ? "int16" : "uint16";
            break;
          case 8:
            width = s ? "int32" : "uint32";
            break;
          case 16:
            width = s ? "int64" : "uint64";
            break;
          default:
            break;
        }
        break;
      }
    }
    if (width == nullptr) return kErrNoWidthName;
    if (std::strcmp(width, typeName_) == 0) return kOk;
    return attributes->SetNarrow("TYPE", width);
  }

  // The value size from the TYPE attribute, or from the default width.
  std::int32_t SelectSize(const AttributeList* attributes, std::int32_t* size) const {
    // A null list and a list without TYPE mean the same: the default width applies.
    const char16_t* type = attributes != nullptr ? attributes->Get("TYPE") : nullptr;
    const bool range = family_ == Family::SignedRange || family_ == Family::UnsignedRange;
    if (type != nullptr) {
      // Floating types do not reject a name: everything except "float32" counts as 8 bytes. The
      // integer families below return an error for a name they do not know.
      if (family_ == Family::Floating) {
        *size = EqualsNoCase(type, "float32") ? 4 : 8;
        return kOk;
      }
      // The name must also match the signedness of the family, so "uint8" on a signed type ends in
      // kErrUnknownWidth.
      const bool s = family_ == Family::Integer || family_ == Family::SignedRange;
      static const char* kS[] = {"int8", "int16", "int32", "int64"};
      static const char* kU[] = {"uint8", "uint16", "uint32", "uint64"};
      for (int i = 0; i < 4; ++i) {
        // The position in the table gives the width as a power of two: "int32" is at i = 2, so 1
        // << 2 is 4 bytes, or 8 for a range.
        if (EqualsNoCase(type, (s ? kS : kU)[i])) {
          *size = (1 << i) * (range ? 2 : 1);
          return kOk;
        }
      }
      *size = 0;
      return kErrUnknownWidth;
    }
    // Index 5 is the first character after "float", '3' in "float32" and '6' in "float64".
    if (family_ == Family::Floating) {
      *size = typeName_[5] == '3' ? 4 : 8;
      return kOk;
    }
    // Skips "int" or "uint" to reach the bit count. "int32" gives 32, which is 32 / 8 = 4 bytes
    // for one number and 32 / 4 = 8 for a range of two.
    const char* digits = typeName_ + (typeName_[0] == 'u' ? 4 : 3);
    const int bits = std::atoi(digits);
    *size = range ? bits / 4 : bits / 8;
    return kOk;
  }

  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size,
                     const AttributeList* attributes) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    // Saved now because `size` is overwritten with the value's size, or with 0 when the width is
    // unknown.
    const std::int32_t capacity = *size;
    std::int32_t valueSize = 0;
    if (const std::int32_t r = SelectSize(attributes, &valueSize); r != kOk) {
      *size = 0;
      return r;
    }
    *size = valueSize;
    // The size depends only on the attribute or the default width, so a size query ends before the
    // text is converted.
    if (out == nullptr) return kOk;
    if (capacity < valueSize) return kErrInvalidArgument;
    const std::string narrow = UTF16ToLatin1(text);
    // Sixteen bytes hold the largest value, a range of two 64-bit numbers. The value is put
    // together here and copied out whole at the end.
    unsigned char value[16] = {};
    switch (family_) {
      case Family::Floating: {
        // Text that does not start with a number is read as 0 and raises no error; characters
        // after the number are ignored.
        const double d = std::strtod(narrow.c_str(), nullptr);
        if (valueSize == 4) {
          const float f = static_cast<float>(d);
          std::memcpy(value, &f, 4);
        } else {
          std::memcpy(value, &d, 8);
        }
        break;
      }
      case Family::Integer:
      case Family::Unsigned:
        // Full-width integers are converted from the UTF-16 text directly. Narrower ones go
        // through a 64-bit number and keep only its low bytes, with no range check: "300" stored
        // in one byte becomes 44, and "-1" becomes 255 for an unsigned type.
        if (valueSize == 8) {
          StoreLE(value, 8, static_cast<std::uint64_t>(QDWtoI64(text)));
        } else {
          StoreLE(value, valueSize, static_cast<std::uint64_t>(std::strtoll(narrow.c_str(), nullptr, 10)));
        }
        break;
      case Family::SignedRange:
      case Family::UnsignedRange: {
        // Reads two numbers from text such as "[-5, 10]". The first pass skips the bracket and
        // stops at the comma; the second skips the comma and the blank. The closing bracket is
        // never looked at. If the second number is missing, the upper end becomes 0.
        const int half = valueSize / 2;
        const char* p = narrow.c_str();
        for (int k = 0; k < 2; ++k) {
          while (*p == '[' || *p == ',' || *p == ' ' || *p == '\t') ++p;
          char* end = nullptr;
          std::uint64_t v;
          // Base 0 lets the prefix choose the notation, so "0x10" is 16 and "010" is 8, unlike the
          // single integers above, which for narrow widths are read as decimal. For 64-bit ends
          // strtoull also serves signed ranges: it negates "-5" modulo 2^64, which is the bit
          // pattern of -5.
          if (half == 8)
            v = std::strtoull(p, &end, 0);
          else
            v = static_cast<std::uint64_t>(std::strtol(p, &end, 0));
          StoreLE(value + k * half, half, v);
          p = end;
        }
        break;
      }
    }
    std::memcpy(out, value, static_cast<std::size_t>(valueSize));
    return kOk;
  }

  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    std::u16string out;
    switch (family_) {
      case Family::Floating: {
        double d;
        // A size other than 4 or 8 leaves the text empty rather than failing.
        if (size == 4) {
          float f;
          std::memcpy(&f, value, 4);
          d = f;
        } else if (size == 8) {
          std::memcpy(&d, value, 8);
        } else {
          break;
        }
        char buffer[50];
        // Seventeen significant digits are enough to read a double back unchanged, so 20 lose
        // nothing. The extra digits also show how a float is really held: 0.1 as a float is
        // written 0.10000000149011611938.
        qd::os::FormatString(buffer, sizeof buffer, "%.20g", d);
        out = Latin1ToUTF16(buffer);
        break;
      }
      case Family::Integer:
      case Family::Unsigned: {
        char16_t digits[70];
        const bool s = family_ == Family::Integer;
        // The byte FF is written as -1 by a signed type and as 255 by an unsigned one. Sizes not
        // listed here give an empty text.
        if (size == 1 || size == 2 || size == 4) {
          const std::uint64_t raw = LoadLE(value, size);
          const std::int32_t v =
              s ? static_cast<std::int32_t>(SignExtend(raw, size)) : static_cast<std::int32_t>(raw);
          out = QDItoW(v, digits, 10);
        } else if (size == 8) {
          out = QDI64toW(static_cast<std::int64_t>(LoadLE(value, 8)), digits, 10);
        }
        break;
      }
      case Family::SignedRange:
      case Family::UnsignedRange: {
        const bool s = family_ == Family::SignedRange;
        const int half = size / 2;
        const auto* b = static_cast<const unsigned char*>(value);
        // The lower end is in the first half of the value. For a signed type the 4 bytes FB FF 0A
        // 00 split into FFFB and 000A and come out as "[-5, 10]", the form Parse reads.
        if (size == 2 || size == 4 || size == 8) {
          const std::uint64_t lo = LoadLE(b, half), hi = LoadLE(b + half, half);
          const std::int32_t a =
              s ? static_cast<std::int32_t>(SignExtend(lo, half)) : static_cast<std::int32_t>(lo);
          const std::int32_t z =
              s ? static_cast<std::int32_t>(SignExtend(hi, half)) : static_cast<std::int32_t>(hi);
          out = NarrowFormat(s ? "[%d, %d]" : "[%u, %u]", a, z);
        } else if (size == 16) {
          const long long a = static_cast<long long>(LoadLE(b, 8)),
                          z = static_cast<long long>(LoadLE(b + 8, 8));
          out = NarrowFormat(s ? "[%lld, %lld]" : "[%llu, %llu]", a, z);
        }
        break;
      }
    }
    return Emit(out, text, length);
  }

 private:
  // Set once by the constructor; decides which conversion Parse and Format use and how a width
  // maps to a byte size.
  Family family_;
  // The default width. The pointer is kept, not the text, so it must outlive the instance, as the
  // literals below do. SelectSize picks the name apart by position, so it has to be "float", "int"
  // or "uint" followed by the bits.
  const char* typeName_;
};

// A row of 4-byte floats written as "(1, 2, 3)". The vector types and the quaternion share it and
// differ in the number of components.
class VectorType : public Type {
 public:
  // Parse collects the components in an array of four floats, so `components` must not exceed 4.
  VectorType(QDAtom id, const char* dtd, int components) : Type(id, dtd), components_(components) {}

  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    float v[4] = {};
    const std::string narrow = UTF16ToLatin1(text);
    const char* p = narrow.c_str();
    // When strtod finds no number it returns 0 and leaves the position where it was, so missing
    // components become 0: "(1, 2)" read as three components gives 1, 2, 0.
    for (int i = 0; i < components_; ++i) {
      while (*p == '(' || *p == ',' || *p == ' ' || *p == '\t') ++p;
      char* end = nullptr;
      v[i] = static_cast<float>(std::strtod(p, &end));
      p = end;
    }
    return Deliver(v, components_ * 4, out, size);
  }

  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    std::string inner;
    // Only components that lie wholly within the value are written: 10 bytes give two numbers, and
    // the last 2 bytes are left out.
    for (int i = 0; i < components_ && (i + 1) * 4 <= size; ++i) {
      float f;
      std::memcpy(&f, static_cast<const unsigned char*>(value) + 4 * i, 4);
      char buffer[64];
      qd::os::FormatString(buffer, sizeof buffer, i == 0 ? "%.20g" : ", %.20g", static_cast<double>(f));
      inner += buffer;
    }
    // Four components stay well under this limit: at up to 26 characters each, with three
    // separators of two, they need about 110.
    if (inner.size() > 255) inner.resize(255);
    return Emit(Latin1ToUTF16("(" + inner + ")"), text, length);
  }

 private:
  int components_;
};

// A square matrix of 4-byte floats stored row by row, written with each row in its own
// parentheses, as in "((1, 0, 0), (0, 1, 0), (0, 0, 1))".
class MatrixType : public Type {
 public:
  // At most 4 rows, since Parse gathers the elements in an array of 16 floats.
  MatrixType(QDAtom id, int rows) : Type(id), rows_(rows) {}

  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    float v[16] = {};
    const std::string narrow = UTF16ToLatin1(text);
    const char* p = narrow.c_str();
    // Parentheses of both kinds are skipped like commas, so the nesting carries no meaning: the
    // numbers simply fill the matrix in reading order, and elements missing at the end become 0.
    for (int i = 0; i < rows_ * rows_; ++i) {
      while (*p == '(' || *p == ')' || *p == ',' || *p == ' ' || *p == '\t') ++p;
      char* end = nullptr;
      v[i] = static_cast<float>(std::strtod(p, &end));
      p = end;
    }
    return Deliver(v, rows_ * rows_ * 4, out, size);
  }

  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    // A value too short for the whole matrix gives an empty text, not a part of it as VectorType
    // does.
    if (size < rows_ * rows_ * 4) return Emit(u"", text, length);
    std::string s = "(";
    for (int r = 0; r < rows_; ++r) {
      s += r == 0 ? "(" : ", (";
      for (int c = 0; c < rows_; ++c) {
        float f;
        // Row 1, column 2 of a 3 by 3 matrix is element 1 * 3 + 2 = 5, at byte offset 20.
        std::memcpy(&f, static_cast<const unsigned char*>(value) + 4 * (r * rows_ + c), 4);
        char buffer[64];
        qd::os::FormatString(buffer, sizeof buffer, c == 0 ? "%.20g" : ", %.20g", static_cast<double>(f));
        s += buffer;
      }
      s += ")";
    }
    s += ")";
    return Emit(Latin1ToUTF16(s), text, length);
  }

 private:
  int rows_;
};

// A colour written as "#AARRGGBB" and held as a 32-bit number with alpha in the top byte.
// "#FF102030" becomes 0xFF102030, which lies in memory as 30 20 10 FF.
class Argb32Type : public Type {
 public:
  using Type::Type;
  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::int32_t capacity = *size;
    *size = 4;
    if (out == nullptr) return kOk;
    if (capacity < 4) return kErrInvalidArgument;
    if (QDWcsLen(text) < 9) return kOk;  // too short: nothing stored
    // Joins the two digits at `at` and `at + 1`. The mask confines the result to 8 bits, so one
    // channel can never spill into the next when the four are combined. Position 0, the '#', is
    // not examined.
    auto byte = [&](int at) {
      return static_cast<std::uint32_t>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1])) & 0xFF;
    };
    const std::uint32_t v = (byte(1) << 24) | (byte(3) << 16) | (byte(5) << 8) | byte(7);
    StoreLE(out, 4, v);
    return kOk;
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    if (size < 4) return Emit(u"", text, length);
    const std::uint32_t v = static_cast<std::uint32_t>(LoadLE(value, 4));
    return Emit(NarrowFormat("#%02X%02X%02X%02X", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF), text,
                length);
  }
};

// A colour written as "#RRGGBB" and held in three bytes with blue first: "#102030" is stored as 30
// 20 10. This is the order of the first three bytes of an ARGB32 value, without the alpha.
class Rgb24Type : public Type {
 public:
  using Type::Type;
  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::int32_t capacity = *size;
    *size = 3;
    if (out == nullptr) return kOk;
    if (capacity < 3) return kErrInvalidArgument;
    if (QDWcsLen(text) < 7) return kOk;
    auto byte = [&](int at) {
      return static_cast<unsigned char>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
    };
    auto* b = static_cast<unsigned char*>(out);
    b[2] = byte(1);  // red
    b[1] = byte(3);  // green
    b[0] = byte(5);  // blue
    return kOk;
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    if (size < 3) return Emit(u"", text, length);
    const auto* b = static_cast<const unsigned char*>(value);
    return Emit(NarrowFormat("#%02X%02X%02X", b[2], b[1], b[0]), text, length);
  }
};

// A 16-byte GUID in its braced form. The first three fields are numbers stored lowest byte first,
// and the last eight bytes keep the order of the text: "{00112233-4455-6677-8899-AABBCCDDEEFF}" is
// stored as 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF.
class GuidType : public Type {
 public:
  using Type::Type;
  static constexpr std::size_t kTextLength = 38;

  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::int32_t capacity = *size;
    *size = 16;
    if (out == nullptr) return kOk;
    if (capacity < 16) return kErrInvalidArgument;
    // The form is fixed at 38 characters; anything shorter would be read past
    // its end.
    if (QDWcsLen(text) < kTextLength) return kErrInvalidArgument;
    const std::string narrow = UTF16ToLatin1(text);
    unsigned char g[16];
    // The offsets point just past the opening brace and past the first two dashes; each conversion
    // stops by itself at the dash that follows its field.
    StoreLE(g, 4, std::strtoul(narrow.c_str() + 1, nullptr, 16));
    StoreLE(g + 4, 2, std::strtoul(narrow.c_str() + 10, nullptr, 16));
    StoreLE(g + 6, 2, std::strtoul(narrow.c_str() + 15, nullptr, 16));
    // Where each of the last eight bytes starts in the text. The step from 22 to 25 passes over
    // the dash at 24.
    static const int kPairs[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i)
      g[8 + i] = static_cast<unsigned char>(HexDigit(text[kPairs[i]]) * 16 + HexDigit(text[kPairs[i] + 1]));
    std::memcpy(out, g, 16);
    return kOk;
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    if (size < 16) return Emit(u"", text, length);
    const auto* b = static_cast<const unsigned char*>(value);
    return Emit(NarrowFormat("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                             static_cast<unsigned>(LoadLE(b, 4)), static_cast<unsigned>(LoadLE(b + 4, 2)),
                             static_cast<unsigned>(LoadLE(b + 6, 2)), b[8], b[9], b[10], b[11], b[12], b[13],
                             b[14], b[15]),
                text, length);
  }
};

// Held as a 4-byte atom, kAtomTrue or kAtomFalse, and not as 0 or 1. Only "true", in upper or
// lower case, is read as true; all other text, "1" and the empty string included, is false.
class BooleanType : public Type {
 public:
  using Type::Type;
  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::uint32_t v = EqualsNoCase(text, "true") ? kAtomTrue : kAtomFalse;
    return Deliver(&v, 4, out, size);
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    // A value shorter than 4 bytes, or one holding some other atom, is written as "false".
    const bool t = size >= 4 && LoadLE(value, 4) == static_cast<std::uint64_t>(kAtomTrue);
    return Emit(t ? u"true" : u"false", text, length);
  }
};

// A value that stores the number of an atom and is written as the atom's name, so the text and not
// the number has to be kept when a value is to be read back in another run.
class AtomType : public Type {
 public:
  using Type::Type;
  static constexpr std::size_t kMaxName = 127;

  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::int32_t capacity = *size;
    *size = 4;
    // A size query returns before the name is looked up, so it requests no atom.
    if (out == nullptr) return kOk;
    if (capacity < 4) return kErrInvalidArgument;
    // Atom names are at most 127 characters in this form.
    if (QDWcsLen(text) > kMaxName) return kErrNameTooLong;
    const std::string name = UTF16ToLatin1(text);
    const QDAtom atom = QDGetInputAtom(name.c_str());
    // Negative numbers are not atoms; one coming back means that the lookup failed.
    if (atom < 0) return kErrOutOfMemory;
    StoreLE(out, 4, static_cast<std::uint32_t>(atom));
    return kOk;
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    const char* name = size >= 4 ? QDAtomName(static_cast<QDAtom>(LoadLE(value, 4))) : nullptr;
    // A short value, or an atom without a name, is written as an empty text.
    const std::string n = name != nullptr ? name : "";
    if (text == nullptr) {
      if (length == nullptr) return kErrInvalidArgument;
      *length = static_cast<std::int32_t>(n.size());
      return kOk;
    }
    return Emit(yulcore::ToUTF16(n), text, length);
  }
};

// Text held with one byte per character and no terminator; its length is known only from the
// value's size.
class TextType : public Type {
 public:
  using Type::Type;
  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::size_t n = QDWcsLen(text);
    const std::int32_t capacity = *size;
    *size = static_cast<std::int32_t>(n);
    if (out == nullptr) return kOk;
    if (capacity < static_cast<std::int32_t>(n)) return kErrInvalidArgument;
    auto* b = static_cast<unsigned char*>(out);
    // Units above 0xFF lose their high byte: U+0141 is stored as 41, the same as 'A'.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(text[i] & 0xFF);
    return kOk;
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    // A negative size is taken as 0, because the cast to size_t would turn it into an enormous
    // length.
    return Emit(Latin1ToUTF16(std::string(static_cast<const char*>(value),
                                          static_cast<std::size_t>(std::max(size, 0)))),
                text, length);
  }
};

// UTF-16 text held as it is, without a terminator. Sizes are in bytes and text lengths in units,
// so "abc" is a value of 6 bytes and a text of 3.
class WcStringType : public Type {
 public:
  using Type::Type;
  std::int32_t Parse(const char16_t* text, void* out, std::int32_t* size, const AttributeList*) override {
    if (text == nullptr || size == nullptr) return kErrInvalidArgument;
    const std::int32_t bytes = static_cast<std::int32_t>(QDWcsLen(text) * 2);
    const std::int32_t capacity = *size;
    *size = bytes;
    if (out == nullptr) return kOk;
    if (capacity < bytes) return kErrInvalidArgument;
    std::memcpy(out, text, static_cast<std::size_t>(bytes));
    return kOk;
  }
  std::int32_t Format(char16_t* text, std::int32_t* length, const void* value, std::int32_t size) override {
    // Halving the size turns bytes into units; an odd last byte is dropped.
    return Emit(
        std::u16string(static_cast<const char16_t*>(value), static_cast<std::size_t>(std::max(size, 0)) / 2),
        text, length);
  }
};

}  // namespace

// The registered instances, constructed in this order at program start.
#define KELVRA_TYPE(Name, Base, ...)        \
  class QDType_##Name final : public Base { \
   public:                                  \
    QDType_##Name() : Base(__VA_ARGS__) {}  \
  };                                        \
  static QDType_##Name g_type_##Name;

// Each line defines a class and its one static object, and constructing that object is what
// registers the id. Until then FindType returns null for it, so static initialisers elsewhere
// cannot count on a type being there. For the numeric types the last argument is the width assumed
// when TYPE is missing; types given no DTD text, or a null one, have it built by GetDTD.
KELVRA_TYPE(ARGB32, Argb32Type, kTypeArgb32)
KELVRA_TYPE(RGB24, Rgb24Type, kTypeRgb24)
KELVRA_TYPE(ATOM, AtomType, kTypeAtom)
KELVRA_TYPE(BOOLEAN, BooleanType, kTypeBoolean)
KELVRA_TYPE(DATA, Type, kTypeData)
KELVRA_TYPE(UNKNOWN, Type, kTypeUnknown)
KELVRA_TYPE(FLOAT, NumericType, kTypeFloat, Family::Floating,
            "<!ELEMENT float32_t (#PCDATA)><!ATTLIST float32_t type CDATA 'float64'>", "float64")
KELVRA_TYPE(FLOAT32, NumericType, kTypeFloat32, Family::Floating,
            "<!ELEMENT float32 (#PCDATA)><!ATTLIST float32 type CDATA 'float32'>", "float32")
KELVRA_TYPE(FLOAT64, NumericType, kTypeFloat64, Family::Floating,
            "<!ELEMENT float64 (#PCDATA)><!ATTLIST float64 type CDATA 'float64'>", "float64")
KELVRA_TYPE(INTEGER, NumericType, kTypeInteger, Family::Integer,
            "<!ELEMENT integer (#PCDATA)><!ATTLIST integer type CDATA 'int32'>", "int32")
KELVRA_TYPE(INT8, NumericType, kTypeInt8, Family::Integer,
            "<!ELEMENT int8 (#PCDATA)><!ATTLIST int8 type CDATA 'int8'>", "int8")
KELVRA_TYPE(INT16, NumericType, kTypeInt16, Family::Integer,
            "<!ELEMENT int16 (#PCDATA)><!ATTLIST int16 type CDATA 'int16'>", "int16")
KELVRA_TYPE(INT32, NumericType, kTypeInt32, Family::Integer,
            "<!ELEMENT int32 (#PCDATA)><!ATTLIST int32 type CDATA 'int32'>", "int32")
KELVRA_TYPE(INT64, NumericType, kTypeInt64, Family::Integer,
            "<!ELEMENT int64 (#PCDATA)><!ATTLIST int64 type CDATA 'int64'>", "int64")
KELVRA_TYPE(UNSIGNED, NumericType, kTypeUnsigned, Family::Unsigned,
            "<!ELEMENT unsigned (#PCDATA)><!ATTLIST unsigned type CDATA 'size_t'>", "uint32")
KELVRA_TYPE(UINT8, NumericType, kTypeUInt8, Family::Unsigned,
            "<!ELEMENT uint8_t (#PCDATA)><!ATTLIST uint8_t type CDATA 'uint8_t'>", "uint8")
KELVRA_TYPE(UINT16, NumericType, kTypeUInt16, Family::Unsigned,
            "<!ELEMENT uint16 (#PCDATA)><!ATTLIST uint16 type CDATA 'uint16'>", "uint16")
KELVRA_TYPE(UINT32, NumericType, kTypeUInt32, Family::Unsigned,
            "<!ELEMENT size_t (#PCDATA)><!ATTLIST size_t type CDATA 'size_t'>", "uint32")
KELVRA_TYPE(UINT64, NumericType, kTypeUInt64, Family::Unsigned,
            "<!ELEMENT uint64 (#PCDATA)><!ATTLIST uint64 type CDATA 'uint64'>", "uint64")
KELVRA_TYPE(RSCSTRING, NumericType, kTypeRscString, Family::Unsigned,
            "<!ELEMENT rscstring (#PCDATA)><!ATTLIST rscstring type CDATA 'size_t'>", "uint32")
KELVRA_TYPE(MATRIX33, MatrixType, kTypeMatrix33, 3)
KELVRA_TYPE(MATRIX44, MatrixType, kTypeMatrix44, 4)
KELVRA_TYPE(NAME, TextType, kTypeName, "<!ELEMENT name (#PCDATA)>")
KELVRA_TYPE(STRING, TextType, kTypeString)
KELVRA_TYPE(WCSTRING, WcStringType, kTypeWcString)
KELVRA_TYPE(QUATERNION, VectorType, kTypeQuaternion, nullptr, 4)
KELVRA_TYPE(VECTOR4, VectorType, kTypeVector4, "<!ELEMENT vector4 (#PCDATA)>", 4)
KELVRA_TYPE(VECTOR3, VectorType, kTypeVector3, "<!ELEMENT vector3 (#PCDATA)>", 3)
KELVRA_TYPE(VECTOR2, VectorType, kTypeVector2, "<!ELEMENT vector2 (#PCDATA)>", 2)
KELVRA_TYPE(RANGE_INTEGER, NumericType, kTypeRangeInteger, Family::SignedRange,
            "<!ELEMENT range_integer (#PCDATA)><!ATTLIST range_integer type CDATA 'int32'>", "int32")
KELVRA_TYPE(RANGE_INT8, NumericType, kTypeRangeInt8, Family::SignedRange,
            "<!ELEMENT range_int8 (#PCDATA)><!ATTLIST range_int8 type CDATA 'int8'>", "int8")
KELVRA_TYPE(RANGE_INT16, NumericType, kTypeRangeInt16, Family::SignedRange,
            "<!ELEMENT range_int16 (#PCDATA)><!ATTLIST range_int16 type CDATA 'int16'>", "int16")
KELVRA_TYPE(RANGE_INT32, NumericType, kTypeRangeInt32, Family::SignedRange,
            "<!ELEMENT range_int32 (#PCDATA)><!ATTLIST range_int32 type CDATA 'int32'>", "int32")
KELVRA_TYPE(RANGE_INT64, NumericType, kTypeRangeInt64, Family::SignedRange,
            "<!ELEMENT range_int64 (#PCDATA)><!ATTLIST range_int64 type CDATA 'int64'>", "int64")
KELVRA_TYPE(RANGE_UNSIGNED, NumericType, kTypeRangeUnsigned, Family::UnsignedRange,
            "<!ELEMENT range_unsigned (#PCDATA)><!ATTLIST range_unsigned type CDATA 'size_t'>", "uint32")
KELVRA_TYPE(RANGE_UINT8, NumericType, kTypeRangeUInt8, Family::UnsignedRange,
            "<!ELEMENT range_uint8_t (#PCDATA)><!ATTLIST range_uint8_t type CDATA 'uint8_t'>", "uint8")
KELVRA_TYPE(RANGE_UINT16, NumericType, kTypeRangeUInt16, Family::UnsignedRange,
            "<!ELEMENT range_uint16 (#PCDATA)><!ATTLIST range_uint16 type CDATA 'uint16'>", "uint16")
KELVRA_TYPE(RANGE_UINT32, NumericType, kTypeRangeUInt32, Family::UnsignedRange,
            "<!ELEMENT range_size_t (#PCDATA)><!ATTLIST range_size_t type CDATA 'size_t'>", "uint32")
KELVRA_TYPE(RANGE_UINT64, NumericType, kTypeRangeUInt64, Family::UnsignedRange,
            "<!ELEMENT range_uint64 (#PCDATA)><!ATTLIST range_uint64 type CDATA 'uint64'>", "uint64")
KELVRA_TYPE(GUID, GuidType, kTypeGuid, "<!ELEMENT guid (#PCDATA)>")

#undef KELVRA_TYPE

Type* FindType(QDAtom id) {
  // Nothing removes an entry and the instances are static, so the pointer may be used after the
  // lock has been let go.
  Registry& r = TheRegistry();
  qd::os::CriticalSectionLock hold(r.lock);
  auto it = r.types.find(id);
  return it != r.types.end() ? it->second : nullptr;
}

}  // namespace qd::property
