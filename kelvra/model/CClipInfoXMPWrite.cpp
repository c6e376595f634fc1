// A clip's properties into its XMP, and its XMP into the stored packet.
#include <numeric>

#include "capture/device/Device.h"
#include "framework/property/Property.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/ClipNameTables.h"
#include "model/Localize.h"
#include "model/UndoRedoMgr.h"
#include "model/UndoRedoSetProp.h"
#include "yulmediatypes/TickTime.h"
#include "yulmediatypes/TimeDisplay.h"

namespace kelvra::ui {

namespace {

// Copies the clip's properties into m_xmpMeta and serializes that object into the stored packet,
// the m_xmpBlob property. The two steps are separate: what WritePropertiesToXMP sets stays in the
// object until StoreXMPBlob runs, and GetXMPBlob and GetXMPPacketForSave return only what was
// stored. Some values are overwritten on every write, while others are filled in only where the
// XMP has none, so that what came from the media file survives. Writers hold m_xmpLock throughout.
constexpr std::int64_t kInvalidTime = yulmediatypes::kTime_Invalid;
// The tick rate as the XMP time scale writes it.
constexpr const char* kTickScale = "254016000000";
// The scale is kept as text, so this check ties it to the tick constant; if they drifted apart,
// every in and out point would be written with a wrong scale.
static_assert(yulmediatypes::kTicksPerSecond == 254016000000LL);

// A property that is present but empty counts as missing, so the callers fill it in.
bool HasValue(const SXMPMeta& meta, const char* ns, const char* path) {
  std::string value;
  return meta.GetProperty(ns, path, &value, nullptr) && !value.empty();
}

void SetXMPText(SXMPMeta& meta, const char* ns, const char* path, const std::u16string& value) {
  meta.SetProperty(ns, path, yulcore::ToUTF8(value).c_str());
}

// Uses one namespace for both the structure and its field. The frame size below has fields from
// another namespace and calls SetStructField directly.
void SetField(SXMPMeta& meta, const char* ns, const char* structName, const char* field,
              const std::string& value) {
  meta.SetStructField(ns, structName, ns, field, value.c_str());
}

}  // namespace

void CClipInfo::WritePropertiesToXMP() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  ClipModelHost& host = GetClipModelHost();
  // Without an application the descriptive block below is skipped. That block needs exactly 1,
  // whereas ReadPropertiesFromXMP merges on any value but 0.
  const std::int32_t inject = host.HasApplication() ? host.GetInjectMetadata() : 0;
  SXMPMeta& xmp = m_xmpMeta;

  SetXMPText(xmp, kXMP_NS_DM, "xmpDM:shotName", GetClipName());

  const XMP_DateTime created = GetCreationTime();
  // A zero year or month means the clip has no creation time, and a date already in the XMP stays.
  if (created.year != 0 && created.month != 0) {
    XMP_DateTime date = created;
    date.hasDate = 1;
    date.hasTime = 1;
    xmp.SetProperty_Date(kXMP_NS_XMP, "xmp:CreateDate", date);
  }

  if (inject == 1) {
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:scene", GetScene());
    xmp.SetProperty_Int(kXMP_NS_DM, "xmpDM:takeNumber", GetTake());
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:comment", GetNote());
    xmp.SetProperty_Bool(kXMP_NS_DM, "xmpDM:good", GetGoodFlag() != 0);
    // A rating of 0 is not written, so an older rating in the XMP remains; ApplyXMPToClip likewise
    // ignores a 0 it reads.
    if (GetRating() != 0)
      xmp.SetProperty_Int(kXMP_NS_XMP, "xmp:Rating", static_cast<std::int32_t>(GetRating()));
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:cameraModel", GetDeviceName());
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:shotSize", GetShotSize());
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:projectName", GetProjectName());
    const std::u16string codec = GetFileCodec();
    if (!HasValue(xmp, kXMP_NS_DM, "xmpDM:videoCompressor") && !codec.empty())
      SetXMPText(xmp, kXMP_NS_DM, "xmpDM:videoCompressor", codec);
    // The host is asked only when Self() yields a pointer to hand over.
    if (const CClipInfoPtr self = Self()) host.WriteProjectMetadata(xmp, self);
  }

  const std::int64_t frame = m_frameDuration;
  const bool analysed = IsAnalyzedOrAnalyzing();
  // Rate, duration and start time are left alone for a clip that is analyzed or being analyzed,
  // and are otherwise written only where missing. A frame of 10160640000 ticks gives 254016000000
  // / 10160640000 = 25 frames per second.
  if (frame != 0 && !analysed && !HasValue(xmp, kXMP_NS_DM, "xmpDM:videoFrameRate")) {
    std::string fps;
    SXMPUtils::ConvertFromFloat(static_cast<double>(kTicksPerSecond) / static_cast<double>(frame), "", &fps);
    xmp.SetProperty(kXMP_NS_DM, "xmpDM:videoFrameRate", fps.c_str());
  }
  if (m_videoPixelDepth != 0)
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:videoPixelDepth", GetVideoPixelDepthName(m_videoPixelDepth));

