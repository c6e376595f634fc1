/*
 * Turns the XMP metadata of a file, or of a packet in memory, into display text for browser
 * columns. One table describes the columns, and a row's position in it doubles as its bit in the
 * field mask, so a caller maps field names to a mask once and can reuse it. Metadata is loaded
 * first and held; each read then walks the masked rows, picks a rule by row number and formats the
 * value. A source without metadata gives a row with no entries, while a missing or refused
 * property gives a blank entry.
 */
#include "browsefeed/XmpColumns.h"

#include <cstdio>
#include <limits>
#include <sstream>

#include "KWBFoundation/LanguageString.h"
#include "KWBFoundation/StringUtils.h"
#include "browsefeed/Provider.h"
#include "xmp/XMP.h"
#include "xmp/XMPCardHandlers.h"
#include "yulcore/Locale.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TimeDisplay.h"

namespace QBF {

// Adjacent string literals are pasted together at compile time, so key and label have to be
// literals, not variables. The "relation" row, for example, gets the label key
// "$$$/Corvane/Provider/XMPFilesMetadata/Column/Relations=Relations"; the field name and the key
// may differ, as they do there.
#define QBF_COL(name, key, label, schema) \
  { name, "$$$/Corvane/Provider/XMPFilesMetadata/Column/" key "=" label, schema }
#define DC kXMP_NS_DC
#define XMPB kXMP_NS_XMP
#define DM kXMP_NS_DM
// Row order is part of the contract: the Row numbers below and the bits of XmpFieldMask are
// positions in this table, so a row put in the middle shifts all the later ones. kXmpColumnCount
// has to match the number of rows, since a larger count would leave rows with null strings at the
// end, and the loops here read those strings.
const XmpColumn XmpColumnTable[kXmpColumnCount] = {
    QBF_COL("Name", "Name", "Name", ""),
    QBF_COL("Path", "FilePath", "File Path", ""),
    QBF_COL("ExtraPath", "ExtraPath", "Additional File Path", ""),
    QBF_COL("creator", "Creator", "Creator", DC),
    QBF_COL("identifier", "Identifier", "Identifier", DC),
    QBF_COL("description", "Description", "Description", DC),
    QBF_COL("relation", "Relations", "Relations", DC),
    QBF_COL("CreateDate", "CreationDate", "Date Created", XMPB),
    QBF_COL("CreatorTool", "CreateTool", "Creation Tool", XMPB),
    QBF_COL("Label", "Label", "Label", XMPB),
    QBF_COL("MetadataDate", "MetadataDate", "Metadata Date", XMPB),
    QBF_COL("ModifyDate", "ModifyDate", "Date Modified", XMPB),
    QBF_COL("Nickname", "Nickname", "Nickname", XMPB),
    QBF_COL("Rating", "Rating", "Rating", XMPB),
    QBF_COL("projectRef", "projectRef", "Project Reference", DM),
    QBF_COL("videoFrameRate", "videoFrameRate", "Frame Rate", DM),
    QBF_COL("videoFrameSize", "videoFrameSize", "Frame Size", DM),
    QBF_COL("videoPixelDepth", "videoPixelDepth", "Pixel Depth", DM),
    QBF_COL("videoPixelAspectRatio", "videoPixelAspectRatio", "Pixel Aspect Ratio", DM),
    QBF_COL("videoColorSpace", "videoColorSpace", "Color Space", DM),
    QBF_COL("videoAlphaMode", "videoAlphaMode", "Alpha Mode", DM),
    QBF_COL("videoAlphaUnityIsTransparent", "videoAlphaUnityIsTransparent", "Alpha Unity Is Transparent", DM),
    QBF_COL("videoCompressor", "videoCompressor", "Video Compressor", DM),
    QBF_COL("videoFieldOrder", "videoFieldOrder", "Video Field Order", DM),
    QBF_COL("pullDown", "pullDown", "Pulldown", DM),
    QBF_COL("audioSampleRate", "audioSampleRate", "Audio Sample Rate", DM),
    QBF_COL("audioSampleType", "audioSampleType", "Audio Sample Type", DM),
    QBF_COL("audioChannelType", "audioChannelType", "Audio Channel Type", DM),
    QBF_COL("audioCompressor", "audioCompressor", "Audio Compressor", DM),
    QBF_COL("speakerPlacement", "speakerPlacement", "Speaker Placement", DM),
    QBF_COL("fileDataRate", "fileDataRate", "File Data Rate", DM),
    QBF_COL("startTimecode", "startTimeCode", "Start Timecode", DM),
    QBF_COL("duration", "duration", "Duration", DM),
    QBF_COL("good", "good", "Good", DM),
    QBF_COL("scene", "scene", "Scene", DM),
    QBF_COL("shotName", "shotName", "Shot Name", DM),
    QBF_COL("shotNumber", "shotNumber", "Shot Number", DM),
    QBF_COL("takeNumber", "takeNumber", "Take Number", DM),
    QBF_COL("shotLocation", "shotLocation", "Shot Location", DM),
    QBF_COL("shotDay", "shotDay", "Day of Shoot", DM),
    QBF_COL("shotDate", "shotDate", "Shot Date", DM),
    QBF_COL("camera", "camera", "Camera", DM),
    QBF_COL("cameraModel", "cameraModel", "Camera Model", DM),
    QBF_COL("cameraMove", "cameraMove", "Camera Move", DM),
    QBF_COL("comment", "comment", "Comment", DM),
    QBF_COL("logComment", "logComment", "Log Comment", DM),
    QBF_COL("videoModDate", "videoModDate", "Video Modification Date", DM),
    QBF_COL("audioModDate", "audioModDate", "Audio Modification Date", DM),
    QBF_COL("metadataModDate", "metadataModDate", "Metadata Modification Date", DM),
    QBF_COL("artist", "artist", "Artist", DM),
    QBF_COL("album", "album", "Album", DM),
    QBF_COL("trackNumber", "trackNumber", "Track Number", DM),
    QBF_COL("genre", "genre", "Genre", DM),
    QBF_COL("copyright", "copyright", "Copyright", DM),
    QBF_COL("releaseDate", "releaseDate", "Release Date", DM),
    QBF_COL("composer", "composer", "Composer", DM),
    QBF_COL("engineer", "engineer", "Engineer", DM),
    QBF_COL("tempo", "tempo", "Tempo", DM),
    QBF_COL("instrument", "instrument", "Instrument", DM),
    QBF_COL("introTime", "introTime", "Intro Time", DM),
    QBF_COL("outCue", "outCue", "Out Cue", DM),
    QBF_COL("relativeTimestamp", "relativeTimestamp", "Relative Timestamp", DM),
    QBF_COL("loop", "loop", "Loop", DM),
    QBF_COL("numberOfBeats", "numberOfBeats", "Number of Beats", DM),
    QBF_COL("frameCount", "frameCount", "Frame Count", ""),
    QBF_COL("SerialNumber", "serialNumber", "Serial Number", kXMP_NS_EXIF_Aux),
    QBF_COL("Make", "make", "Make", kXMP_NS_TIFF),
    QBF_COL("Model", "model", "Model", kXMP_NS_TIFF),
    QBF_COL("GPSAltitude", "altitude", "Altitude", kXMP_NS_EXIF),
    QBF_COL("GPSAltitudeRef", "altitudeRef", "Altitude Ref.", kXMP_NS_EXIF),
    QBF_COL("GPSLatitude", "latitude", "Latitude", kXMP_NS_EXIF),
    QBF_COL("GPSLongitude", "longitude", "Longitude", kXMP_NS_EXIF),
};
#undef QBF_COL
#undef DC
#undef XMPB
#undef DM

namespace {

// Positions in XmpColumnTable, counted from 0, of the rows that need a rule of their own: 32 is
// "duration" and 68 is "GPSAltitude". Rows not named here are read as plain properties. Adding a
// table row before one of these means raising its number and those after it, or the rule is
// applied to the wrong column.
enum Row {
  kName = 0,
  kPath = 1,
  kExtraPath = 2,
  kCreator = 3,
  kDescription = 5,
  kRelation = 6,
  kProjectRef = 14,
  kFrameSize = 16,
  kPixelAspect = 18,
  kAlphaUnity = 21,
  kDataRate = 30,
  kStartTimecode = 31,
  kDuration = 32,
  kGood = 33,
  kLoop = 62,
  kFrameCount = 64,
  kAltitude = 68,
};

// Looks up a "$$$/..." key in the current language and hands it back as a std::string, ready to be
// joined to values.
std::string Localized(const char* key) { return KWB::MakeStdString(KWB::GetLanguageString(key)); }

// The UI language as an XMP language tag ("en-US").
std::string UiLanguage() {
  std::string name = yulcore::Locale::GetName();
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

// Reads the number at the start of the text and ignores what follows, so "12abc" gives 12. Text
// that does not start with a number gives 0, and so does one too large for T, because the stream
// then reports failure.
template <class T>
T ReadNumber(const std::string& text) {
  std::istringstream in(text);
  T value{};
  if (!(in >> value)) return T{};
  return value;
}

// Works out a rational such as "4312/100" as "43.1200", with four decimals. Text without a slash
// is passed through, and so is a rational with a zero or unreadable part: "0/100" stays "0/100",
// and nothing is divided by zero.
std::string Decimal(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (text.empty() || slash == std::string::npos) return text;
  const float numerator = ReadNumber<float>(text.substr(0, slash));
  const float denominator = ReadNumber<float>(text.substr(slash + 1));
  if (numerator == 0 || denominator == 0) return text;
  // The largest float has 39 digits before the point, so with a sign, the point, four decimals and
  // the terminator the text still fits in 64 characters.
  char out[64];
  std::snprintf(out, sizeof out, "%.*f", 4, static_cast<double>(numerator / denominator));
  return out;
}

// Matches the exact XMP spellings "True" and "False"; other text, an absent property included,
// shows as blank instead of as No.
std::string YesNo(const std::string& text) {
  if (text == "True") return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/Yes=Yes");
  if (text == "False") return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/No=No");
  return {};
}

std::string ProjectType(const std::string& type) {
  if (type == "movie") return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/movietype=Movie");
  if (type == "still") return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/stilltype=Still");
  if (type == "audio") return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/audiotype=Audio");
  if (type == "custom") return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/customtype=Custom");
  return Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/unknowntype=Unknown");
}

// Accepts both "10:11" and "10/11" by turning the first colon into a slash before parsing. Text
// that is not two integers, or whose second number is 0, comes back as text, with that slash in
// place: "10:0" gives "10/0".
std::string PixelAspect(std::string text) {
  const std::size_t colon = text.find(':');
  if (colon != std::string::npos) text[colon] = '/';
  int first = 0, second = 0;
  if (std::sscanf(text.c_str(), "%d/%d", &first, &second) == 2 && second != 0)
    return KWB::MakeStdString(yulmediatypes::PixelAspectRatio{first, second}.GetDisplayString());
  return text;
}

// The property's path: its name behind its schema's prefix.
std::string Qualified(const char* schema, const char* name) {
  std::string prefix;
  SXMPMeta::GetNamespacePrefix(schema, &prefix);
  // Adds the colon only when the prefix lacks one, so both forms of prefix lead to a path like
  // "xmpDM:scene".
  if (!prefix.empty() && prefix.back() != ':') prefix += ':';
  return prefix + name;
}

// The property path of each row, worked out once: a registered namespace
// keeps its prefix for good.
const std::string& QualifiedName(int row) {
  // A function-local static is built by the first caller, and the language makes other threads
  // wait for it. The strings are never changed afterwards, so ReadRule can hold a c_str() from
  // here for as long as it likes.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    all.reserve(kXmpColumnCount);
    for (const XmpColumn& column : XmpColumnTable) all.push_back(Qualified(column.schema, column.fieldName));
    return all;
  }();
  return names[static_cast<std::size_t>(row)];
}

// Gives the display text of one row. The results of most toolkit calls are ignored on purpose: the
// strings start empty, so a property that is not there simply stays blank. Exceptions are not
// caught here but in ReadXmpFields, where a failure costs one column and not the whole row.
std::string ReadRule(const SXMPMeta& meta, int row) {
  const char* schema = XmpColumnTable[row].schema;
  const char* name = QualifiedName(row).c_str();
  std::string value;
  switch (row) {
    case kCreator:
      // XMP arrays count from 1, so this takes the first creator; further ones are not shown.
      meta.GetArrayItem(schema, name, 1, &value, nullptr);
      return value;
    case kDescription:
      meta.GetLocalizedText(schema, name, "", UiLanguage().c_str(), nullptr, &value, nullptr);
      return value;
    case kRelation: {
      std::string joined;
      // Starts at 1 and stops at the first index the toolkit does not find, which is the end of
      // the array. Items "a", "b" and "c" become "a;b;c".
      for (int i = 1; meta.GetArrayItem(schema, name, i, &value, nullptr); ++i) {
        if (!joined.empty()) joined += ";";
        joined += value;
      }
      return joined;
    }
    case kProjectRef: {
      std::string type, path, text;
      meta.GetStructField(schema, name, kXMP_NS_DM, "type", &type, nullptr);
      meta.GetStructField(schema, name, kXMP_NS_DM, "path", &path, nullptr);
      // Either half may be missing. With both, the English text reads "Project path: /x/cut.prj
      // Project type: Movie"; the blank that ends the path half keeps the two apart.
      if (!path.empty())
        text += Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/ProjectPath=Project path: ") + path + " ";
      if (!type.empty())
        text += Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/ProjectType=Project type: ") +
                ProjectType(type);
      return text;
    }
    case kFrameSize: {
      std::string w, h, unit;
      // Needs all three parts, so a size without its unit shows as blank and not as a half-filled
      // "1920 x ". A complete one reads like "1920 x 1080 pixel".
      if (meta.GetStructField(schema, name, kXMP_NS_XMP_Dimensions, "w", &w, nullptr) &&
          meta.GetStructField(schema, name, kXMP_NS_XMP_Dimensions, "h", &h, nullptr) &&
          meta.GetStructField(schema, name, kXMP_NS_XMP_Dimensions, "unit", &unit, nullptr))
        return w + " x " + h + " " + unit;
      return {};
    }
    case kPixelAspect:
      meta.GetProperty(schema, name, &value, nullptr);
      return PixelAspect(value);
    case kAlphaUnity:
    case kGood:
    case kLoop:
      meta.GetProperty(schema, name, &value, nullptr);
      return YesNo(value);
    case kAltitude:
      meta.GetProperty(schema, name, &value, nullptr);
      return Decimal(value);
    case kDataRate: {
      meta.GetProperty(schema, name, &value, nullptr);
      const std::string decimal = Decimal(value);
      // The unit goes only behind a value, so a file without a data rate does not show a lone
      // "MB/sec". A rate of "36/10" reads "3.6000MB/sec" in English.
      return decimal.empty()
                 ? decimal
                 : decimal + Localized("$$$/Corvane/Provider/XMPFilesMetadata/UI/MBPerSec=MB/sec");
    }
    case kStartTimecode:
      meta.GetStructField(schema, name, kXMP_NS_DM, "timeValue", &value, nullptr);
      return value;
    case kDuration:
    case kFrameCount: {
      std::string frames, scale;
      // Both columns come from the one duration structure, named outright because the frame count
      // row has no schema to build a path from.
      meta.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", &frames, nullptr);
      meta.GetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "scale", &scale, nullptr);
      // Joins the raw count and scale for SplitFrameCount to take apart again. Without a duration
      // only the separator is left, which SplitFrameCount turns down.
      if (row == kFrameCount) return frames + kFrameCountSeparator + scale;
      return FormatXmpDuration(ReadNumber<std::int64_t>(frames), scale);
    }
    default:
      meta.GetProperty(schema, name, &value, nullptr);
      return value;
  }
}

// Fills one entry for each masked row, except the two path columns, which are skipped because they
// are not read from metadata. A rule that throws leaves value empty, and the entry is still added
// as blank; only an unreadable title leaves its entry out.
ContentRow ReadXmpFields(const SXMPMeta& meta, const XmpFieldMask& mask) {
  ContentRow row;
  for (int i = 0; i < kXmpColumnCount; ++i) {
    if (!mask.test(i) || i == kPath || i == kExtraPath) continue;
    if (i == kName) {
      try {
        std::string title;
        meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "", UiLanguage().c_str(), nullptr, &title, nullptr);
        row.emplace(kNameField, title);
      } catch (...) {
        // An unreadable title leaves the name to the provider.
      }
      continue;
    }
    std::string value;
    try {
      value = ReadRule(meta, i);
    } catch (...) {
      // A property the toolkit refuses reads as absent.
    }
    row.emplace(XmpColumnTable[i].fieldName, std::move(value));
  }
  return row;
}

}  // namespace

