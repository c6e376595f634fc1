// A clip's XMP created, read back into its properties, merged with its media
// file's XMP, and written back into the media file.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "KWBFoundation/Timecode.h"
#include "base/ThreadPoolExecutor.h"
#include "capture/device/Device.h"
#include "framework/os/Sleep.h"
#include "framework/property/Property.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/ClipNameTables.h"
#include "model/ClipNaming.h"
#include "model/ClipXMPHelpers.h"
#include "model/DefectVector.h"
#include "model/StringUtility.h"
#include "yulmediatypes/TimeDisplay.h"

namespace kelvra::ui {

namespace {

constexpr std::int64_t kInvalidTime = yulmediatypes::kTime_Invalid;
constexpr int kWriteAttempts = 20;
constexpr std::uint32_t kWriteRetryMilliseconds = 100;

// A packet without the blanks a file's packet may hold before its trailer
// (the padding an in-place update grows or shrinks): two packets that agree
// here parse to the same metadata.
std::string_view WithoutPadding(std::string_view packet) {
  const std::size_t trailer = packet.rfind("<?xpacket end=");
  if (trailer == std::string_view::npos) return packet;
  std::size_t body = trailer;
  while (body > 0 && std::strchr(" \t\r\n", packet[body - 1]) != nullptr) --body;
  return packet.substr(0, body);
}

bool SamePacket(std::string_view a, std::string_view b) {
  const std::size_t ta = a.rfind("<?xpacket end="), tb = b.rfind("<?xpacket end=");
  if ((ta == std::string_view::npos) != (tb == std::string_view::npos)) return false;
  if (ta != std::string_view::npos && a.substr(ta) != b.substr(tb)) return false;
  return WithoutPadding(a) == WithoutPadding(b);
}

// The C library's reading of a leading decimal number (0 when there is none),
// kept within 32 bits.
std::int32_t LeadingInt(const std::string& text) {
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

bool Get(const SXMPMeta& meta, const char* ns, const char* path, std::string& value) {
  return meta.GetProperty(ns, path, &value, nullptr);
}

constexpr const char* kTracks = "xmpDM:Tracks";

std::string TrackName(const SXMPMeta& meta, XMP_Index item) {
  std::string name;
  Get(meta, kXMP_NS_DM, (std::string(kTracks) + "[" + std::to_string(item) + "]/xmpDM:trackName").c_str(),
      name);
  return name;
}

// Each track is one item of the xmpDM:Tracks bag, and appending one packet to
// another adds every item the other lacks: a track of the clip that differs
// from the file's track of that name would stand beside it, never read again
// (tracks are found by name, first match) and kept in every later save. The
// clip's tracks that the file holds by name are left out of the append: the
// file's track is the one read, and the clip merges its markers afterwards.
void DropTracksNamedIn(SXMPMeta& clip, const SXMPMeta& file) {
  std::vector<std::string> names;
  for (XMP_Index t = file.CountArrayItems(kXMP_NS_DM, kTracks); t >= 1; --t)
    names.push_back(TrackName(file, t));
  for (XMP_Index t = clip.CountArrayItems(kXMP_NS_DM, kTracks); t >= 1; --t)
    if (std::find(names.begin(), names.end(), TrackName(clip, t)) != names.end())
      clip.DeleteArrayItem(kXMP_NS_DM, kTracks, t);
}

// A packet may already carry a second "Alerts" track (saved by an earlier
// version, or written by another program): only the first one is ever read,
// the later ones go.
void DropRepeatedAlertsTracks(SXMPMeta& meta) {
  bool seen = false;
  for (XMP_Index t = 1; t <= meta.CountArrayItems(kXMP_NS_DM, kTracks);) {
    if (TrackName(meta, t) != CClipInfo::kAlertsTrack) {
      ++t;
    } else if (!seen) {
      seen = true;
      ++t;
    } else {
      meta.DeleteArrayItem(kXMP_NS_DM, kTracks, t);
    }
  }
}

}  // namespace

std::int32_t CClipInfo::InitializeXMP(CClipInfo* source, const std::string& packet, bool loading) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  m_loadedMeta.reset();
  m_loadedPacket.clear();
  try {
    m_temporalXMP.NewXMP(&m_xmpMeta, "", 0);
    if (source != nullptr) {
      source->BranchXMPInto(m_xmpMeta, m_temporalXMP, GetXMPMimeType());
      StoreXMPBlob(false);
      ClearAlertsTrack();
      ApplyXMPToClip();
      WritePropertiesToXMP();
    } else if (packet.empty()) {
      WritePropertiesToXMP();
      StoreXMPBlob(false);
    } else {
      // Only a clip with a media file to read next keeps what it parsed.
      m_keepLoadedParse = loading && MediaFileExists(GetMediaFilePath(), false);
      SetXMPPacket(packet, !loading);
      m_keepLoadedParse = false;
      WritePropertiesToXMP();
    }
  } catch (const XMP_Error&) {
    // What was read and written before the error stays.
  }
  m_documentInitialized = true;
  return 0;
}

void CClipInfo::ParseStoredPacket() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  m_storedPacketParse.reset();
  const std::string& packet = m_xmpRow.xmp_blob;
  if (packet.empty()) return;
  try {
    auto parsed = std::make_unique<SXMPMeta>();
    parsed->ParseFromBuffer(packet.data(), static_cast<XMP_StringLen>(packet.size()), 0);
    m_storedPacketParse = std::move(parsed);
  } catch (...) {
    // The load parses it again and deals with the failure.
  }
}