  if (frame > 0 && !analysed) {
    const std::int64_t duration = m_duration;
    if (duration > 0 && !HasValue(xmp, kXMP_NS_DM, "xmpDM:duration/xmpDM:value")) {
      std::string value, scale;
      if (GetXMPDurationValue(duration, frame, &value, &scale)) {
        SetField(xmp, kXMP_NS_DM, "xmpDM:duration", "value", value);
        SetField(xmp, kXMP_NS_DM, "xmpDM:duration", "scale", scale);
      }
    }
    const std::int64_t start = m_startTime;
    // A start time of 0 is not written at all, so its absence can also mean that the clip starts
    // at zero.
    if (start > 0 && !HasValue(xmp, kXMP_NS_DM, "xmpDM:startTimecode/xmpDM:timeValue")) {
      const std::int64_t snapped = trovan::device::SnapTicksPerFrame(frame, false);
      const auto rate = yulmediatypes::FrameRate::Create(snapped);
      // The rate's time base: frames per second as scale / sample size.
      const std::int64_t divisor = std::gcd(kTicksPerSecond, snapped);
      // Dividing both numbers by their common divisor keeps fractional rates exact. A snapped
      // frame of 8475667200 ticks has the divisor 8467200, which gives the scale 30000 and the
      // sample size 1001, or about 29.97 frames per second.
      xmp.SetProperty(
          kXMP_NS_DM, "xmpDM:startTimeScale",
          yulcore::ToUTF8(UnsignedToUTF16(static_cast<std::uint32_t>(kTicksPerSecond / divisor))).c_str());
      xmp.SetProperty(kXMP_NS_DM, "xmpDM:startTimeSampleSize",
                      yulcore::ToUTF8(IntToUTF16(static_cast<std::int32_t>(snapped / divisor))).c_str());
      // The same display value produces both the timecode text and the format name, so the two
      // fields agree on how the text is to be read.
      const std::int32_t display = yulmediatypes::GetTimeDisplayForFrameRate(rate, true, true);
      const std::string timeValue = yulcore::ToUTF8(yulmediatypes::TimeToTimecode(start, rate, display, 0));
      const std::string timeFormat = yulcore::ToUTF8(GetXMPTimeFormatName(display));
      SetField(xmp, kXMP_NS_DM, "xmpDM:startTimecode", "timeValue", timeValue);
      SetField(xmp, kXMP_NS_DM, "xmpDM:altTimecode", "timeValue", timeValue);
      SetField(xmp, kXMP_NS_DM, "xmpDM:startTimecode", "timeFormat", timeFormat);
      SetField(xmp, kXMP_NS_DM, "xmpDM:altTimecode", "timeFormat", timeFormat);
    }
  }

  const std::int64_t in = m_videoInPoint;
  // The clip's one in point goes out under the video and the audio name; ApplyXMPToClip reads back
  // the video one. An unset point deletes both fields, or a cleared point would return with the
  // next read.
  for (const char* point : {"xmpKelv:videoInPoint", "xmpKelv:audioInPoint"}) {
    if (in != kInvalidTime) {
      SetField(xmp, kXMP_NS_Kelv, point, "value", Int64ToString(in));
      SetField(xmp, kXMP_NS_Kelv, point, "scale", kTickScale);
    } else {
      xmp.DeleteStructField(kXMP_NS_Kelv, point, kXMP_NS_Kelv, "value");
      xmp.DeleteStructField(kXMP_NS_Kelv, point, kXMP_NS_Kelv, "scale");
    }
  }
  // The stored out point is the first frame after the clip.
  const std::int64_t out = m_videoOutPoint;
  for (const char* point : {"xmpKelv:videoOutPoint", "xmpKelv:audioOutPoint"}) {
    if (out != kInvalidTime) {
      // With 25 frames per second and a last frame that starts at 1005903360000 ticks (frame 99),
      // the value written is 1016064000000 (frame 100). ApplyXMPToClip subtracts one frame again,
      // so a change here has to be made there too, or the point moves with each round trip.
      SetField(xmp, kXMP_NS_Kelv, point, "value", Int64ToString(out + frame));
      SetField(xmp, kXMP_NS_Kelv, point, "scale", kTickScale);
    } else {
      xmp.DeleteStructField(kXMP_NS_Kelv, point, kXMP_NS_Kelv, "value");
      xmp.DeleteStructField(kXMP_NS_Kelv, point, kXMP_NS_Kelv, "scale");
    }
  }

