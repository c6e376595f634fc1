#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browsefeed/FieldValue.h"

namespace QBF {

// One column of the metadata table shared by the card and project-file
// providers: the field's key in a row (for XMP rows also the property name),
// its label (a localisation key with default text) and the property's
// namespace ("" for the rows not read from XMP).
struct XmpColumn {
  const char* fieldName;
  const char* labelKey;
  const char* schema;
};

inline constexpr int kXmpColumnCount = 72;
extern const XmpColumn XmpColumnTable[kXmpColumnCount];

// The rows of the table a request asks for.
using XmpFieldMask = std::bitset<kXmpColumnCount>;

// Joins the two parts of a frame count text: value, separator, scale.
inline constexpr const char* kFrameCountSeparator = " @ ";

std::set<std::string> GetXmpFieldList();
// Each named field with the label of its row in the table (names not in the
// table are left out); a later entry of a name replaces an earlier one.
void AddXmpFieldLabels(const std::vector<std::string>& fields, std::map<std::string, std::string>& labels);
XmpFieldMask MakeXmpFieldMask(const std::set<std::string>& fields);

// The asked-for metadata of a media file (its own XMP or its sidecar), or of
// a serialised packet. Every asked-for row but Path and ExtraPath gets an
// entry (an empty text when the property is absent); a file that cannot be
// opened or has no XMP, or a packet that does not parse, gives an empty row.
ContentRow ReadXmpFieldsFromFile(const std::string& path, const XmpFieldMask& mask);
ContentRow ReadXmpFieldsFromPacket(const std::string& packet, const XmpFieldMask& mask);

// A media file's metadata read once, for callers that want a few of its
// fields first and the rest later: Read gives each field exactly as
// ReadXmpFieldsFromFile does.
class XmpFieldSource {
 public:
  explicit XmpFieldSource(const std::string& path);
  ~XmpFieldSource();
  XmpFieldSource(XmpFieldSource&&) noexcept;
  XmpFieldSource& operator=(XmpFieldSource&&) noexcept;

  // False when the file could not be opened or has no XMP; every Read is
  // then an empty row.
  bool Found() const { return meta_ != nullptr; }
  ContentRow Read(const XmpFieldMask& mask) const;

 private:
  struct Meta;
  std::unique_ptr<Meta> meta_;
};

// `frames` at the frame rate that `scale` names ("1/25", "1001/30000" ...)
// as timecode text; empty for an unknown scale, a count outside 0 to 2^31 or
// a duration that does not fit in media time.
std::string FormatXmpDuration(std::int64_t frames, const std::string& scale);

// Splits "<frames> @ <scale>": false, with the outputs untouched, when the
// separator is missing or nothing follows it.
bool SplitFrameCount(const std::string& text, std::int64_t& frames, std::string& scale);

}  // namespace QBF