void CClipInfo::LoadWithStoredPacketsParsedAhead(const std::vector<CClipInfoPtr>& clips,
                                                 const std::function<void(const CClipInfoPtr&)>& load) {
  constexpr std::size_t kClipsPerTask = 64;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min<std::size_t>({4, cores, clips.size() / kClipsPerTask});
  if (threads < 2) {
    for (const CClipInfoPtr& clip : clips) load(clip);
    return;
  }
  const std::size_t tasks = (clips.size() + kClipsPerTask - 1) / kClipsPerTask;
  std::mutex mutex;
  std::condition_variable parsed;
  std::vector<bool> done(tasks, false);
  // Declared after what its tasks use: its end runs what is left and joins
  // its threads before those go.
  base::ThreadPoolExecutor pool(threads);
  for (std::size_t task = 0; task < tasks; ++task) {
    pool.Post([&, task] {
      const std::size_t last = std::min(clips.size(), (task + 1) * kClipsPerTask);
      for (std::size_t i = task * kClipsPerTask; i < last; ++i)
        if (clips[i]) clips[i]->ParseStoredPacket();
      {
        std::lock_guard<std::mutex> hold(mutex);
        done[task] = true;
      }
      parsed.notify_all();
    });
  }
  for (std::size_t task = 0; task < tasks; ++task) {
    {
      std::unique_lock<std::mutex> hold(mutex);
      parsed.wait(hold, [&] { return done[task]; });
    }
    const std::size_t last = std::min(clips.size(), (task + 1) * kClipsPerTask);
    for (std::size_t i = task * kClipsPerTask; i < last; ++i) load(clips[i]);
  }
}

void CClipInfo::ParseXMPBlob() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  const std::string packet = GetXMPBlob();
  std::unique_ptr<SXMPMeta> parsed = std::move(m_storedPacketParse);
  try {
    if (parsed != nullptr && packet == m_xmpRow.xmp_blob)
      m_xmpMeta = std::move(*parsed);
    else
      m_xmpMeta.ParseFromBuffer(packet.data(), static_cast<XMP_StringLen>(packet.size()), 0);
    if (m_keepLoadedParse) {
      m_loadedMeta = std::make_unique<SXMPMeta>(m_xmpMeta.Clone());
      m_loadedPacket = packet;
    }
  } catch (...) {
    // A packet that does not parse leaves the object as it was.
  }
  try {
    SyncTemporalDocument();
  } catch (...) {
  }
}

void CClipInfo::SetXMPPacket(const std::string& packet, bool markModified) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  ++m_xmpBlobWriteDepth;
  ++m_notificationsSuspended;
  struct Resume {
    CClipInfo* clip;
    ~Resume() {
      --clip->m_notificationsSuspended;
      --clip->m_xmpBlobWriteDepth;
    }
  } resume{this};
  m_xmpBlob = packet;
  ParseXMPBlob();
  ApplyXMPToClip();
  if (markModified) MarkModified(true);
}