  // Needs both dimensions; if either is 0, a frame size already in the XMP is kept.
  if (m_imageWidth != 0 && m_imageHeight != 0) {
    xmp.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "w",
                       std::to_string(m_imageWidth.Get()).c_str());
    xmp.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "h",
                       std::to_string(m_imageHeight.Get()).c_str());
    xmp.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "unit", "pixel");
  }
  const float aspect = m_pixelAspectRatio;
  // -1 stands for a ratio that is not set, and a ratio already in the XMP is not replaced.
  if (aspect != -1.0f && !HasValue(xmp, kXMP_NS_DM, "xmpDM:videoPixelAspectRatio"))
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:videoPixelAspectRatio",
               GetPixelAspectRatioText(static_cast<std::int32_t>(aspect)));
  const std::int32_t order = m_fieldOrder;
  // An order outside 0 to 2 writes nothing. As with the audio values below, what the XMP already
  // holds then stays, but a usable value replaces it.
  if (order >= 0 && order <= 2)
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:videoFieldOrder", GetXMPFieldOrderName(FieldOrderToFieldType(order)));
  if (m_audioFrequency != 0)
    xmp.SetProperty_Int(kXMP_NS_DM, "xmpDM:audioSampleRate",
                        static_cast<std::int32_t>(m_audioFrequency.Get()));
  if (m_audioBits != 0)
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:audioSampleType",
               GetXMPAudioSampleTypeName(AudioBitsToSampleType(m_audioBits)));
  if (m_audioChannels != 0)
    SetXMPText(xmp, kXMP_NS_DM, "xmpDM:audioChannelType", GetAudioChannelTypeName(m_audioChannels));

  WriteUserDefectsToXMP();
}

void CClipInfo::StoreXMPBlob(bool undo) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  // Serialized before the depth counter goes up and before anything is stored, so an exception
  // here leaves the stored packet unchanged.
  const std::string packet = SerializeMeta();
  ++m_xmpBlobWriteDepth;
  // Lowers the counter on the early return, on the normal end and on an exception alike.
  struct Lower {
    std::int32_t& depth;
    ~Lower() { --depth; }
  } lower{m_xmpBlobWriteDepth};
  if (!undo) {
    m_xmpBlob = packet;
    return;
  }
  UndoRedoMgr* manager = UndoRedoMgr::Get();
  const std::u16string label = Localize("$$$/UndoRedo/Property/ClipInfo/MetadataChanged=Metadata Change");
  ClipModelHost& host = GetClipModelHost();
  std::int32_t remaining = 0;
  if (!m_metadataPanelStore) {
    manager->BeginUndoGroup(label);
  } else {
    // One Metadata panel edit of several selected clips is one undo step: the
    // first clip opens the group, the last one closes it.
    remaining = host.GetMetadataEditCountdown();
    // The countdown lives in the host because each clip stores in a call of its own. With three
    // clips selected, the first finds 0, counts 3, opens the group and leaves 2; the second leaves
    // 1; the third reads 1, closes the group and leaves 0. Each counted clip therefore has to
    // store once, or the group stays open.
    if (remaining == 0) {
      remaining = host.CountSelectedClips(true);
      manager->BeginUndoGroup(label);
    }
  }
  // On this path the packet goes into the undo command instead of being assigned to m_xmpBlob
  // directly.
  manager->Execute(new UndoRedoSetProp(Self(), m_props, qd::property::kTypeString, 0,
                                       ClipAtoms::Get().xmpBlob, packet.data(),
                                       static_cast<std::int32_t>(packet.size()), false, false));
  if (!m_metadataPanelStore) {
    manager->EndUndoGroup();
  } else {
    // A store with no selected editable clip counted still closes its group.
    if (remaining <= 1) manager->EndUndoGroup();
    host.SetMetadataEditCountdown(remaining > 1 ? remaining - 1 : 0);
  }
}

// Reads from the property store by atom; a clip without one yields an empty packet.
std::string CClipInfo::GetXMPBlob() const {
  std::string packet;
  if (m_props != nullptr)
    qd::property::StringTraits<std::string, qd::property::kTypeString>::Read(packet, m_props, 0,
                                                                             ClipAtoms::Get().xmpBlob);
  return packet;
}

std::string CClipInfo::GetXMPPacketForSave() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    m_temporalXMP.PrepareForSave("", 0);
  } catch (const XMP_Error&) {
    // The packet as last stored is still what is saved.
  }
  // Returns the stored packet without serializing m_xmpMeta, so edits to the object have to go
  // through StoreXMPBlob first.
  return GetXMPBlob();
}

}  // namespace kelvra::ui
