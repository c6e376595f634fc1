// The file importer's logging written back into its media file's XMP.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "FileImporter.h"
#include "Hookwell/Conversions.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/Timecode.h"
#include "KWBMessaging/Station.h"
#include "MetadataWrites.h"
#include "Sprigwell/SDKString.h"
#include "Stackroot/MediaMessages.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace QV {
namespace {

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
constexpr std::int32_t kNothingToDo = 0x20070000;
constexpr char16_t kFileBusy[] =
    u"$$$/Corebay/Velmire/Importer/FileBusy=The file is busy, and couldn't be updated.";

// The file's packet as the toolkit finds it, and whether the file takes an
// updated one (its handler can write XMP into it and the file may be
// written).
bool ReadPacket(const std::string& path, SXMPMeta* xmp, bool* writable) {
  *writable = false;
  SXMPFiles file;
  if (!file.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead)) return false;
  file.GetXMP(xmp, nullptr, nullptr);
  XMP_OptionBits handler = 0;
  file.GetFileInfo(nullptr, nullptr, nullptr, &handler);
  file.CloseFile();
  // A movie's handler rewrites its packet where an image's injects one.
  *writable =
      (handler & (kXMPFiles_CanInjectXMP | kXMPFiles_CanRewrite)) != 0 && ::access(path.c_str(), W_OK) == 0;
  return true;
}

// Puts `packet` into the file on the metadata writer's thread; a file that
// cannot take it keeps its old packet and the crew is told the file is busy.
void QueueWriteBack(const std::string& path, std::string packet) {
  ingesthub::QueueMetadataWrite([path, packet = std::move(packet)] {
    bool written = false;
    try {
      SXMPFiles file;
      if (file.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate | kXMPFiles_OpenOnlyXMP)) {
        const SXMPMeta xmp(packet.data(), static_cast<XMP_StringLen>(packet.size()));
        if (file.CanPutXMP(xmp)) {
          file.PutXMP(xmp);
          written = true;
        }
        file.CloseFile();
      }
    } catch (const XMP_Error&) {
      written = false;
    }
    if (!written) QV::SDKErrors::SetSDKErrorString(kFileBusy);
  });
}

// Sets `value` at the property (or structure field) when it differs from
// what the packet holds; true when it did.
bool Update(SXMPMeta& xmp, const char* name, const std::string& value) {
  std::string now;
  if (xmp.GetProperty(kXMP_NS_DM, name, &now, nullptr) && now == value) return false;
  xmp.SetProperty(kXMP_NS_DM, name, value.c_str());
  return true;
}
bool UpdateField(SXMPMeta& xmp, const char* structure, const char* field, const std::string& value) {
  std::string now;
  if (xmp.GetStructField(kXMP_NS_DM, structure, kXMP_NS_DM, field, &now, nullptr) && now == value)
    return false;
  xmp.SetStructField(kXMP_NS_DM, structure, kXMP_NS_DM, field, value.c_str());
  return true;
}

}  // namespace

std::int32_t FileImporter::SetLoggingInfo(yulmediatypes::TickTime startTime, yulmediatypes::TickTime altTime,
                                          const std::u16string& tapeName, const std::u16string& altTapeName,
                                          const std::u16string& logComment,
                                          const yulmediatypes::FrameRate& frameRate, bool dropFrame) {
  std::int32_t result = kFailed;
  try {
    KWB::CriticalSection::Lock lock(FirstFile()->GetLock());
    const std::int32_t display = TimeDisplayForFrameRate(frameRate, dropFrame);
    const std::string path = yulcore::ToUTF8(KWB::PathUtils::ToNormalizedPath(GetMediaPath()));
    SXMPMeta xmp;
    bool writable = false;
    if (!ReadPacket(path, &xmp, &writable)) throw XMP_Error(kXMPErr_BadFileFormat, "no packet to read");
    // Timecodes count frames: without a frame rate, and for a time that is
    // no time, there is no text and the packet keeps what it says.
    const bool counted = frameRate.GetTicksPerFrame() > 0;
    bool changed = false;
    if (counted) {
      const TDB_TimeRecord base = QV::ConvertFrameRateToTDB(frameRate);
      char scale[16];
      char sampleSize[16];
      std::snprintf(scale, sizeof scale, "%u", static_cast<unsigned>(base.scale));
      std::snprintf(sampleSize, sizeof sampleSize, "%i", base.sampleSize);
      changed = Update(xmp, "xmpDM:startTimeScale", scale);
      changed = Update(xmp, "xmpDM:startTimeSampleSize", sampleSize) || changed;
    }
    auto timecode = [&](const char* structure, yulmediatypes::TickTime time) {
      if (!counted || time == yulmediatypes::kTime_Invalid) return false;
      return UpdateField(xmp, structure, "timeValue",
                         yulcore::ToUTF8(KWB::Timecode(time, frameRate, display).GetString()));
    };
    changed = timecode("xmpDM:startTimecode", startTime) || changed;
    changed = timecode("xmpDM:altTimecode", altTime) || changed;
    changed = Update(xmp, "xmpDM:tapeName", yulcore::ToUTF8(tapeName)) || changed;
    changed = Update(xmp, "xmpDM:altTapeName", yulcore::ToUTF8(altTapeName)) || changed;
    changed = Update(xmp, "xmpDM:logComment", yulcore::ToUTF8(logComment)) || changed;

    if (!changed) {
      result = kNothingToDo;
    } else {
      result = kNothingToDo;
      if (writable) {
        std::string packet;
        xmp.SerializeToBuffer(&packet, 0, 0);
        if (packet.empty()) {
          result = kFailed;
        } else {
          QueueWriteBack(path, std::move(packet));
          result = 0;
        }
      }
      KWB::CriticalSection::Lock hold(recordLock_);
      logging_.startTime = startTime;
      logging_.altTime = altTime;
      logging_.tapeName = tapeName;
      logging_.altTapeName = altTapeName;
      logging_.logComment = logComment;
      logging_.dropFrame = dropFrame;
    }
  } catch (const XMP_Error&) {
    result = kFailed;
  }
  KWB::StationUtils::PostMessageToUIThread(GetStationName(),
                                           JQ::Deprecated::MediaMetaDataLoggingInfoChangedMessage(), false);
  return result;
}

}  // namespace QV