std::int32_t CClipInfo::MergeXMPPacket(const std::string& packet) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    SXMPMeta incoming(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    SXMPUtils::AppendProperties(incoming, &m_xmpMeta, kXMPUtil_ReplaceOldValues);
  } catch (...) {
    return kFail;
  }
  SyncTemporalDocument();
  const std::int32_t r = ApplyXMPToClip();
  StoreXMPBlob(false);
  MarkModified(true);
  return r;
}

std::int32_t CClipInfo::ApplyXMPToClip() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  SXMPMeta& xmp = m_xmpMeta;
  std::string objectName;
  xmp.GetObjectName(&objectName);
  if (objectName.empty()) xmp.SetObjectName("Kelvra");

  std::string text;
  if (Get(xmp, kXMP_NS_DM, "xmpDM:shotName", text) && !text.empty()) {
    const std::u16string wide = yulcore::ToUTF16(text);
    const std::u16string name(CutUTF16(wide, utility::kPathBufferUnits - 1));
    std::u16string legal;
    MakeLegalFileName(name, legal);
    // A shot name with nothing a file name can hold ("..", blanks) names
    // nothing: the clip keeps its names (a placeholder's file would be
    // called by its extension alone).
    if (legal.empty()) text.clear();
  }
  if (!text.empty()) {
    const std::u16string wide = yulcore::ToUTF16(text);
    const std::u16string name(CutUTF16(wide, utility::kPathBufferUnits - 1));
    std::u16string legal;
    MakeLegalFileName(name, legal);
    const std::int32_t take = GetTake();
    const std::int32_t shot = GetFileCounter();
    const std::int32_t third = GetDiscontinuity();
    const std::u16string built =
        BuildClipName(GetRootName(), take, shot, third, GetClipModelHost().GetRecordingMode());
    if (built != legal) {
      // The root is what is left of the name without the counters the clip
      // would add itself.
      std::u16string root = legal;
      std::u16string suffix;
      AppendThirdCounter(suffix, third);
      StripSuffix(root, suffix);
      suffix.clear();
      AppendTakeNumber(suffix, take);
      StripSuffix(root, suffix);
      suffix.clear();
      AppendShotNumber(suffix, shot);
      const bool shotRemoved = StripSuffix(root, suffix);
      if (root != GetRootName()) {
        SetRootName(root);
        if (!shotRemoved) SetFileCounter(0);
      }
    }
    if (IsPlaceholder()) SetFileName(legal);
    SetClipName(legal);
  }

  if (Get(xmp, kXMP_NS_DM, "xmpDM:scene", text)) SetScene(yulcore::ToUTF16(text));
  if (Get(xmp, kXMP_NS_DM, "xmpDM:takeNumber", text)) SetTake(LeadingInt(text));
  if (Get(xmp, kXMP_NS_DM, "xmpDM:comment", text)) SetNote(yulcore::ToUTF16(text));
  if (Get(xmp, kXMP_NS_DM, "xmpDM:cameraModel", text)) SetDeviceName(yulcore::ToUTF16(text));
  if (Get(xmp, kXMP_NS_DM, "xmpDM:shotSize", text)) SetShotSize(yulcore::ToUTF16(text));
  if (Get(xmp, kXMP_NS_DM, "xmpDM:projectName", text)) SetProjectName(yulcore::ToUTF16(text));
  if (Get(xmp, kXMP_NS_DM, "xmpDM:good", text))
    SetGoodFlag(text.size() >= 4 && ::strncasecmp(text.c_str(), "true", 4) == 0 ? 1 : 0);
  if (Get(xmp, kXMP_NS_XMP, "xmp:Rating", text)) {
    const std::int32_t rating = LeadingInt(text);
    if (rating != 0) SetRating(static_cast<std::uint32_t>(rating));
  }
  XMP_DateTime created;
  if (xmp.GetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", &created, nullptr)) SetCreationTime(created);

  const std::int64_t frame = m_frameDuration;
  if (frame > 0 && m_duration.Get() == 0 && m_startTime.Get() == 0 &&
      Get(xmp, kXMP_NS_DM, "xmpDM:startTimecode/xmpDM:timeValue", text)) {
    const auto rate = yulmediatypes::FrameRate::Create(trovan::device::SnapTicksPerFrame(frame, false));
    const bool dropFrame = text.empty() || text.find(';') != std::string::npos;
    const std::int32_t display = yulmediatypes::GetTimeDisplayForFrameRate(rate, dropFrame, true);
    const std::int64_t start = KWB::Timecode::StringToTime(text, rate, display);
    if (start != kInvalidTime) SetStartTime(start);
  }

  // In and out points (ticks) are taken only as the point setters would take
  // them: inside the clip and in order.
  const std::int64_t duration = m_duration;
  std::int64_t in = m_videoInPoint;
  std::int64_t out = m_videoOutPoint;
  bool inFromXMP = false, outFromXMP = false;
  if (Get(xmp, kXMP_NS_Kelv, "xmpKelv:videoInPoint/xmpKelv:value", text)) {
    const std::int64_t t = StringToInt64(text);
    if (t >= 0 && t != kInvalidTime && t < duration) {
      in = t;
      inFromXMP = true;
    }
  }
  if (Get(xmp, kXMP_NS_Kelv, "xmpKelv:videoOutPoint/xmpKelv:value", text)) {
    std::int64_t t = 0;
    if (!__builtin_sub_overflow(StringToInt64(text), frame, &t) && t >= 0 && t != kInvalidTime &&
        t < duration) {
      out = t;
      outFromXMP = true;
    }
  }
  // An out point before the in point: neither value of the packet is taken.
  if (in != kInvalidTime && out != kInvalidTime && in > out) inFromXMP = outFromXMP = false;
  if (inFromXMP) m_videoInPoint = in;
  if (outFromXMP) m_videoOutPoint = out;
  return 0;
}

