/*
 * Turns the fixed-size records a plug-in fills into FileDesc values and sub-type pairs, and
 * carries lists of FileDesc to and from a line-based text. The record side copies texts with
 * explicit bounds, since a field may be full and hold no zero. WriteDescription and
 * ReadDescription have to agree line for line: six lines for a format, then two for each of its
 * sub-types. No state is kept between calls.
 */
#include "Importer/FormatRecordReader.h"

#include <cstring>
#include <string_view>

#include "KWBFoundation/StringUtils.h"
#include "StringUtilities.h"

namespace QV {
namespace {

constexpr std::uint32_t kFlagTimecode = 0x200;
constexpr std::uint32_t kFlagWritesMetadata = 0x400;

// The text of a field of `size` bytes: up to its zero or its end.
std::u16string FieldText(const char* field, std::size_t size) {
  const void* zero = std::memchr(field, 0, size);
  const std::size_t length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - field) : size;
  return KWB::MakeString(std::string_view(field, length));
}

std::u16string Decimal(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// A decimal number as the description's reader takes it: an optional sign
// and digits; anything else gives 0.
long long ParseDecimal(std::u16string_view line) {
  std::size_t at = 0;
  bool negative = false;
  if (at < line.size() && (line[at] == u'-' || line[at] == u'+')) negative = line[at++] == u'-';
  // The sign is already consumed here, so a lone "-" gives 0 just as an empty line does.
  if (at == line.size()) return 0;
  long long value = 0;
  for (; at < line.size(); ++at) {
    if (line[at] < u'0' || line[at] > u'9') return 0;
    value = value * 10 + (line[at] - u'0');
    // Checked after each digit, so value is at most 4294967295 before the next step and the
    // multiplication cannot overflow a long long.
    if (value > 0xFFFFFFFFLL) return 0;
  }
  return negative ? -value : value;
}

}  // namespace

FileDesc FormatRecordReader::ReadFormat(const ImporterIndFormatRecord& record, const std::u16string& title) {
  FileDesc format;
  format.fileType = static_cast<std::int32_t>(record.filetype);
  format.flags = record.flags;
  if (record.canWriteTimecode != 0) format.flags |= kFlagTimecode;
  if (record.canWriteMetaData != 0) format.flags |= kFlagWritesMetadata;

  std::vector<std::u16string> extensions;
  const char* list = record.platformExtension;
  std::size_t at = 0;
  // The list is a run of zero-ended texts closed by an empty one: "mov", "qt" and an empty text
  // end up as the filter "*.MOV;*.QT". A list that fills the field ends at the field's size
  // instead.
  while (at < sizeof record.platformExtension && list[at] != 0) {
    std::u16string extension = FieldText(list + at, sizeof record.platformExtension - at);
    // If no zero is left in the field, strnlen gives the whole remainder and the +1 puts at one
    // past the size, which ends the loop.
    at += strnlen(list + at, sizeof record.platformExtension - at) + 1;
    extensions.push_back(std::move(extension));
  }
  // The filter stays empty for such a format, and ImporterFactory::AddImporterModule then
  // registers no extension for it.
  if (extensions.empty()) {
    format.displayName = title;
    return format;
  }
  format.displayName = FieldText(record.formatName, sizeof record.formatName) + u" (";
  for (std::size_t i = 0; i < extensions.size(); ++i) {
    if (i > 0) {
      format.displayName += u",";
      format.filter += u";";
    }
    format.displayName += u"*." + extensions[i];
    format.filter += u"*." + UpperCaseASCII(extensions[i]);
  }
  format.displayName += u")";
  return format;
}

std::vector<std::pair<std::uint32_t, std::u16string>> FormatRecordReader::ReadSubTypes(const void* block,
                                                                                       std::size_t size) {
  std::vector<std::pair<std::uint32_t, std::u16string>> subTypes;
  if (block == nullptr || size <= sizeof(ImporterSubTypeEntry)) return subTypes;
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (std::size_t at = 0; at + sizeof(ImporterSubTypeEntry) <= size; at += sizeof(ImporterSubTypeEntry)) {
    ImporterSubTypeEntry entry;
    // Copied out rather than cast, so the block needs no particular alignment. A block of 1100
    // bytes gives two entries of 516, and its last 68 bytes are not read.
    std::memcpy(&entry, bytes + at, sizeof entry);
    std::size_t length = 0;
    while (length < CV_SUBTYPE_NAME_UNITS && entry.name[length] != 0) ++length;
    subTypes.emplace_back(entry.subcode, std::u16string(entry.name, length));
  }
  return subTypes;
}

std::u16string FormatRecordReader::WriteDescription(const std::vector<FileDesc>& formats) {
  std::u16string text;
  const auto line = [&text](const std::u16string& content) {
    text += content;
    text += u'\n';
  };
  for (const FileDesc& format : formats) {
    line(Decimal(format.fileType));
    line(format.displayName);
    line(format.filter);
    line(Decimal(format.fileType));
    // Flags go out signed: 0x80000000 is written as -2147483648, and the cast in ReadDescription
    // turns that back into 0x80000000.
    line(Decimal(static_cast<std::int32_t>(format.flags)));
    line(Decimal(static_cast<long long>(format.subTypes.size())));
    for (const auto& [code, name] : format.subTypes) {
      line(Decimal(code));
      line(name);
    }
  }
  return text;
}

bool FormatRecordReader::ReadDescription(const void* bytes, std::size_t size,
                                         std::vector<FileDesc>* formats) {
  std::u16string text(size / 2, u'\0');
  const auto* raw = static_cast<const unsigned char*>(bytes);
  // The units are put together from single bytes, so the result does not depend on the machine's
  // byte order. An odd last byte was already dropped by the division above.
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));

  std::vector<std::u16string_view> lines;
  std::u16string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\n');
    const std::u16string_view line = rest.substr(0, end);
    if (line.size() > kMaxLineUnits) return false;
    lines.push_back(line);
    // A text that ends with a line feed leaves rest empty and adds no further line. An empty line
    // between two feeds is kept, which a format with an empty filter relies on.
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  std::size_t at = 0;
  while (at < lines.size()) {
    if (lines.size() - at < 6) return false;
    FileDesc format;
    ParseDecimal(lines[at]);  // the first file-type line; the second one counts
    format.displayName = std::u16string(lines[at + 1]);
    format.filter = std::u16string(lines[at + 2]);
    format.fileType = static_cast<std::int32_t>(ParseDecimal(lines[at + 3]));
    format.flags = static_cast<std::uint32_t>(ParseDecimal(lines[at + 4]));
    const long long count = ParseDecimal(lines[at + 5]);
    at += 6;
    // Comparing with half of the lines left avoids doubling count: with 5 lines left, 2 sub-types
    // pass and 3 fail. This also keeps the loop below within lines.
    if (count < 0 || static_cast<unsigned long long>(count) > (lines.size() - at) / 2) return false;
    for (long long i = 0; i < count; ++i, at += 2)
      format.subTypes.emplace_back(static_cast<std::uint32_t>(ParseDecimal(lines[at])),
                                   std::u16string(lines[at + 1]));
    formats->push_back(std::move(format));
  }
  return true;
}

}  // namespace QV
