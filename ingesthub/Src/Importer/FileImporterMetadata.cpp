// The file importer's XMP: read at open, the values derived from it, the
// translations of the streams' and the logging's values into it, and the
// write-back into the media file.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>

#include "AudioImporterStream.h"
#include "FileImporter.h"
#include "Hookwell/Conversions.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/Timecode.h"
#include "KWBMessaging/Station.h"
#include "MetadataWrites.h"
#include "Sprigwell/SDKString.h"
#include "Stackroot/Backend.h"
#include "Stackroot/MediaMessages.h"
#include "VideoImporterStream.h"
#include "xmp/XMP.h"
#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"

namespace QV {
namespace {

// Callers tell results apart by sign. kFailed and kMissing are negative as 32-bit values, while
// kNothingToDo is positive and so passes tests such as result >= 0.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kMissing = static_cast<std::int32_t>(0xA00F0003u);
constexpr std::int32_t kNothingToDo = 0x20070000;
constexpr char kFileBusy[] =
    "$$$/Corebay/Velmire/Importer/FileBusy=The file is busy, and couldn't be updated.";

// Used in two ways: handed to the queued write along with the packet, and called directly by
// WriteXMPBack when queueing itself fails. Results of zero or above leave the error string alone.
void ReportBusy(std::int32_t result) {
  if (result < 0) QV::SDKErrors::SetSDKErrorString(yulcore::config::Localize(kFileBusy));
}

std::string Property(const SXMPMeta& xmp, const char* ns, const char* name) {
  std::string value;
  xmp.GetProperty(ns, name, &value, nullptr);
  return value;
}

// Reads the leading number and ignores what follows it, so "30 fps" gives 30. Text that does not
// start with a number, or whose number overflows 32 bits, gives 0, which the callers here treat as
// no usable value.
std::int32_t ParseInt32(const std::string& text) {
  std::istringstream in(text);
  std::int32_t value = 0;
  if (!(in >> value)) return 0;
  return value;
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// Sets `value` at the property when it differs from what the packet holds;
// true when it did.
bool Update(SXMPMeta& xmp, const char* name, const std::string& value) {
  std::string now;
  if (xmp.GetProperty(kXMP_NS_DM, name, &now, nullptr) && now == value) return false;
  xmp.SetProperty(kXMP_NS_DM, name, value.c_str());
  return true;
}
// The same rule as Update for a field inside a structure, such as timeValue in
// xmpDM:startTimecode. Writing only on a difference is what lets SetLoggingInfo skip the
// write-back when nothing is new.
bool UpdateField(SXMPMeta& xmp, const char* structure, const char* field, const std::string& value) {
  std::string now;
  if (xmp.GetStructField(kXMP_NS_DM, structure, kXMP_NS_DM, field, &now, nullptr) && now == value)
    return false;
  xmp.SetStructField(kXMP_NS_DM, structure, kXMP_NS_DM, field, value.c_str());
  return true;
}
// A stream's value: written only when there is one, it differs, and either
// the caller forces it or the packet has none.
bool UpdateFromStream(SXMPMeta& xmp, const char* name, const std::string& value, bool force) {
  if (value.empty()) return false;
  std::string now;
  const bool present = xmp.GetProperty(kXMP_NS_DM, name, &now, nullptr);
  // With "Upper" in the packet and "Lower" from the stream, the packet's value stays unless force
  // is set. An equal value is no change in either case, and a missing property is filled without
  // force.
  if (present && (now == value || !force)) return false;
  xmp.SetProperty(kXMP_NS_DM, name, value.c_str());
  return true;
}

// Gives the same words that LoadXMPAtOpen turns back into 0, 1 and 2. Another number gives an
// empty text, which UpdateFromStream skips, so an unknown order does not overwrite what the packet
// says.
std::string FieldOrderText(std::uint32_t field) {
  switch (field) {
    case 0:
      return "Progressive";
    case 1:
      return "Upper";
    case 2:
      return "Lower";
    default:
      return {};
  }
}

// Kinds 0 and 3 both read "none", which is a value and gets written. A kind outside the list gives
// an empty text and leaves the property as it was.
std::string AlphaText(std::uint32_t alpha) {
  switch (alpha) {
    case 1:
      return "straight";
    case 2:
      return "pre-multiplied";
    case 0:
    case 3:
      return "none";
    default:
      return {};
  }
}

std::string PulldownText(std::uint32_t phase) {
  static const char* const kPhases[] = {"WSSWW", "SSWWW", "SWWWS", "WWWSS", "WWSSW",
                                        "WWWSW", "WWSWW", "WSWWW", "SWWWW", "WWWWS"};
  // Phases count from one: 1 gives "WSSWW" and 10 gives "WWWWS". The range test guards the table,
  // and a negative cadence, made unsigned by the caller, lands above 10 and reads "Unknown".
  return phase >= 1 && phase <= 10 ? kPhases[phase - 1] : "Unknown";
}

// Several codes share one text, so the code cannot be recovered from the packet. The default is
// "Other" and not an empty text, so an unlisted type is still offered to the packet.
std::string SampleTypeText(std::uint32_t type) {
  switch (type) {
    case 1:
    case 2:
      return "8Int";
    case 3:
    case 11:
      return "16Int";
    case 4:
    case 12:
      return "24Int";
    case 5:
    case 13:
      return "32Int";
    case 6:
    case 14:
      return "32Float";
    case 7:
      return "Compressed";
    case 8:
      return "Packed";
    default:
      return "Other";
  }
}

std::uint32_t ChannelCount(std::uint32_t layout) {
  static const std::uint32_t kCounts[] = {1, 2, 6, 16};
  // The layout is an index and not a count: layout 2 means 6 channels and layout 3 means 16. From
  // 4 on the answer is 0, which keeps the lookup inside the table.
  return layout < 4 ? kCounts[layout] : 0;
}

// The path's UTF-16 units as little-endian bytes.
std::string PathBytes(const std::u16string& path) {
  // The low byte goes first whatever the machine's own order, so a path hashes alike everywhere:
  // the letter A, 0x0041, becomes 41 00.
  std::string bytes;
  bytes.reserve(path.size() * 2);
  for (char16_t unit : path) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

void Mix(KWB::HashValue& value, const std::string& bytes) {
  value.AddByteCount(static_cast<std::uint32_t>(bytes.size()));
  KWB::MixHash::MixInData(value, bytes.data(), bytes.size());
}

// The ids a packet gives: the document id's hash and the hash of the
// "/content" part's last change (the document id when the content never
// changed). False when it has no document id, or its content changed after
// the packet without a record of it.
bool IDsFromXMP(SXMPMeta& xmp, yulcore::utility::Guid* documentID, yulcore::utility::Guid* contentStateID) {
  try {
    const std::string document = Property(xmp, kXMP_NS_XMP_MM, "xmpMM:DocumentID");
    // Leaving here touches neither output, and the dirty case below clears only the document id.
    // Both callers answer false by running HashDocumentAndContentIDs, which overwrites the pair,
    // so a half-filled result does not get out.
    if (document.empty()) return false;
    *documentID = FileImporter::GuidFromText(document);
    SXMPDocOps doc;
    doc.OpenXMP(&xmp, "");
    std::string change;
    // A recorded change to the "/content" part settles the state id even when the document is
    // dirty, since IsDirty is asked only after this test fails.
    if (doc.GetPartChangeID("/content", &change) && !change.empty()) {
      *contentStateID = FileImporter::GuidFromText(change);
      return true;
    }
    if (doc.IsDirty()) {
      *documentID = {};
      return false;
    }
    *contentStateID = *documentID;
    return true;
  } catch (...) {
    *documentID = {};
    *contentStateID = {};
    return false;
  }
}

}  // namespace

yulcore::utility::Guid FileImporter::GuidFromText(const std::string& text) {
  // Equal text gives equal ids, which is what makes them comparable between files. Empty text
  // gives a default Guid and not the hash of nothing.
  if (text.empty()) return {};
  return yulcore::utility::Guid(KWB::HashValue(text.c_str()).AsGuid());
}

void FileImporter::HashDocumentAndContentIDs(const std::u16string& path, yulcore::utility::Guid* documentID,
                                             yulcore::utility::Guid* contentStateID) {
  // The document id depends on the path alone and so survives edits, while the content state id
  // also takes in the modification time and moves with each change of it. Renaming the file
  // changes both. The differing lead-in texts keep the two hashes apart, and changing either text
  // would change the ids of files already known by them.
  const std::string units = PathBytes(path);
  KWB::HashValue document;
  Mix(document, "This is a hash for XMP document ID.");
  Mix(document, units);
  *documentID = yulcore::utility::Guid(document.AsGuid());
  const auto modified = static_cast<std::uint64_t>(KWB::File::GetLastModificationTime(path));
  std::string time(8, '\0');
  // Spells the time out low byte first, for the same reason as PathBytes: 0x0102 becomes 02 01
  // followed by six zero bytes.
  for (int i = 0; i < 8; ++i) time[i] = static_cast<char>(modified >> (8 * i));
  KWB::HashValue content;
  Mix(content, "This is a hash for XMP content state ID.");
  Mix(content, time);
  Mix(content, units);
  *contentStateID = yulcore::utility::Guid(content.AsGuid());
}

std::int32_t FileImporter::GetDocumentIDAndContentStateFromPath(const std::u16string& path, bool allowWrite,
                                                                yulcore::utility::Guid* documentID,
                                                                yulcore::utility::Guid* contentStateID) {
  // Every road hashes the normalised path, so that the importer and this
  // lookup give one file one pair of ids.
  const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(path);
  // A missing file is answered before either output is touched. Past this point the lookup ends in
  // 0, because the path's hash covers each way the packet can fail.
  if (::access(yulcore::ToUTF8(normalized).c_str(), F_OK) != 0) return kMissing;
  YW::BinaryData packet;
  bool canWrite = false, stale = false;
  // A stale packet is passed over even when it read well, as GetDocumentAndContentIDs also does.
  // The two have to agree on this, or one file would get different ids from the two lookups.
  if (ingesthub::ReadMetadataFromPath(normalized, allowWrite, packet, canWrite, stale) >= 0 && !stale) {
    try {
      SXMPMeta xmp;
      // An empty packet leaves xmp without a document id, so IDsFromXMP answers false and the hash
      // below is used.
      if (packet.Size() != 0)
        xmp.ParseFromBuffer(reinterpret_cast<const char*>(packet.Data()),
                            static_cast<XMP_StringLen>(packet.Size()));
      if (IDsFromXMP(xmp, documentID, contentStateID)) return 0;
    } catch (...) {
      // The path's hash stands in.
    }
  }
  HashDocumentAndContentIDs(normalized, documentID, contentStateID);
  return 0;
}

void FileImporter::GetDocumentAndContentIDs(bool useXMP) {
  KWB::CriticalSection::Lock hold(recordLock_);
  // The packet's ids count only when the caller asks for them, a packet is held and it is not
  // stale. The order of the tests matters, because xmp_ has to be checked before it is
  // dereferenced.
  if (!xmpStale_ && useXMP && xmp_ && IDsFromXMP(*xmp_, &documentID_, &contentStateID_)) return;
  HashDocumentAndContentIDs(KWB::PathUtils::ToNormalizedPath(Path()), &documentID_, &contentStateID_);
}

void FileImporter::LoadXMPAtOpen() {
  // Writing is allowed unless a policy says otherwise, so having no backend or no policy leaves
  // this true.
  bool allowWrite = true;
  if (const auto backend = JQ::GetBackend()) {
    if (const auto policy = backend->GetMetadataPolicy()) allowWrite = policy->AllowWriteMetadata();
  }
  YW::BinaryData packet;
  bool canWrite = false, stale = false;
  const std::u16string normalized = KWB::PathUtils::ToNormalizedPath(Path());
  const std::int32_t read = ingesthub::ReadMetadataFromPath(normalized, allowWrite, packet, canWrite, stale);
  bool useXMP = false;
  if (read >= 0) {
    try {
      // The packet is parsed and its values are worked out in locals, without recordLock_. A parse
      // that throws therefore leaves the members untouched, and other threads do not see a new
      // packet beside old derived values.
      auto xmp = std::make_unique<SXMPMeta>();
      if (packet.Size() != 0)
        xmp->ParseFromBuffer(reinterpret_cast<const char*>(packet.Data()),
                             static_cast<XMP_StringLen>(packet.Size()));
      yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Unknown;
      const std::string ratio = Property(*xmp, kXMP_NS_DM, "xmpDM:videoPixelAspectRatio");
      const std::size_t slash = ratio.find('/');
      // Accepts one slash with text on both sides. "10/11" has its slash at 2 and splits into 10
      // and 11, while "/11", "10/" and "1/2/3" leave the aspect unknown.
      if (!ratio.empty() && slash != std::string::npos && ratio.find('/', slash + 1) == std::string::npos &&
          slash > 0 && slash + 1 < ratio.size()) {
        const std::int32_t numerator = ParseInt32(ratio.substr(0, slash));
        const std::int32_t denominator = ParseInt32(ratio.substr(slash + 1));
        // A ratio with a term of zero or below is no shape (the picture's
        // size would be divided by it).
        if (numerator > 0 && denominator > 0) aspect = {numerator, denominator};
      }
      // 3 means the packet names no order known here. It is kept for a missing property and for a
      // text that matches none of the words below.
      std::int32_t field = 3;
      const std::u16string order = yulcore::ToUTF16(Property(*xmp, kXMP_NS_DM, "xmpDM:videoFieldOrder"));
      if (!order.empty()) {
        using yulcore::config::Localize;
        // Both spellings are accepted: the fixed word that FieldOrderText writes and the label in
        // the current language.
        if (order == u"Lower" || order == Localize("$$$/Corebay/Velmire/Importer/LowerField=Lower Field"))
          field = 2;
        else if (order == u"Upper" ||
                 order == Localize("$$$/Corebay/Velmire/Importer/UpperField=Upper Field"))
          field = 1;
        else if (order == u"Progressive" ||
                 order == Localize("$$$/Corebay/Velmire/Importer/Progressive=Progressive"))
          field = 0;
      }
      bool noAlpha = false;
      xmp->GetProperty_Bool(kXMP_NS_DM, "xmpDM:previewRenderOriginalHadNoAlpha", &noAlpha, nullptr);
      // From here on the members change together under the lock, and useXMP is set last, once they
      // all hold the new packet's values.
      KWB::CriticalSection::Lock hold(recordLock_);
      xmp_ = std::move(xmp);
      xmpStale_ = stale;
      xmpWritable_ = canWrite;
      fieldOrder_ = field;
      xmpAspect_ = aspect;
      hadNoAlpha_ = noAlpha;
      useXMP = true;
    } catch (...) {
      // A packet that does not parse leaves what the open had.
    }
  }
  // Runs after a failed read too. useXMP is then false, so the ids come from the path even if xmp_
  // still holds an earlier packet. The lock taken above has been released by now.
  GetDocumentAndContentIDs(useXMP);
}

bool FileImporter::ReadTimeInfoFromXMP() {
  KWB::CriticalSection::Lock hold(recordLock_);
  if (!xmp_) return false;
  SXMPMeta& xmp = *xmp_;
  const std::int32_t scale = ParseInt32(Property(xmp, kXMP_NS_DM, "xmpDM:startTimeScale"));
  const std::int32_t sampleSize = ParseInt32(Property(xmp, kXMP_NS_DM, "xmpDM:startTimeSampleSize"));
  // Without both terms there is no frame rate to read timecodes by, and the method leaves before
  // it reaches the tape names and the comment, so those stay as they were too.
  if (scale == 0 || sampleSize == 0) return false;
  const yulmediatypes::FrameRate rate = ConvertTDBToFrameRate(TDB_TimeRecord{0, scale, sampleSize});
  if (rate == yulmediatypes::kFrameRate_Zero) return false;
  bool found = false;
  std::string text;
  if (xmp.GetStructField(kXMP_NS_DM, "xmpDM:startTimecode", kXMP_NS_DM, "timeValue", &text, nullptr)) {
    // A semicolon marks drop-frame text: "00;01;00;02" is drop-frame and "00:01:00:02" is not.
    // Empty text counts as drop-frame. The flag is needed before parsing because it picks the
    // display that StringToTime reads by, and it is kept even when the time proves invalid.
    logging_.dropFrame = text.empty() || text.find(';') != std::string::npos;
    const yulmediatypes::TickTime time =
        KWB::Timecode::StringToTime(text, rate, TimeDisplayForFrameRate(rate, logging_.dropFrame));
    if (time != yulmediatypes::kTime_Invalid) {
      logging_.startTime = time;
      found = true;
    }
  }
  if (xmp.GetStructField(kXMP_NS_DM, "xmpDM:altTimecode", kXMP_NS_DM, "timeValue", &text, nullptr)) {
    // The alternate timecode is read by its own separators and leaves logging_.dropFrame to the
    // start timecode.
    const bool drop = text.empty() || text.find(';') != std::string::npos;
    const yulmediatypes::TickTime time =
        KWB::Timecode::StringToTime(text, rate, TimeDisplayForFrameRate(rate, drop));
    if (time != yulmediatypes::kTime_Invalid) {
      logging_.altTime = time;
      found = true;
      // An alternate time counts as such only beside a valid start time. That may be the one just
      // read or one logging_ held before.
      if (logging_.startTime != yulmediatypes::kTime_Invalid) logging_.hasAltTimecode = true;
    }
  }
  std::string value;
  if (xmp.GetProperty(kXMP_NS_DM, "xmpDM:tapeName", &value, nullptr))
    logging_.tapeName = yulcore::ToUTF16(value);
  if (xmp.GetProperty(kXMP_NS_DM, "xmpDM:altTapeName", &value, nullptr))
    logging_.altTapeName = yulcore::ToUTF16(value);
  if (xmp.GetProperty(kXMP_NS_DM, "xmpDM:logComment", &value, nullptr))
    logging_.logComment = yulcore::ToUTF16(value);
  // Tells only whether a timecode was read. A packet with tape names but no valid time fills the
  // names and still gives false.
  return found;
}

void FileImporter::SetCreateDate(std::int64_t recordDate, yulmediatypes::TickTime timeOfDay) {
  // A time of day of a day: anything else names no moment of it.
  if (timeOfDay < 0 || timeOfDay >= 24 * 3600 * yulmediatypes::kTicksPerSecond) return;
  const auto when = static_cast<std::time_t>(recordDate);
  std::tm local{};
  // Only the calendar day is taken from recordDate. The clock part of the text comes from
  // timeOfDay.
  if (::localtime_r(&when, &local) == nullptr) return;
  char date[32];
  if (std::strftime(date, sizeof date, "%Y-%m-%dT", &local) == 0) return;
  const std::int64_t seconds = timeOfDay / yulmediatypes::kTicksPerSecond;
  // The half second keeps the truncations below from losing a second to rounding. For 3661
  // seconds, 3661.5 / 3600 is about 1.01708 hours, the remainder gives 1.025 minutes and then 1.5
  // seconds, so the text reads 01:01:01. Without it the last step could come out just under 1 and
  // print 00.
  const double hours = (static_cast<double>(seconds) + 0.5) / 3600.0;
  const double minutes = (hours - static_cast<std::int64_t>(hours)) * 60.0;
  const double secs = (minutes - static_cast<std::int64_t>(minutes)) * 60.0;
  char text[64];
  std::snprintf(text, sizeof text, "%s%02d:%02d:%02dZ", date, static_cast<int>(hours),
                static_cast<int>(minutes), static_cast<int>(secs));
  KWB::CriticalSection::Lock hold(recordLock_);
  if (!xmp_) xmp_ = std::make_unique<SXMPMeta>();
  xmp_->SetProperty(kXMP_NS_XMP, "xmp:CreateDate", text);
}

void FileImporter::SetCreateDateFromRecording(std::int32_t fileIndex) {
  if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= files_.size()) return;
  {
    KWB::CriticalSection::Lock hold(recordLock_);
    // A date already in the packet wins over the recording's. The lock ends with this block, so it
    // is not held while the instance is asked for its record time.
    if (xmp_ && xmp_->DoesPropertyExist(kXMP_NS_XMP, "xmp:CreateDate")) return;
  }
  // Starting values, today at midnight, for whatever the call leaves unset. An answer other than
  // zero writes no date at all.
  std::int64_t date = static_cast<std::int64_t>(std::time(nullptr));
  yulmediatypes::TickTime timeOfDay = 0;
  if (files_[static_cast<std::size_t>(fileIndex)]->Instance()->GetRecordTime(&date, &timeOfDay) == 0)
    SetCreateDate(date, timeOfDay);
}

yulcore::utility::Guid FileImporter::GetDocumentID() {
  KWB::CriticalSection::Lock hold(recordLock_);
  return documentID_;
}

yulcore::utility::Guid FileImporter::GetXMPContentStateID() {
  KWB::CriticalSection::Lock hold(recordLock_);
  return contentStateID_;
}

yulmediatypes::PixelAspectRatio FileImporter::GetPixelAspectRatio() {
  KWB::CriticalSection::Lock hold(recordLock_);
  return xmpAspect_;
}

// The codes are those set by LoadXMPAtOpen: 0 progressive, 1 upper, 2 lower, and 3 for a packet
// that names no known order.
std::int32_t FileImporter::GetFieldOrder() {
  KWB::CriticalSection::Lock hold(recordLock_);
  return fieldOrder_;
}

bool FileImporter::HadNoAlpha() {
  KWB::CriticalSection::Lock hold(recordLock_);
  return hadNoAlpha_;
}

bool FileImporter::IsXMPWritable() {
  bool writable = false;
  {
    KWB::CriticalSection::Lock hold(recordLock_);
    writable = xmpWritable_;
  }
  // The flag remembers what the read at open found, while the file's permission is asked anew on
  // each call, so a file made read-only since then gives false.
  return writable && ::access(yulcore::ToUTF8(Path()).c_str(), W_OK) == 0;
}

std::int32_t FileImporter::WriteXMPBack() {
  // A file that takes no packet is no failure: the result is positive and xmp_ keeps its changes
  // in memory.
  if (!IsXMPWritable()) return kNothingToDo;
  // The instance's lock comes before recordLock_, as in the other methods that hold both. A caller
  // must not hold recordLock_ alone when it calls this, or two threads could each wait for the
  // other.
  KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
  std::string packet;
  {
    // The record's lock covers only the serialising. The queue gets the finished text, so later
    // edits to xmp_ do not reach this write.
    KWB::CriticalSection::Lock hold(recordLock_);
    if (!xmp_) return kFailed;
    xmp_->SerializeToBuffer(&packet);
  }
  if (packet.empty()) return kFailed;
  const std::int32_t result = ingesthub::QueueMetadataWrite(KWB::PathUtils::ToNormalizedPath(Path()), packet,
                                                            true, ReportBusy, -1, 0);
  if (result < 0) {
    ReportBusy(result);
  } else {
    KWB::CriticalSection::Lock hold(recordLock_);
    // Cleared as soon as the queue accepts the packet, after which xmp_ may serve as the source of
    // ids again.
    xmpStale_ = false;
  }
  return result;
}

std::int32_t FileImporter::SetLoggingInfo(yulmediatypes::TickTime startTime, yulmediatypes::TickTime altTime,
                                          const std::u16string& tapeName, const std::u16string& altTapeName,
                                          const std::u16string& logComment,
                                          const yulmediatypes::FrameRate& frameRate, bool dropFrame) {
  std::int32_t result = kFailed;
  try {
    bool changed = false;
    {
      // Both locks end with this block, because WriteXMPBack below takes them again in the same
      // order.
      KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
      KWB::CriticalSection::Lock hold(recordLock_);
      if (!xmp_) xmp_ = std::make_unique<SXMPMeta>();
      SXMPMeta& xmp = *xmp_;
      const std::int32_t display = TimeDisplayForFrameRate(frameRate, dropFrame);
      // Timecodes count frames: without a frame rate, and for a time that
      // is no time, there is no text and the packet keeps what it says.
      const bool counted = frameRate.GetTicksPerFrame() > 0;
      if (counted) {
        const TDB_TimeRecord base = QV::ConvertFrameRateToTDB(frameRate);
        char scale[16];
        char sampleSize[16];
        std::snprintf(scale, sizeof scale, "%u", static_cast<unsigned>(base.scale));
        std::snprintf(sampleSize, sizeof sampleSize, "%i", base.sampleSize);
        changed = Update(xmp, "xmpDM:startTimeScale", scale);
        // The call stands to the left of the "or" so that it runs even when changed is already
        // true. Turned round, the first change would keep the later values out of the packet. The
        // lines below follow the same pattern.
        changed = Update(xmp, "xmpDM:startTimeSampleSize", sampleSize) || changed;
      }
      auto timecode = [&](const char* structure, yulmediatypes::TickTime time) {
        if (!counted || time == yulmediatypes::kTime_Invalid) return false;
        return UpdateField(xmp, structure, "timeValue",
                           yulcore::ToUTF8(KWB::Timecode(time, frameRate, display).GetString()));
      };
      changed = timecode("xmpDM:startTimecode", startTime) || changed;
      changed = timecode("xmpDM:altTimecode", altTime) || changed;
      // Unlike the streams' values, empty text is written as well, so clearing a tape name reaches
      // the packet.
      changed = Update(xmp, "xmpDM:tapeName", yulcore::ToUTF8(tapeName)) || changed;
      changed = Update(xmp, "xmpDM:altTapeName", yulcore::ToUTF8(altTapeName)) || changed;
      changed = Update(xmp, "xmpDM:logComment", yulcore::ToUTF8(logComment)) || changed;
    }
    result = kNothingToDo;
    if (changed) {
      result = WriteXMPBack();
      // logging_ follows the packet in memory whatever the write-back answered. A read-only file
      // therefore still shows the new values, with kNothingToDo as the result.
      KWB::CriticalSection::Lock hold(recordLock_);
      logging_.startTime = startTime;
      logging_.altTime = altTime;
      logging_.tapeName = tapeName;
      logging_.altTapeName = altTapeName;
      logging_.logComment = logComment;
      logging_.dropFrame = dropFrame;
    }
  } catch (...) {
    result = kFailed;
  }
  // Posted on each outcome, including no change and failure, and after the locks are released.
  KWB::StationUtils::PostMessageToUIThread(GetStationName(),
                                           JQ::Deprecated::MediaMetaDataLoggingInfoChangedMessage(), false);
  return result;
}

std::int32_t FileImporter::GetLoggingInfo(std::u16string* tapeName, std::u16string* title,
                                          std::u16string* description, std::u16string* scene,
                                          std::u16string* shotName, std::u16string* logComment,
                                          std::u16string* comment, std::u16string* client,
                                          std::int64_t* shotDate, bool* good) {
  try {
    KWB::CriticalSection::Lock hold(recordLock_);
    if (!xmp_) return kNothingToDo;
    const SXMPMeta& xmp = *xmp_;
    // An output may be null when the caller does not want it. A missing or empty property leaves
    // the caller's text as it was, so defaults can be set beforehand.
    auto take = [&](std::u16string* out, const char* ns, const char* name) {
      std::string value;
      if (out != nullptr && xmp.GetProperty(ns, name, &value, nullptr) && !value.empty())
        *out = yulcore::ToUTF16(value);
    };
    // Title and description hold one text per language in XMP, so they need the localized lookup,
    // here for the "x-default" entry.
    auto takeText = [&](std::u16string* out, const char* name) {
      std::string lang, value;
      if (out != nullptr && xmp.GetLocalizedText(kXMP_NS_DC, name, "", "x-default", &lang, &value, nullptr) &&
          !value.empty())
        *out = yulcore::ToUTF16(value);
    };
    take(tapeName, kXMP_NS_DM, "xmpDM:tapeName");
    takeText(title, "dc:title");
    takeText(description, "dc:description");
    take(scene, kXMP_NS_DM, "xmpDM:scene");
    take(shotName, kXMP_NS_DM, "xmpDM:shotName");
    take(logComment, kXMP_NS_DM, "xmpDM:logComment");
    take(comment, kXMP_NS_DM, "xmpDM:comment");
    take(client, kXMP_NS_DM, "xmpDM:client");
    XMP_DateTime date;
    if (shotDate != nullptr && xmp.GetProperty_Date(kXMP_NS_DM, "xmpDM:shotDate", &date, nullptr)) {
      std::tm fields{};
      // std::tm counts years from 1900 and months from zero, so March 2024 becomes 124 and 2.
      // mktime then takes the fields as local time.
      fields.tm_year = date.year - 1900;
      fields.tm_mon = date.month - 1;
      fields.tm_mday = date.day;
      fields.tm_hour = date.hour;
      fields.tm_min = date.minute;
      fields.tm_sec = date.second;
      fields.tm_isdst = 0;
      *shotDate = static_cast<std::int64_t>(std::mktime(&fields));
    }
    if (good != nullptr) {
      *good = false;
      // Set to false just before, so with a packet held, a missing property reads as not good
      // instead of keeping the caller's value.
      xmp.GetProperty_Bool(kXMP_NS_DM, "xmpDM:good", good, nullptr);
    }
  } catch (...) {
    // What was read stands.
  }
  return kNothingToDo;
}

bool FileImporter::UpdateXMPFromStreams(bool force) {
  // The streams' values first, under the importer's own lock; the packet
  // after, under the record's (taken after the importer's, never before).
  struct Values {
    bool video = false, audio = false, pulldown = false;
    std::string width, height, aspect, field, alpha, cadence, rate, sampleType, channels;
  } values;
  // Only the first video and the first audio stream describe the file. A kind with no stream
  // leaves its flag false, and its properties are then left alone.
  if (Importer::GetStreamCount(YW::kMediaType_Video) > 0) {
    const auto video = GetVideoStream(0);
    const JQ::FrameRect bounds = video->GetFrameBounds();
    values.video = true;
    // Widened before the subtraction, so that edges far apart cannot overflow 32 bits. Edges 0 and
    // 1920 give "1920".
    values.width = Decimal(static_cast<std::int64_t>(bounds.right) - bounds.left);
    values.height = Decimal(static_cast<std::int64_t>(bounds.bottom) - bounds.top);
    const yulmediatypes::PixelAspectRatio aspect = video->GetPixelAspectRatio();
    // Written as two terms with one slash, the form that LoadXMPAtOpen splits again at the next
    // open.
    values.aspect = Decimal(aspect.numerator) + "/" + Decimal(aspect.denominator);
    values.field = FieldOrderText(video->GetFieldType());
    values.alpha = AlphaText(video->GetAlphaKind());
    values.pulldown = video->HasPulldown() != 0 && video->GetPulldownCadence() != 0;
    if (values.pulldown)
      values.cadence = PulldownText(static_cast<std::uint32_t>(video->GetPulldownCadence()));
  }
  if (Importer::GetStreamCount(YW::kMediaType_Audio) > 0) {
    const auto audio = GetAudioStream(0);
    values.audio = true;
    char text[24];
    // The cast drops any fraction of the rate, so the packet holds whole samples per second, such
    // as "48000".
    std::snprintf(text, sizeof text, "%i", static_cast<int>(audio->GetSampleRate().GetFramesPerSecond()));
    values.rate = text;
    values.sampleType = SampleTypeText(static_cast<std::uint32_t>(audio->GetSampleType()));
    values.channels = yulcore::ToUTF8(GetAudioChannelTypeString(ChannelCount(audio->GetChannelType())));
  }

  KWB::CriticalSection::Lock hold(recordLock_);
  if (!xmp_) xmp_ = std::make_unique<SXMPMeta>();
  SXMPMeta& xmp = *xmp_;
  bool changed = false;
  if (values.video) {
    auto sizeField = [&](const char* field, const std::string& value) {
      std::string now;
      const bool present = xmp.GetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions,
                                              field, &now, nullptr);
      // The rule of UpdateFromStream again, spelled out here because these fields live in the
      // dimensions namespace.
      if (present && (now == value || !force)) return false;
      xmp.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, field, value.c_str());
      return true;
    };
    bool size = sizeField("w", values.width);
    // Both fields have to be tried, so the call comes before the "or". The unit is written only
    // when one of them changed.
    size = sizeField("h", values.height) || size;
    if (size) xmp.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "unit", "pixel");
    changed = size;
    changed = UpdateFromStream(xmp, "xmpDM:videoPixelAspectRatio", values.aspect, force) || changed;
    changed = UpdateFromStream(xmp, "xmpDM:videoFieldOrder", values.field, force) || changed;
    changed = UpdateFromStream(xmp, "xmpDM:videoAlphaMode", values.alpha, force) || changed;
    if (values.pulldown) changed = UpdateFromStream(xmp, "xmpDM:pullDown", values.cadence, force) || changed;
  }
  if (values.audio) {
    changed = UpdateFromStream(xmp, "xmpDM:audioSampleRate", values.rate, force) || changed;
    changed = UpdateFromStream(xmp, "xmpDM:audioSampleType", values.sampleType, force) || changed;
    changed = UpdateFromStream(xmp, "xmpDM:audioChannelType", values.channels, force) || changed;
  }
  return changed;
}

