// The clip's XMP objects: temporal document, packets, single values, files.
#include "base/Paths.h"
#include "capture/device/Device.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipNameTables.h"
#include "model/ClipXMPHelpers.h"
#include "model/Localize.h"
#include "yulmediatypes/TimeDisplay.h"

namespace kelvra::ui {

// Keeps the clip's metadata object m_xmpMeta and the temporal document opened over it in step, and
// moves XMP packets between the clip, other metadata objects and media files. A file goes through
// open, put and close on one SXMPFiles object. Callers may already hold m_xmpLock when they enter
// a method that takes it, so the lock has to be re-entrant. Exceptions mostly become kFail here,
// but SyncTemporalDocument, SetShotName and SerializeMeta let them reach the caller.
std::string CClipInfo::GetXMPMimeType() const {
  if (HasForeignFileFormat()) return "application/rdf+xml";
  const std::int32_t format = m_fileFormat;
  if (format == 0 || format == 1) return "video/x-msvideo";
  if (format == 2) return "video/quicktime";
  return {};
}

yulcore::UTF16String CClipInfo::GetDurationDisplayString() const {
  const std::uint32_t s = GetStatus();
  const std::int64_t duration = m_duration;
  const std::int64_t frame = m_frameDuration;
  // Without a frame length there is no rate to count in, so a zero in either value shows the
  // localized "-" instead of a timecode.
  if (s >= 3 && s != TimestampedPlaceholder && duration != 0 && frame != 0) {
    const auto rate = yulmediatypes::FrameRate::Create(trovan::device::SnapTicksPerFrame(frame, false));
    return yulmediatypes::TimeToTimecode(duration, rate, yulmediatypes::kTimeDisplay_Default, 0);
  }
  return Localize("$$$/ClipInfo/Metadata/ShotListStrings/NoData=-");
}

// Does the same open as SyncTemporalDocument, but takes the lock itself and reports a failure as
// kFail instead of throwing.
std::int32_t CClipInfo::OpenTemporalXMP() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    m_temporalXMP.OpenXMP(&m_xmpMeta, GetXMPMimeType(), 0);
    return 0;
  } catch (...) {
    return kFail;
  }
}

void CClipInfo::SyncTemporalDocument() {
  // The document reads its tracks from the metadata object; after the object
  // took a new packet the document opens it again.
  m_temporalXMP.OpenXMP(&m_xmpMeta, GetXMPMimeType(), 0);
}

std::int32_t CClipInfo::BranchXMPInto(SXMPMeta& meta, yultemporalxmp::XMPDocOpsTemporal& document,
                                      const std::string& mimeType) {
  (void)mimeType;
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    m_temporalXMP.PrepareForSave("", 0);
    m_temporalXMP.BranchXMP(&document, &meta, "", 0);
    document.PrepareForSave("", 0);
    // Deleted last, so that history entries the two preparations may have added go as well.
    meta.DeleteProperty(kXMP_NS_XMP_MM, "xmpMM:History");
    return 0;
  } catch (...) {
    return kFail;
  }
}

// A failed branch leaves the caller's packet as it was, while a failed serialization empties it;
// pass in an empty string to tell failure from success.
void CClipInfo::SerializeXMP(std::string& packet) {
  SXMPMeta meta;
  yultemporalxmp::XMPDocOpsTemporal document;
  if (BranchXMPInto(meta, document, "") != 0) return;
  try {
    meta.SerializeToBuffer(&packet, 0, 0, "", "", 0);
  } catch (...) {
    packet.clear();
  }
}

// The comparison is one-sided: it walks the leaves of the given packet, and a property the clip
// lacks is no difference. For a compared property, "4" in the packet against "5" in the clip
// differs, but "4" against nothing does not.
std::int32_t CClipInfo::XMPPacketDiffers(const std::string& packet, bool& differs) {
  differs = false;
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    SXMPMeta other(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    SXMPIterator leaves(other, kXMP_IterJustLeafNodes);
    std::string ns, path, value;
    while (leaves.Next(&ns, &path, &value)) {
      if (!IsComparedXMPValue(ns, path, value)) continue;
      std::string mine;
      if (m_xmpMeta.GetProperty(ns.c_str(), path.c_str(), &mine, nullptr) && mine != value) {
        differs = true;
        break;
      }
    }
    return 0;
  } catch (...) {
    differs = false;
    return kFail;
  }
}

void CClipInfo::SetShotName(const std::u16string& name, bool useThisName) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  std::u16string chosen = name;
  if (!useThisName) {
    chosen = GetClipName();
    std::string existing;
    // A shot name already in the XMP wins over the clip's own name, and neither is touched.
    if (GetXMPValueText(m_xmpMeta, kXMP_NS_DM, "xmpDM:shotName", existing) == 0) return;
  }
  if (chosen.empty()) chosen = GetFileName();
  SetClipName(chosen);
  // Reads the name back from the clip, so the XMP gets what SetClipName kept.
  m_xmpMeta.SetProperty(kXMP_NS_DM, "xmpDM:shotName", yulcore::ToUTF8(GetClipName()).c_str());
}

std::int32_t CClipInfo::GetCameraLabel(std::u16string& label) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  std::string text;
  const std::int32_t r = GetXMPValueText(m_xmpMeta, kXMP_NS_DM, "xmpDM:cameraLabel", text);
  // On any other result the caller's label keeps its old text.
  if (r == 0) label = yulcore::ToUTF16(text);
  return r;
}

std::int32_t CClipInfo::OpenXMPFileWith(const std::u16string& path, XMP_OptionBits flags, SXMPFiles& files) {
  try {
    return files.OpenFile(base::ToPosixPath(yulcore::ToUTF8(path)), GetXMPFileFormatForPath(path), flags)
               ? 0
               : kFail;
  } catch (...) {
    return kFail;
  }
}

std::int32_t CClipInfo::OpenMediaFileForXMP(const std::u16string& path, XMP_OptionBits flags,
                                            SXMPFiles& files) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  // The longest path accepted is 1023 UTF-16 units.
  if (path.size() >= 1024) return kFail;
  // The format's own handler is tried first; scanning the file for a packet is the fallback for
  // foreign formats alone.
  if (OpenXMPFileWith(path, flags | kXMPFiles_OpenUseSmartHandler, files) == 0) return 0;
  if (!HasForeignFileFormat()) return kFail;
  return OpenXMPFileWith(path, flags | kXMPFiles_OpenUsePacketScanning, files);
}

std::int32_t CClipInfo::CloseXMPFile(XMP_OptionBits flags, SXMPFiles& files) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    // For a file opened for update, the packet is written during this call, so a failure here
    // means the save failed even if the put succeeded.
    files.CloseFile(flags);
    return 0;
  } catch (...) {
    return kFail;
  }
}

std::int32_t CClipInfo::PutXMPIntoFile(SXMPFiles& files, const SXMPMeta& meta) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    files.PutXMP(meta);
    return 0;
  } catch (const XMP_Error& error) {
    // Kept apart from kFail so that InjectXMPIntoMedia can count the clip as saved in the project
    // instead of trying the file again at every save.
    return error.GetID() == kXMPErr_BadFileFormat ? kMediaTakesNoXMP : kFail;
  } catch (...) {
    return kFail;
  }
}

// Takes no lock; StoreXMPBlob calls it with m_xmpLock held.
std::string CClipInfo::SerializeMeta() const {
  std::string packet;
  m_xmpMeta.SerializeToBuffer(&packet, 0, 0, "", "", 0);
  return packet;
}

}  // namespace kelvra::ui
