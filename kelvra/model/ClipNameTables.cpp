/*
 * Translates numeric codes into fixed texts and back, through switches and small constant tables,
 * and converts between numbers and text. Nothing here changes shared state, so the functions can
 * be called in any order. A code outside a table ends in a fallback that differs by function: a
 * fallback name, an empty string, -1 or another code. The alert functions share one table and go
 * through AlertRow or a search of its keys, while the duration and channel texts use the number
 * conversions near the end.
 */
#include "model/ClipNameTables.h"

#include <cstdio>
#include <sstream>

#include "capture/device/Device.h"
#include "model/Localize.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"

namespace kelvra::ui {

namespace {

struct AlertType {
  const char* key;
  const char* localisation;
};

// Indexed by alert type; the last row answers every other type.
constexpr AlertType kAlertTypes[] = {
    {"AlertVideoTooLow", "$$$/ClipInfo/Metadata/AlertName/AlertVideoTooLow=Video Too Dark Alert"},
    {"AlertVideoTooHigh", "$$$/ClipInfo/Metadata/AlertName/AlertVideoTooHigh=Video Too Bright Alert"},
    {"AlertAudioClippingLeft",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioClippingLeft=Audio Clipping Alert (Left Channel)"},
    {"AlertAudioClippingRight",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioClippingRight=Audio Clipping Alert (Right Channel)"},
    {"AlertAudioLowVolumeLeft",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioLowVolumeLeft=Audio Low Volume Alert (Left Channel)"},
    {"AlertAudioLowVolumeRight",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioLowVolumeRight=Audio Low Volume Alert (Right Channel)"},
    {"AlertAudioLoudNoiseLeft",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioLoudNoiseLeft=Audio Noise Alert (Left Channel)"},
    {"AlertAudioLoudNoiseRight",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioLoudNoiseRight=Audio Noise Alert (Right Channel)"},
    {"AlertAudioHummingLeft",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioHummingLeft=Audio Humming Alert (Left Channel)"},
    {"AlertAudioHummingRight",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioHummingRight=Audio Humming Alert (Right Channel)"},
    {"AlertAudioNoSignalLeft",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioNoSignalLeft=No Audio Signal Alert (Left Channel)"},
    {"AlertAudioNoSignalRight",
     "$$$/ClipInfo/Metadata/AlertName/AlertAudioNoSignalRight=No Audio Signal Alert (Right Channel)"},
    {"AlertUserNote", "$$$/ClipInfo/Metadata/AlertName/AlertUserNote=Comment Marker"},
    {"AlertFramesDropped", "$$$/ClipInfo/Metadata/AlertName/AlertFramesDropped=Dropped Frames Alert"},
    {"AlertUnknown", "$$$/ClipInfo/Metadata/AlertName/AlertUnknown=Unknown Alert Type"},
};
// Both the number of real types (0 to 13) and the index of the fallback row. A new type goes in
// before the last row, with this constant raised by one, or the fallback index would point at a
// real type.
constexpr std::uint32_t kKnownAlertTypes = 14;

// The type is unsigned, so a -1 from GetAlertTypeFromKey passed back in becomes 4294967295 and
// lands on the fallback row instead of indexing before the table.
const AlertType& AlertRow(std::uint32_t type) {
  return kAlertTypes[type < kKnownAlertTypes ? type : kKnownAlertTypes];
}

}  // namespace

std::u16string GetXMPTimeFormatName(std::int32_t display) {
  switch (display) {
    case 100:
      return u"24Timecode";
    case 101:
      return u"25Timecode";
    case 102:
      return u"2997DropTimecode";
    case 103:
      return u"2997NonDropTimecode";
    case 104:
      return u"30Timecode";
    case 105:
      return u"50Timecode";
    case 106:
      return u"5994DropTimecode";
    case 107:
      return u"5994NonDropTimecode";
    case 108:
      return u"60Timecode";
    case 109:
      return u"Frames";
    case 110:
      return u"23976Timecode";
    case 111:
      return u"16mmFeetFrames";
    case 112:
      return u"35mmFeetFrames";
    case 200:
      return u"AudioSamplesTimecode";
    case 201:
      return u"AudioMsTimecode";
    default:
      return u"InvalidTimecode";
  }
}

std::u16string GetXMPFieldOrderName(std::int32_t fieldType) {
  switch (fieldType) {
    case 0:
      return u"Progressive";
    case 1:
      return u"Upper";
    case 2:
      return u"Lower";
    default:
      // Code 3, which FieldOrderToFieldType returns for an unknown order, ends here as well.
      return {};
  }
}

// The two numberings hold the same three values rotated by one: 0, 1, 2 become 1, 2, 0.
// FieldTypeToFieldOrder must stay the exact inverse; an unknown order of -1 becomes 3 and comes
// back as -1.
std::int32_t FieldOrderToFieldType(std::int32_t fieldOrder) {
  switch (fieldOrder) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 0;
    default:
      return 3;
  }
}

std::int32_t FieldTypeToFieldOrder(std::int32_t fieldType) {
  switch (fieldType) {
    case 0:
      return 2;
    case 1:
      return 0;
    case 2:
      return 1;
    default:
      return -1;
  }
}

// Several codes share a name, so a name cannot be turned back into one code: 3 and 11 both give
// "16Int". Code 9, the fallback of AudioBitsToSampleType, gives "Other".
std::u16string GetXMPAudioSampleTypeName(std::int32_t sampleType) {
  switch (sampleType) {
    case 1:
    case 2:
      return u"8Int";
    case 3:
    case 11:
      return u"16Int";
    case 4:
    case 12:
      return u"24Int";
    case 5:
    case 13:
      return u"32Int";
    case 6:
    case 14:
      return u"32Float";
    case 7:
      return u"Compressed";
    case 8:
      return u"Packed";
    default:
      return u"Other";
  }
}

// The size alone cannot tell integer from float samples, so 32 bits gives 5 ("32Int") and never 6
// ("32Float").
std::int32_t AudioBitsToSampleType(std::uint32_t bits) {
  switch (bits) {
    case 8:
      return 1;
    case 16:
      return 3;
    case 24:
      return 4;
    case 32:
      return 5;
    default:
      return 9;
  }
}

std::u16string GetVideoPixelDepthName(std::uint32_t bits) {
  switch (bits) {
    case 8:
      return u"8Int";
    case 16:
      return u"16Int";
    case 24:
      return u"24Int";
    case 32:
      return u"32Int";
    default:
      return u"Other";
  }
}

std::string GetAlertTypeKey(std::uint32_t type) { return AlertRow(type).key; }

std::int32_t GetAlertTypeFromKey(std::string_view key) {
  // Stops before the fallback row, so "AlertUnknown" does not come back as type 14.
  for (std::uint32_t type = 0; type < kKnownAlertTypes; ++type)
    if (key == kAlertTypes[type].key) return static_cast<std::int32_t>(type);
  return -1;
}

std::string GetAlertTypeDisplayName(std::uint32_t type) {
  return yulcore::ToUTF8(Localize(AlertRow(type).localisation));
}

// Either output pointer may be null when the caller needs only the other text or the result.
bool GetXMPDurationValue(std::int64_t duration, std::int64_t frameDuration, std::string* value,
                         std::string* scale) {
  using namespace yulmediatypes;
  // Snapping to a standard frame duration comes first, because the table below is matched by exact
  // equality of rates.
  const FrameRate rate = FrameRate::Create(trovan::device::SnapTicksPerFrame(frameDuration, false));
  // Written before the scale is looked up, so the frame count is valid even when the function
  // returns false.
  if (value != nullptr) *value = Int64ToString(ToFrame64(duration, rate));
  // Each scale is the length of one frame in seconds, the inverse of the rate: 1001/30000 is one
  // frame at about 29.97 frames per second.
  static const struct {
    FrameRate rate;
    const char* scale;
  } kScales[] = {
      {kFrameRate_Film24, "1/24"},
      {kFrameRate_VideoPAL, "1/25"},
      {kFrameRate_23976, "1001/24000"},
      {kFrameRate_VideoNTSC, "1001/30000"},
      {kFrameRate_Video30, "1/30"},
      {kFrameRate_VideoPAL_HD, "1/50"},
      {kFrameRate_VideoNTSC_HD, "1001/60000"},
      {kFrameRate_Video60, "1/60"},
  };
  for (const auto& s : kScales) {
    if (s.rate == rate) {
      if (scale != nullptr) *scale = s.scale;
      return true;
    }
  }
  // Clears whatever the caller's string held, so an old scale cannot be paired with the new frame
  // count.
  if (scale != nullptr) scale->clear();
  return false;
}

// Codes that share a ratio give the same text, so going through text loses the code: 8 gives
// "4/3", and the pair 4, 3 gives code 5 in PixelAspectRatioFromPair.
std::u16string GetPixelAspectRatioText(std::int32_t code) {
  switch (code) {
    case 0:
    case 6:
      return u"1/1";
    case 1:
      return u"10/11";
    case 2:
      return u"40/33";
    case 3:
      return u"768/702";
    case 4:
      return u"1024/702";
    case 5:
    case 8:
    case 9:
    case 10:
      return u"4/3";
    case 7:
      return u"3/2";
    default:
      return u"10/11";
  }
}

std::int32_t PixelAspectRatioFromPair(std::int64_t numerator, std::int64_t denominator) {
  static const struct {
    std::int64_t num, den;
    std::int32_t code;
  } kPairs[] = {{1, 1, 0}, {10, 11, 1}, {40, 33, 2}, {768, 702, 3}, {1024, 702, 4}, {4, 3, 5}, {3, 2, 7}};
  // Pairs are compared as given, without reducing them: 768/702 gives 3, but the equal ratio
  // 128/117 gives -1, and so does 2/2.
  for (const auto& p : kPairs)
    if (p.num == numerator && p.den == denominator) return p.code;
  return -1;
}

std::u16string GetAudioChannelTypeName(std::uint32_t channels) {
  if (channels == 1) return u"Mono";
  if (channels == 2) return u"Stereo";
  return UnsignedToUTF16(channels) + u" channels";
}

XMP_FileFormat GetXMPFileFormatForPath(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.find_last_of(u'.');
  // A dot before the last separator belongs to a folder name. In "/a.b/clip" the dot is at 2 and
  // the slash at 4, so the path has no extension.
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
    return kXMP_UnknownFile;
  std::string ext;
  for (char16_t c : path.substr(dot)) {
    // Must come before the narrowing to char, which could turn another character into an ASCII
    // letter: U+0161 would keep only 0x61, an "a".
    if (c > 0x7F) return kXMP_UnknownFile;
    // Lowers ASCII letters only, independent of the locale. The dot is kept, so "take.MOV" is
    // looked up as ".mov".
    ext.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
  }
  static const struct {
    const char* ext;
    XMP_FileFormat format;
  } kFormats[] = {
      {".avi", kXMP_AVIFile},       {".mov", kXMP_MOVFile},       {".wav", kXMP_WAVFile},
      {".mpg", kXMP_MPEGFile},      {".mpeg", kXMP_MPEGFile},     {".m2t", kXMP_MPEGFile},
      {".mp2", kXMP_MPEGFile},      {".m2v", kXMP_MPEGFile},      {".mpa", kXMP_MPEGFile},
      {".mpv", kXMP_MPEGFile},      {".m2p", kXMP_MPEGFile},      {".m2a", kXMP_MPEGFile},
      {".mp3", kXMP_MP3File},       {".psd", kXMP_PhotoshopFile}, {".jpg", kXMP_JPEGFile},
      {".jpeg", kXMP_JPEGFile},     {".tif", kXMP_TIFFFile},      {".tiff", kXMP_TIFFFile},
      {".indd", kXMP_InDesignFile}, {".indt", kXMP_InDesignFile}, {".eps", kXMP_EPSFile},
      {".ps", kXMP_PostScriptFile}, {".xmp", kXMP_XMLFile},
  };
  for (const auto& f : kFormats)
    if (ext == f.ext) return f.format;
  return kXMP_UnknownFile;
}

std::int64_t StringToInt64(std::string_view text) {
  std::istringstream in{std::string(text)};
  long long value = 0;
  // A number too large for the type also fails here and gives 0, not the limit the stream stores
  // in value. Text after the digits is ignored, so "12abc" gives 12.
  if (!(in >> value)) return 0;
  return value;
}

std::string Int64ToString(std::int64_t value) {
  std::ostringstream out;
  // Makes a failed write throw instead of returning incomplete text.
  out.exceptions(std::ios::badbit | std::ios::failbit);
  out << value;
  return out.str();
}

std::u16string LongToString(std::uint32_t value) { return yulcore::ToUTF16(std::to_string(value)); }

std::u16string UnsignedToUTF16(std::uint32_t value) {
  // The largest value, 4294967295, needs ten digits and a terminator, so 16 bytes are enough.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%u", value);
  return yulcore::ToUTF16(buffer);
}

std::u16string IntToUTF16(std::int32_t value) {
  // The longest text, "-2147483648", takes eleven characters and a terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%i", value);
  return yulcore::ToUTF16(buffer);
}

bool StripSuffix(std::u16string& text, std::u16string_view suffix) {
  // rfind finds an empty suffix at the end of the text, so without this test the last unit would
  // be cut off.
  if (suffix.empty()) return false;
  const std::size_t at = text.rfind(suffix);
  // With a match at 2 or later at least one unit remains after the cut. For "clip_01" and "01" the
  // match is at 5, and resizing to 4 leaves "clip".
  if (at == std::u16string::npos || at < 2) return false;
  text.resize(at - 1);
  return true;
}

}  // namespace kelvra::ui