std::int32_t CClipInfo::ReadXMPFromMediaFile(const std::u16string& path, SXMPMeta& xmp, SXMPFiles& files) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  // What a load parsed is used once, by the first read of the media after it.
  std::unique_ptr<SXMPMeta> loaded = std::move(m_loadedMeta);
  const std::string loadedPacket = std::move(m_loadedPacket);
  m_loadedPacket.clear();
  if (OpenMediaFileForXMP(path, kXMPFiles_OpenForRead | kXMPFiles_OpenOnlyXMP, files) != 0) return kFail;
  std::int32_t r = 0;
  try {
    std::string packet;
    if (files.GetXMP(nullptr, &packet)) {
      // The file's packet is the one the project stored (the usual case once
      // a clip was saved): its metadata is what the load parsed already.
      if (loaded != nullptr && SamePacket(packet, loadedPacket))
        xmp = *loaded;
      else
        xmp.ParseFromBuffer(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    }
  } catch (const XMP_Error&) {
    // A packet that does not read leaves the object as it was.
  } catch (...) {
    r = kFail;
  }
  CloseXMPFile(0, files);
  return r;
}

std::int32_t CClipInfo::ReadShotNameFromMedia(const std::u16string& path, std::string& name) {
  SXMPMeta xmp;
  SXMPFiles files;
  if (ReadXMPFromMediaFile(path, xmp, files) != 0) return kFail;
  return GetXMPValueText(xmp, kXMP_NS_DM, "xmpDM:shotName", name);
}