std::int32_t FileImporter::UpdateMetadataFromStreams(bool write) {
  try {
    // Lock order: instance 0, the importer base, the record.
    KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
    // Without force the packet's own values stand and only gaps are filled. The gaps stay filled
    // in xmp_ even when write is false.
    bool changed = UpdateXMPFromStreams(false);
    if (Importer::GetStreamCount(YW::kMediaType_Video) > 0) {
      // The stream is asked before recordLock_ is taken, which keeps the lock order given above.
      const double rate = GetVideoStream(0)->GetFrameRate().GetFramesPerSecond();
      KWB::CriticalSection::Lock hold(recordLock_);
      // Like the other values here, the frame rate is added when missing and does not replace one
      // the packet has.
      if (xmp_ && !xmp_->DoesPropertyExist(kXMP_NS_DM, "xmpDM:videoFrameRate")) {
        xmp_->SetProperty_Float(kXMP_NS_DM, "xmpDM:videoFrameRate", rate);
        changed = true;
      }
    }
    if (write && changed && IsXMPWritable()) return WriteXMPBack();
  } catch (...) {
  }
  return kNothingToDo;
}

std::int32_t FileImporter::UpdateMetadataFromInfo(const JQ::Deprecated::LoggingInfo* logging,
                                                  const JQ::Deprecated::CodecInfo*) {
  if (logging == nullptr) throw KWB::NullInterfaceException();
  KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
  // Forced, so the streams' values replace differing ones in the packet. The write-back follows
  // whether or not anything changed.
  UpdateXMPFromStreams(true);
  return WriteXMPBack();
}