std::set<std::string> GetXmpFieldList() {
  std::set<std::string> names;
  for (const XmpColumn& column : XmpColumnTable) names.insert(column.fieldName);
  return names;
}

// Stores the raw label key, not translated text. Fields that are not XMP columns are passed over,
// so labels already in the map under other names stay as they are.
void AddXmpFieldLabels(const std::vector<std::string>& fields, std::map<std::string, std::string>& labels) {
  for (const std::string& field : fields)
    for (const XmpColumn& column : XmpColumnTable)
      if (field == column.fieldName) labels[field] = column.labelKey;
}

// Sets bit i when the name of table row i is asked for. Names the table does not know are dropped
// silently, so a caller can pass a set that mixes in other fields.
XmpFieldMask MakeXmpFieldMask(const std::set<std::string>& fields) {
  XmpFieldMask mask;
  for (int i = 0; i < kXmpColumnCount; ++i)
    if (fields.count(XmpColumnTable[i].fieldName) != 0) mask.set(i);
  return mask;
}

namespace {

// The file's metadata; false when it gives none.
bool ReadMeta(const std::string& path, SXMPMeta& meta) {
  // A card clip's metadata comes straight from its XML, read once.
  if (const xmp::CardClipKind card = xmp::CardClipKindOfPath(path); card != xmp::CardClipKind::kNone) {
    try {
      return xmp::MakeCardClipMeta(path, card, meta);
    } catch (...) {
      return false;
    }
  }
  try {
    // The inner try lets CloseFile run whether or not GetXMP throws. An exception from opening or
    // closing ends in the outer handler and counts as no metadata.
    SXMPFiles file;
    if (!file.OpenFile(path.c_str(), kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler))
      return false;
    bool found = false;
    try {
      found = file.GetXMP(&meta);
    } catch (...) {
      // Read on with the cleared object: every asked-for field is blank.
      found = true;
      meta.Erase();
    }
    file.CloseFile();
    return found;
  } catch (...) {
    return false;
  }
}

}  // namespace

