// Accessors, paths, files and commit steps of a clip.
#include <boost/date_time/posix_time/posix_time.hpp>
#include <optional>

#include "KWBFoundation/PathUtils.h"
#include "base/Paths.h"
#include "framework/os/FileSystem.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/ResultCodes.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "model/UndoRedoMgr.h"
#include "yulcore/Guid.h"
#include "yulcore/filesupport/File.h"

namespace kelvra::ui {

namespace {

// Reads and sets a clip's properties, derives its media, sidecar and clip-info paths, and commits
// edits to its XMP packet. Text getters read the property set by atom, while the direct setters
// assign to members and leave marking the clip to the few methods that call MarkModified. The
// commit steps work under m_xmpLock: properties and packet are brought into line first, then the
// index update and the modified mark follow with the lock released. Two staleness tests compare
// the media file's modified time with the text kept in m_xmpRow, and they treat doubtful times
// differently.
const ClipAtoms& A() { return ClipAtoms::Get(); }

// Paths that fill a 1,024-unit buffer are refused rather than cut.
bool FitsPathBuffer(const std::u16string& path) { return path.size() < utility::kPathBufferUnits; }

}  // namespace

// ---- Text properties ----

std::u16string CClipInfo::ReadText(qd::property::QDAtom atom) const {
  // The result of Read is dropped and a missing property set is skipped, so a caller gets an empty
  // string then and cannot tell it from an empty text.
  std::u16string value;
  if (m_props != nullptr)
    qd::property::StringTraits<std::u16string, qd::property::kTypeWcString>::Read(value, m_props, 0, atom);
  return value;
}

// The write goes to the member alone and the atom has no effect. A caller must therefore pass the
// member that belongs to the atom its getter reads, or the getter would not see the new text.
void CClipInfo::SetText(TextProp& member, qd::property::QDAtom atom, const std::u16string& value) {
  (void)atom;
  member = value;
}

std::u16string CClipInfo::GetGUID() const { return ReadText(A().guid); }

void CClipInfo::CreateGUID() {
  char16_t buffer[utility::kPathBufferUnits];
  utility::CopyStringToBuffer(yulcore::utility::Guid::CreateUnique().AsString(), buffer,
                              utility::kPathBufferUnits);
  // The string built from the buffer ends at the first null unit, so the text of the GUID is
  // stored and not the whole buffer.
  SetText(m_guid, A().guid, buffer);
}

std::u16string CClipInfo::GetShotGUID() const { return ReadText(A().shotGuid); }
void CClipInfo::SetShotGUID(const std::u16string& guid) { SetText(m_shotGuid, A().shotGuid, guid); }
std::u16string CClipInfo::GetFileName() const { return ReadText(A().fileName); }
void CClipInfo::SetFileName(const std::u16string& name) { SetText(m_fileName, A().fileName, name); }
std::u16string CClipInfo::GetClipName() const { return ReadText(A().clipName); }
void CClipInfo::SetClipName(const std::u16string& name) { SetText(m_clipName, A().clipName, name); }
std::u16string CClipInfo::GetRootName() const { return ReadText(A().rootName); }
void CClipInfo::SetRootName(const std::u16string& name) { SetText(m_rootName, A().rootName, name); }
std::u16string CClipInfo::GetExtension() const { return ReadText(A().extension); }
std::u16string CClipInfo::GetImportPath() const { return ReadText(A().importPath); }
std::u16string CClipInfo::GetScene() const { return ReadText(A().scene); }
void CClipInfo::SetScene(const std::u16string& scene) { SetText(m_scene, A().scene, scene); }
std::u16string CClipInfo::GetNote() const { return ReadText(A().note); }
void CClipInfo::SetNote(const std::u16string& note) { SetText(m_note, A().note, note); }
std::u16string CClipInfo::GetShotSize() const { return ReadText(A().shotSize); }
void CClipInfo::SetShotSize(const std::u16string& size) { SetText(m_shotSize, A().shotSize, size); }
std::u16string CClipInfo::GetDeviceName() const { return ReadText(A().deviceName); }
void CClipInfo::SetDeviceName(const std::u16string& name) { SetText(m_deviceName, A().deviceName, name); }
std::u16string CClipInfo::GetProjectName() const { return ReadText(A().projectName); }
void CClipInfo::SetProjectName(const std::u16string& name) { SetText(m_projectName, A().projectName, name); }
std::u16string CClipInfo::GetFileCodec() const { return ReadText(A().fileCodec); }
void CClipInfo::SetFileCodec(const std::u16string& codec) { SetText(m_fileCodec, A().fileCodec, codec); }

void CClipInfo::SetExtensionFromFileName(const std::u16string& fileName, bool undo) {
  // The last dot counts and stays in the extension: "take.01.mov" gives ".mov". A name without a
  // dot leaves the stored extension as it was.
  const std::size_t dot = fileName.find_last_of(u'.');
  if (dot == std::u16string::npos) return;
  const std::u16string extension = fileName.substr(dot);
  if (!undo) {
    SetText(m_extension, A().extension, extension);
    return;
  }
  // The undo record takes a size in bytes, without a terminator: ".mov" is 4 units of 2 bytes, so
  // 8.
  ExecuteSetProp(qd::property::kTypeWcString, A().extension, extension.data(),
                 static_cast<std::int32_t>(extension.size() * sizeof(char16_t)), false, false);
}

void CClipInfo::SetImportPath(const std::u16string& path, bool markModified) {
  // Setting the same path again returns before the mark, so it does not turn an unchanged clip
  // into a modified one.
  if (GetImportPath() == path) return;
  SetText(m_importPath, A().importPath, path);
  if (markModified) MarkModified(true);
}

// ---- Numeric properties ----

void CClipInfo::SetTake(std::int32_t take) { m_take = take; }
void CClipInfo::SetDiscontinuity(std::int32_t count) { m_discontinuity = count; }
void CClipInfo::SetFileCounter(std::int32_t counter) { m_fileCounter = counter; }
void CClipInfo::SetFileFormat(std::int32_t format) { m_fileFormat = format; }
void CClipInfo::SetFileSize(std::uint64_t size) { m_fileSize = size; }
void CClipInfo::SetGoodFlag(std::uint32_t good) { m_goodFlag = good; }
void CClipInfo::SetRating(std::uint32_t rating) { m_rating = rating; }
void CClipInfo::SetStartTime(std::int64_t ticks) { m_startTime = ticks; }
void CClipInfo::SetDuration(std::int64_t ticks) { m_duration = ticks; }
void CClipInfo::SetFrameDuration(std::int64_t ticks) { m_frameDuration = ticks; }
void CClipInfo::SetPosition(std::int64_t ticks) { m_position = ticks; }
void CClipInfo::SetAnalysisPosition(std::int64_t ticks) { m_analysisPosition = ticks; }
void CClipInfo::SetImageSize(std::uint32_t width, std::uint32_t height) {
  m_imageWidth = width;
  m_imageHeight = height;
}
// Takes a code from PixelAspectRatioCode and not the ratio itself: 10:11 is stored as 1.0, and 1:1
// as 0.0.
void CClipInfo::SetPixelAspectRatio(float code) { m_pixelAspectRatio = code; }
void CClipInfo::SetFieldOrder(std::int32_t order) { m_fieldOrder = order; }
void CClipInfo::SetVideoPixelDepth(std::uint32_t bits) { m_videoPixelDepth = bits; }
void CClipInfo::SetAudioFormat(std::uint32_t frequency, std::uint32_t bits, std::uint32_t channels) {
  m_audioFrequency = frequency;
  m_audioBits = bits;
  m_audioChannels = channels;
}

// The count rides along with the clip's next store and makes no change of
// its own: marking the clip would write every clip again after each index
// pass and at the first load of every project. A count stored while raised
// only has the row written again at the next load.
void CClipInfo::AddToSearchDBStatus(std::int32_t delta) { m_searchDBStatus = m_searchDBStatus.Get() + delta; }

// Replaces the count outright where AddToSearchDBStatus adds to it; this does not mark the clip
// either.
void CClipInfo::SetSearchDBStatus(std::int32_t count) { m_searchDBStatus = count; }

void CClipInfo::SetNeverAskToLocate(bool never) {
  m_neverAskToLocate = never ? 1u : 0u;
  // A zero here makes NeedsMetadataSave answer true at once, before it looks at the packet or at
  // file times.
  m_metadataSaved = 0;
}

// The date is kept as encoded bytes, so reading and writing must go through the matching decode
// and encode functions.
XMP_DateTime CClipInfo::GetCreationTime() const { return DecodeXMPDateTime(m_creationTime.Get()); }

void CClipInfo::SetCreationTime(const XMP_DateTime& time) { m_creationTime = EncodeXMPDateTime(time); }

void CClipInfo::SetCreationTimeToNow() {
  XMP_DateTime now;
  SXMPUtils::CurrentDateTime(&now);
  SetCreationTime(now);
}

void CClipInfo::SetSequence(float sequence) {
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  // The group gives this single property step a localized name; the step has to run between begin
  // and end to belong to it.
  undo->BeginUndoGroup(
      Localize("$$$/UndoRedo/Property/ClipInfo/ProjectMetadataChanged=Project Metadata Change"));
  ExecuteSetProp(qd::property::kTypeFloat32, A().sequence, &sequence, sizeof sequence, false, false);
  undo->EndUndoGroup();
  MarkModified(true);
}

// ---- Paths ----

std::u16string CClipInfo::GetMediaFilePath() const { return GetImportPath() + u"/" + GetFileName(); }

// Follows the media path with the extension changed. An empty result means the path was too long,
// so callers test for empty before they touch the disk.
std::u16string CClipInfo::GetSidecarXMPPath() const {
  std::u16string path = GetMediaFilePath();
  utility::SetFileExtension(path, u".xmp");
  return FitsPathBuffer(path) ? path : std::u16string();
}

std::u16string CClipInfo::GetClipInfoFilePath() const {
  const std::u16string folder = GetImportPath() + u"/Clip Info";
  std::u16string name = GetFileName();
  utility::SetFileExtension(name, u".qdvp");
  const std::u16string path = folder + u"/" + name;
  // The length is tested before the folder is created, so a refused path leaves no new folder
  // behind. Past this test the getter does change the disk, although it is const.
  if (!FitsPathBuffer(path)) return {};
  qd::os::CreateDirectory(DiskPathOf(folder).c_str());  // an existing folder is fine; failures show later
  return path;
}

// Turns a clip path into the form handed to the file system calls, by way of UTF-8 because
// ToPosixPath is given that. Length tests elsewhere apply to the path before this conversion.
std::u16string CClipInfo::DiskPathOf(const std::u16string& path) const {
  return yulcore::ToUTF16(base::ToPosixPath(yulcore::ToUTF8(path)));
}

// ---- Files ----

bool CClipInfo::MediaFileExists(const std::u16string& path, bool nonEmpty) const {
  if (!FitsPathBuffer(path)) return false;
  if (qd::os::GetFileFlags(DiskPathOf(path).c_str()) == -1) return false;
  // The size tested is the one stored in the clip, not that of the file at `path`. Asking for
  // nonEmpty therefore makes sense only for the clip's own media file.
  return !nonEmpty || m_fileSize != 0;
}

std::int32_t CClipInfo::SaveClipInfoFile(const std::u16string& path) {
  // With nonEmpty set, a clip whose stored size is 0 is refused even if its media file is on disk.
  if (!MediaFileExists(GetMediaFilePath(), true)) return kFail;
  if (IsAnalyzedOrAnalyzing()) return kFail;
  const std::u16string target = path.empty() ? GetClipInfoFilePath() : path;
  if (target.empty() || !FitsPathBuffer(target)) return kFail;
  qd::property::IPropertySet* copy = qd::property::CreatePropertySet();
  if (copy == nullptr) return kFail;
  copy->CopyFrom(m_props, 6);
  // The packet is taken out of the copy only, so the file is written without it while the clip's
  // own set keeps it.
  copy->RemoveProp(A().xmpBlob, 0, -1, true);
  const std::int32_t r = qd::property::SavePropertySetXMLFile(DiskPathOf(target).c_str(), copy);
  // The copy belongs to this method and is released whether or not the save worked; the caller
  // gets the save's own result.
  copy->Release();
  return r;
}

void CClipInfo::DeleteSidecarXMP() {
  const std::u16string sidecar = GetSidecarXMPPath();
  // nonEmpty is false here so that a clip with a stored size of 0 still has its sidecar deleted.
  if (!sidecar.empty() && MediaFileExists(sidecar, false)) qd::os::DeleteFile(DiskPathOf(sidecar).c_str());
}

void CClipInfo::GetMediaFileModifiedTime(boost::posix_time::ptime& time) const {
  // Set first, so that a file that does not exist leaves not-a-date-time and not whatever the
  // caller had in `time`.
  time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  try {
    const yulcore::filesupport::File file(GetMediaFilePath());
    if (file.Exists()) time = file.Modified();
  } catch (...) {
    // Any failure in reading the file ends as "no time", so the callers need to handle just that
    // one value.
    time = boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  }
}

namespace {

// The stored media time of a packet row; not-a-date-time when the file was
// absent at the store, nullopt when the text does not read.
std::optional<boost::posix_time::ptime> StoredMediaTime(const std::string& text) {
  if (text == "not-a-date-time") return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
  try {
    // Reads text such as "20240131T120000"; text that makes the parser throw becomes nullopt,
    // which callers keep apart from an absent file.
    return boost::posix_time::from_iso_string(text);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string CClipInfo::StoredMediaTimeText(bool& hasPacket) const {
  // The project cache's worker replaces the record after each update.
  std::lock_guard<ClipLock> hold(m_xmpLock);
  // The flag and the text are taken under one hold of the lock, so both describe the same record
  // even if it is replaced right afterwards.
  hasPacket = !m_xmpRow.xmp_blob.empty();
  return m_xmpRow.modified;
}

bool CClipInfo::NeedsMetadataSave() const {
  if (m_metadataSaved == 0) return true;
  bool hasPacket = false;
  const std::string modified = StoredMediaTimeText(hasPacket);
  // Without a packet there is no stored time to compare, so only the flag tested above can ask for
  // a save.
  if (!hasPacket) return false;
  boost::posix_time::ptime media;
  GetMediaFileModifiedTime(media);
  const auto stored = StoredMediaTime(modified);
  // A stored time that does not read counts as current.
  if (media.is_not_a_date_time() || !stored || stored->is_not_a_date_time()) return false;
  // Strictly older: stored 12:00:00 against media 12:00:05 asks for a save, while equal times or
  // an older media file do not.
  return *stored < media;
}

// Tests for any difference, where NeedsMetadataSave looks for newer media only. Stored 12:00:00
// against media 11:59:00 is a change here and needs no save there.
bool CClipInfo::MediaChangedSinceStored() const {
  bool hasPacket = false;
  const std::string modified = StoredMediaTimeText(hasPacket);
  boost::posix_time::ptime media;
  GetMediaFileModifiedTime(media);
  // With no packet stored, an existing media file counts as changed and an absent one does not.
  if (!hasPacket) return !media.is_not_a_date_time();
  const auto stored = StoredMediaTime(modified);
  // Unreadable text counts as changed, the opposite of the choice in NeedsMetadataSave.
  if (!stored) return true;
  // One missing time out of two is a change, such as a file that has appeared since the store; two
  // missing times are not.
  if (stored->is_not_a_date_time() || media.is_not_a_date_time())
    return stored->is_not_a_date_time() != media.is_not_a_date_time();
  return *stored != media;
}

// ---- Commit steps ----

void CClipInfo::CommitChanges(bool undo) {
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    // The properties have to reach the XMP before it is stored, or the stored packet would lack
    // the latest edits.
    WritePropertiesToXMP();
    StoreXMPBlob(undo);
  }
  if (!undo) UpdateMetadataIndex();
  MarkModified(true);
}

void CClipInfo::ApplyXMPToProperties(bool undo) {
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    ApplyXMPToClip();
    // The flag is up just for the store and is changed while m_xmpLock is held.
    m_applyingXMP = true;
    StoreXMPBlob(undo);
    m_applyingXMP = false;
  }
  if (!undo) UpdateMetadataIndex();
  MarkModified(true);
}

void CClipInfo::CommitMarkers() {
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    // Only the comment markers are written to the XMP, not all properties. The store is never an
    // undo step here, and the index is left alone.
    WriteUserDefectsToXMP();
    StoreXMPBlob(false);
  }
  MarkModified(true);
}

void CClipInfo::ReloadFromXMPBlob() {
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    // Parsing stands outside the try: an XMP_Error thrown here leaves the method before the index
    // update and the mark. One thrown while applying is absorbed, and both still run.
    ParseXMPBlob();
    try {
      ApplyXMPToClip();
    } catch (const XMP_Error&) {
      // The properties read so far stay; the packet is kept as it is.
    }
  }
  UpdateMetadataIndex();
  MarkModified(true);
}

}  // namespace kelvra::ui