std::int32_t CClipInfo::ReadPropertiesFromXMP(std::int32_t unused, bool openDocument, bool undoable) {
  (void)unused;
  (void)openDocument;  // the document is opened on the new content in every case
  std::lock_guard<ClipLock> hold(m_xmpLock);
  const std::u16string media = GetMediaFilePath();
  if (!MediaFileExists(media, false)) {
    m_loadedMeta.reset();
    m_loadedPacket.clear();
    return kFail;
  }
  std::int32_t take = -1;
  if (m_mergeDepth != 0) {
    XMP_Int32 value = 0;
    try {
      if (m_xmpMeta.GetProperty_Int(kXMP_NS_DM, "xmpDM:takeNumber", &value, nullptr)) take = value;
    } catch (const XMP_Error&) {
    }
  }
  SXMPMeta old = m_xmpMeta.Clone();
  std::int32_t r = ReadXMPFromMediaFile(media, m_xmpMeta, m_xmpFiles);
  if (r < 0) return r;
  OpenTemporalXMP();
  ClipModelHost& host = GetClipModelHost();
  if (host.HasApplication() && host.GetInjectMetadata() != 0) {
    try {
      // Replacing takes the clip's whole track list in place of the file's.
      const bool replace = host.GetMetadataMergePrecedence() == 0;
      if (!replace) DropTracksNamedIn(old, m_xmpMeta);
      SXMPUtils::AppendProperties(
          old, &m_xmpMeta,
          replace ? kXMPUtil_DoAllProperties | kXMPUtil_ReplaceOldValues : kXMPUtil_DoAllProperties);
      DropRepeatedAlertsTracks(m_xmpMeta);
    } catch (const XMP_Error&) {
    }
    SyncTemporalDocument();
    if (take != -1) m_xmpMeta.SetProperty_Int(kXMP_NS_DM, "xmpDM:takeNumber", take);
    const std::u16string clipName = GetClipName();
    if (IsAnalyzedOrAnalyzing() && !clipName.empty())
      SetShotName(clipName, true);
    else
      SetShotName(u"", false);
    try {
      r = ApplyXMPToClip();
    } catch (const XMP_Error&) {
      r = kFail;  // a value of the file that does not read: the rest stays as read
    }
    if (r >= 0) r = ReadUserDefectsFromXMP();
  }
  StoreXMPBlob(undoable);
  m_changed = false;
  return r;
}

std::int32_t CClipInfo::SaveMetadata(bool writeIntoMedia) {
  {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    if (GetEditable() != kEditable) return kFail;
    try {
      if (!m_documentInitialized) m_temporalXMP.NoteChange("/metadata");
      m_temporalXMP.PrepareForSave("", 0);
    } catch (const XMP_Error&) {
    }
    try {
      StoreXMPBlob(false);
    } catch (const XMP_Error&) {
    }
  }
  std::int32_t r = 0;
  if (writeIntoMedia) {
    if (IsNotOnline())
      MarkModified(false);
    else
      r = InjectXMPIntoMedia();
  }
  SaveClipInfoFile(u"");
  return r;
}

std::int32_t CClipInfo::InjectXMPIntoMedia() {
  const std::int32_t r = WriteXMPToMediaFile(GetMediaFilePath(), m_xmpMeta, m_xmpFiles);
  if (r >= 0) {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    MarkModified(false);
    m_saveState = kSaveStateSavedToMedia;
  } else if (r == kMediaTakesNoXMP) {
    // The file stays as it was and keeps no packet of this clip, but the
    // project holds every value: the clip is saved there. Left unsaved, every
    // later save would store it and try the file again, to no end.
    std::lock_guard<ClipLock> hold(m_xmpLock);
    MarkModified(false);
    m_saveState = kSaveStateSaved;
  }
  return r;
}

std::int32_t CClipInfo::WriteXMPToMediaFile(const std::u16string& path, const SXMPMeta& xmp,
                                            SXMPFiles& files) {
  if (HasForeignFileFormat()) {
    std::string packet;
    {
      std::lock_guard<ClipLock> hold(m_xmpLock);
      xmp.SerializeToBuffer(&packet, 0, 0, "", "", 0);
    }
    const YW::BinaryData data(packet.data(), static_cast<std::int32_t>(packet.size()));
    return GetClipModelHost().WriteMediaMetadata(path, data);
  }
  std::int32_t r = kFail;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    {
      // The lock is not held while waiting, so edits go on meanwhile.
      std::lock_guard<ClipLock> hold(m_xmpLock);
      r = OpenMediaFileForXMP(path, kXMPFiles_OpenForUpdate | kXMPFiles_OpenOnlyXMP, files);
      if (r == 0) {
        // A put or a close (where the file is written) that fails is reported:
        // the clip then stays unsaved.
        r = PutXMPIntoFile(files, xmp);
        const std::int32_t closed = CloseXMPFile(0, files);
        return r != 0 ? r : closed;
      }
    }
    qd::os::Sleep(kWriteRetryMilliseconds);
  }
  return r;
}

}  // namespace kelvra::ui