// Defined here so that the toolkit's types stay out of the class's own declaration.
struct XmpFieldSource::Meta {
  SXMPMeta meta;
};

// After construction a null meta_ means the file gave no metadata; Read relies on this instead of
// a separate flag.
XmpFieldSource::XmpFieldSource(const std::string& path) : meta_(std::make_unique<Meta>()) {
  if (!ReadMeta(path, meta_->meta)) meta_.reset();
}
// The destructor and the moves are defaulted here, after Meta is complete, because unique_ptr has
// to see the whole type to delete it. A moved-from source holds null and reads as one without
// metadata.
XmpFieldSource::~XmpFieldSource() = default;
XmpFieldSource::XmpFieldSource(XmpFieldSource&&) noexcept = default;
XmpFieldSource& XmpFieldSource::operator=(XmpFieldSource&&) noexcept = default;

ContentRow XmpFieldSource::Read(const XmpFieldMask& mask) const {
  return meta_ ? ReadXmpFields(meta_->meta, mask) : ContentRow{};
}

ContentRow ReadXmpFieldsFromFile(const std::string& path, const XmpFieldMask& mask) {
  return XmpFieldSource(path).Read(mask);
}

ContentRow ReadXmpFieldsFromPacket(const std::string& packet, const XmpFieldMask& mask) {
  // No packet is no metadata, not a packet of blank properties.
  if (packet.empty()) return {};
  SXMPMeta meta;
  try {
    meta.ParseFromBuffer(packet.data(), static_cast<XMP_StringLen>(packet.size()));
  } catch (...) {
    return {};
  }
  return ReadXmpFields(meta, mask);
}