std::int32_t FileImporter::GetXMP(std::int32_t, const KWB::ImmutableString& key, std::int32_t,
                                  YW::BinaryData& packet) {
  // Only the empty key is served. Another key is refused before any lock is taken, and SetXMP does
  // the same.
  if (!key.empty()) return kFailed;
  try {
    KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
    KWB::CriticalSection::Lock hold(recordLock_);
    std::string bytes;
    // With no packet held, the caller gets zero bytes together with kFailed.
    if (xmp_) xmp_->SerializeToBuffer(&bytes);
    packet = YW::BinaryData(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes.empty() ? kFailed : 0;
  } catch (...) {
    return kFailed;
  }
}

std::int32_t FileImporter::SetXMP(std::int32_t, const KWB::ImmutableString& key, std::int32_t,
                                  const YW::BinaryData& packet) {
  if (!key.empty()) return kFailed;
  std::int32_t result = kFailed;
  try {
    // Parsed before the locks and before xmp_ is touched, so a malformed packet throws and the old
    // one stays. An empty packet is accepted and replaces the old one with an empty record.
    auto parsed = std::make_unique<SXMPMeta>();
    if (packet.Size() != 0)
      parsed->ParseFromBuffer(reinterpret_cast<const char*>(packet.Data()),
                              static_cast<XMP_StringLen>(packet.Size()));
    {
      KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
      KWB::CriticalSection::Lock hold(recordLock_);
      xmp_ = std::move(parsed);
      xmpStale_ = false;
    }
    result = WriteXMPBack();
  } catch (...) {
    return kFailed;
  }
  // kNothingToDo passes this test too, so a file that cannot be written still announces its new
  // packet. A negative result posts nothing, though xmp_ has already been replaced.
  if (result >= 0)
    KWB::StationUtils::PostMessageToUIThread(GetStationName(), JQ::Deprecated::MediaMetaDataChangedMessage(),
                                             true);
  return result;
}

std::int32_t FileImporter::TakeOverMetadata(FileImporter& source) {
  SXMPMeta theirs;
  {
    // The source's lock is released before this importer's is taken. Holding both could deadlock
    // two importers that take over from each other at once.
    KWB::CriticalSection::Lock hold(source.recordLock_);
    if (!source.xmp_) return kNothingToDo;
    theirs = *source.xmp_;
  }
  // The copy is a document of its own: its ids and history stay its own.
  theirs.DeleteProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID");
  theirs.DeleteProperty(kXMP_NS_XMP_MM, "xmpMM:InstanceID");
  theirs.DeleteProperty(kXMP_NS_XMP_MM, "xmpMM:OriginalDocumentID");
  theirs.DeleteProperty(kXMP_NS_XMP_MM, "xmpMM:History");
  theirs.DeleteProperty(kXMP_NS_XMP, "xmp:MetadataDate");
  {
    KWB::CriticalSection::Lock hold(recordLock_);
    if (!xmp_) xmp_ = std::make_unique<SXMPMeta>();
    // With no options set, a simple value this packet already has is kept, and missing ones are
    // added from the source.
    SXMPUtils::AppendProperties(theirs, xmp_.get(), 0);
  }
  return WriteXMPBack();
}

}  // namespace QV