// Turns a frame count and a scale, the length of one frame in seconds, into timecode: 250 frames
// at "1/25" make ten seconds. The result is blank when the count is out of range or the scale is
// not in the table.
std::string FormatXmpDuration(std::int64_t frames, const std::string& scale) {
  using namespace yulmediatypes;
  struct Scale {
    const char* text;
    FrameRate rate;
    std::int32_t display;
  };
  // Scales are compared as text, not by value, so "2/50" is not taken for "1/25". That is why
  // 29.97 and 59.94 frames a second have two rows each, one for either spelling.
  static const Scale kScales[] = {
      {"1/24", kFrameRate_Film24, 100},           {"1/25", kFrameRate_VideoPAL, 101},
      {"1001/24000", kFrameRate_23976, 110},      {"1001/30000", kFrameRate_VideoNTSC, 103},
      {"100/2997", kFrameRate_VideoNTSC, 103},    {"1/30", kFrameRate_Video30, 104},
      {"1/50", kFrameRate_VideoPAL_HD, 105},      {"1001/60000", kFrameRate_VideoNTSC_HD, 107},
      {"100/5994", kFrameRate_VideoNTSC_HD, 107}, {"1/60", kFrameRate_Video60, 108},
  };
  // Counts come from files: anything outside 0 to 2^31 is no duration, and
  // neither is one whose ticks do not fit in 64 bits.
  constexpr std::int64_t kMaxFrames = std::int64_t{1} << 31;
  if (frames < 0 || frames > kMaxFrames) return {};
  for (const Scale& s : kScales) {
    if (scale != s.text) continue;
    TickTime time = 0;
    // The builtin reports overflow instead of wrapping, so a product too big for TickTime gives a
    // blank and not a wrong timecode.
    if (__builtin_mul_overflow(frames, s.rate.GetTicksPerFrame(), &time)) return {};
    return KWB::MakeStdString(TimeToTimecode(time, s.rate, s.display, 0));
  }
  return {};
}

// Undoes the frame count column: a count of 250 and a scale of "1/25" come back as they went in.
// It returns false, with both outputs untouched, when the separator or the scale is missing; a
// count that is no number still succeeds, as 0.
bool SplitFrameCount(const std::string& text, std::int64_t& frames, std::string& scale) {
  const std::size_t at = text.find(kFrameCountSeparator);
  if (at == std::string::npos) return false;
  // The 3 is the length of kFrameCountSeparator and has to change along with it.
  const std::string rest = text.substr(at + 3);
  if (rest.empty()) return false;
  frames = ReadNumber<std::int64_t>(text.substr(0, at));
  scale = rest;
  return true;
}

}  // namespace QBF
