/*
 * Holds a document's tracks and markers in memory and carries them to and from the xmpDM:Tracks
 * array of an XMP packet, while keeping the packet's document and instance ids up to date. OpenXMP
 * fills the list from the packet; AddTrack changes only the list and marks it dirty; WriteTracks
 * replaces the whole array when saving, branching or told that the list changed. The caller's
 * SXMPMeta is held by pointer, so it must stay alive while these calls are made.
 */
#include "yultemporalxmp/XMPDocOpsTemporal.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "xmp/XMPDocIds.h"
#include "yulmediatypes/TickTime.h"

namespace yultemporalxmp {

namespace {

constexpr const char* kTracks = "xmpDM:Tracks";

// Field("xmpDM:Tracks[1]", "trackName") gives "xmpDM:Tracks[1]/xmpDM:trackName".
std::string Field(const std::string& path, const char* name) { return path + "/xmpDM:" + name; }

// A missing property leaves the string empty, so absent fields read as "" and, through ToInt64, as
// 0.
std::string Get(const SXMPMeta& meta, const std::string& path) {
  std::string value;
  meta.GetProperty(kXMP_NS_DM, path.c_str(), &value, nullptr);
  return value;
}

// Text with no leading number gives 0, and anything after the digits is ignored: "12abc" gives 12.
// Values out of range are clamped by strtoll.
std::int64_t ToInt64(const std::string& text) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : static_cast<std::int64_t>(v);
}

// "f254016000000" (a frame rate in units per second), or a plain number.
std::int64_t ParseTimeScale(const std::string& text) {
  const std::string digits = !text.empty() && text[0] == 'f' ? text.substr(1) : text;
  const std::int64_t scale = ToInt64(digits);
  // "f30" gives 30, while "", "f0" and negative numbers fall back to ticks per second, so a
  // track's scale is always positive.
  return scale > 0 ? scale : yulmediatypes::kTicksPerSecond;
}

}  // namespace

void XMPDocOpsTemporal::NewXMP(SXMPMeta* meta, const std::string& mimeType, XMP_OptionBits options) {
  (void)options;
  meta_ = meta;
  mimeType_ = mimeType;
  tracks_.clear();
  changed_ = false;
  if (meta_ == nullptr) return;
  // The packet is emptied first, so EnsureIds finds no document id and creates both ids afresh.
  meta_->Erase();
  EnsureIds(true);
}

void XMPDocOpsTemporal::OpenXMP(SXMPMeta* meta, const std::string& mimeType, XMP_OptionBits options) {
  (void)options;
  meta_ = meta;
  mimeType_ = mimeType;
  changed_ = false;
  // Opening adds no ids; a packet without them gets them in PrepareForSave.
  ReadTracks();
}

void XMPDocOpsTemporal::BranchXMP(XMPDocOpsTemporal* target, SXMPMeta* targetMeta,
                                  const std::string& mimeType, XMP_OptionBits options) const {
  (void)options;
  // Checked before anything is modified, so a refused branch leaves the target as it was.
  if (target == nullptr || targetMeta == nullptr)
    throw XMP_Error(kXMPErr_BadParam, "No document to branch into");
  *targetMeta = meta_ != nullptr ? meta_->Clone() : SXMPMeta();
  target->meta_ = targetMeta;
  target->mimeType_ = mimeType;
  target->tracks_ = tracks_;
  target->changed_ = false;
  // The clone still carries the source's ids. They must be read now, since the branch's own ids
  // overwrite them below.
  std::string documentId, instanceId, original;
  targetMeta->GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &documentId, nullptr);
  targetMeta->GetProperty(kXMP_NS_XMP_MM, "xmpMM:InstanceID", &instanceId, nullptr);
  // An existing original id is kept, so it names the first ancestor: branching A to B and then B
  // to C leaves A as the original in both.
  if (!targetMeta->GetProperty(kXMP_NS_XMP_MM, "xmpMM:OriginalDocumentID", &original, nullptr) &&
      !documentId.empty())
    targetMeta->SetProperty(kXMP_NS_XMP_MM, "xmpMM:OriginalDocumentID", documentId.c_str());
  // Removes the source's own ancestry first; otherwise an old field would survive whenever the
  // matching id is empty.
  targetMeta->DeleteProperty(kXMP_NS_XMP_MM, "xmpMM:DerivedFrom");
  if (!documentId.empty())
    targetMeta->SetStructField(kXMP_NS_XMP_MM, "xmpMM:DerivedFrom", kXMP_NS_XMP_ResourceRef, "documentID",
                               documentId.c_str());
  if (!instanceId.empty())
    targetMeta->SetStructField(kXMP_NS_XMP_MM, "xmpMM:DerivedFrom", kXMP_NS_XMP_ResourceRef, "instanceID",
                               instanceId.c_str());
  targetMeta->SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", xmp::NewDocumentId().c_str());
  targetMeta->SetProperty(kXMP_NS_XMP_MM, "xmpMM:InstanceID", xmp::NewInstanceId().c_str());
  // The copied list may hold tracks the source has added but not yet written, so the cloned packet
  // is brought in line with it.
  target->WriteTracks();
}

void XMPDocOpsTemporal::NoteChange(const std::string& partName) {
  (void)partName;
  changed_ = true;
}

void XMPDocOpsTemporal::PrepareForSave(const std::string& mimeType, XMP_OptionBits options) {
  (void)mimeType;
  (void)options;
  if (meta_ == nullptr) return;
  if (tracksDirty_) WriteTracks();
  // A save after a noted change gets a new instance id. Saving again without one keeps the id,
  // because the flag is cleared below.
  EnsureIds(changed_);
  changed_ = false;
}

void XMPDocOpsTemporal::AddTrack(const std::string& name, const XMPTrack& track) {
  tracksDirty_ = true;
  tracks_.push_back(track);
  // The name passed in replaces whatever name the copied track had.
  tracks_.back().SetTrackName(name);
}

void XMPDocOpsTemporal::TrackListChanged() {
  changed_ = true;
  WriteTracks();
}

// Uses meta_ unchecked, so callers must rule out null first. An existing document id is never
// replaced, only the instance id.
void XMPDocOpsTemporal::EnsureIds(bool newInstance) {
  if (!meta_->DoesPropertyExist(kXMP_NS_XMP_MM, "xmpMM:DocumentID"))
    meta_->SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", xmp::NewDocumentId().c_str());
  if (newInstance || !meta_->DoesPropertyExist(kXMP_NS_XMP_MM, "xmpMM:InstanceID"))
    meta_->SetProperty(kXMP_NS_XMP_MM, "xmpMM:InstanceID", xmp::NewInstanceId().c_str());
}

void XMPDocOpsTemporal::ReadTracks() {
  tracks_.clear();
  tracksDirty_ = false;
  if (meta_ == nullptr) return;
  const XMP_Index count = meta_->CountArrayItems(kXMP_NS_DM, kTracks);
  // XMP array indexes start at 1, so the last item is number count.
  for (XMP_Index t = 1; t <= count; ++t) {
    const std::string track = std::string(kTracks) + "[" + std::to_string(t) + "]";
    // The time scale goes into the track's constructor, so the frame rate is read ahead of the
    // other fields.
    XMPTrack read(ParseTimeScale(Get(*meta_, Field(track, "frameRate"))));
    read.SetTrackName(Get(*meta_, Field(track, "trackName")));
    const std::string markers = Field(track, "markers");
    const XMP_Index n = meta_->CountArrayItems(kXMP_NS_DM, markers.c_str());
    for (XMP_Index m = 1; m <= n; ++m) {
      const std::string at = markers + "[" + std::to_string(m) + "]";
      read.AddMarker(XMPTemporalMetadataInfo(
          Get(*meta_, Field(at, "name")), Get(*meta_, Field(at, "comment")),
          ToInt64(Get(*meta_, Field(at, "startTime"))), 0, 0, ToInt64(Get(*meta_, Field(at, "duration"))), 0,
          0, Get(*meta_, Field(at, "type")), Get(*meta_, Field(at, "location")),
          Get(*meta_, Field(at, "target")), Get(*meta_, Field(at, "speaker")), {},
          Get(*meta_, Field(at, "cuePointType")), Get(*meta_, Field(at, "probability"))));
    }
    tracks_.push_back(std::move(read));
  }
}

void XMPDocOpsTemporal::WriteTracks() {
  if (meta_ == nullptr) return;
  tracksDirty_ = false;
  // Items are appended below, so the old array has to go first or every write would repeat the
  // tracks. With an empty list the property stays absent.
  meta_->DeleteProperty(kXMP_NS_DM, kTracks);
  XMP_Index t = 0;
  for (const XMPTrack& track : tracks_) {
    meta_->AppendArrayItem(kXMP_NS_DM, kTracks, kXMP_PropValueIsArray, nullptr, kXMP_PropValueIsStruct);
    const std::string path = std::string(kTracks) + "[" + std::to_string(++t) + "]";
    meta_->SetProperty(kXMP_NS_DM, Field(path, "trackName").c_str(), track.GetTrackName().c_str());
    meta_->SetProperty(kXMP_NS_DM, Field(path, "frameRate").c_str(),
                       ("f" + std::to_string(track.GetTimeScale())).c_str());
    const std::string markers = Field(path, "markers");
    for (const auto& [start, marker] : track.Markers()) {
      meta_->AppendArrayItem(kXMP_NS_DM, markers.c_str(), kXMP_PropArrayIsOrdered, nullptr,
                             kXMP_PropValueIsStruct);
      // The item just appended is the last one, so the current count is its index.
      const std::string at =
          markers + "[" + std::to_string(meta_->CountArrayItems(kXMP_NS_DM, markers.c_str())) + "]";
      meta_->SetProperty(kXMP_NS_DM, Field(at, "startTime").c_str(), std::to_string(start).c_str());
      meta_->SetProperty(kXMP_NS_DM, Field(at, "duration").c_str(),
                         std::to_string(marker.GetDuration()).c_str());
      // Pairs each text field with its property name. ReadTracks looks up the same names, so a
      // change here needs the matching change there.
      static const struct {
        std::int32_t field;
        const char* name;
      } kTexts[] = {
          {XMPTemporalMetadataInfo::kMarkerField_Name, "name"},
          {XMPTemporalMetadataInfo::kMarkerField_Comment, "comment"},
          {XMPTemporalMetadataInfo::kMarkerField_Type, "type"},
          {XMPTemporalMetadataInfo::kMarkerField_Location, "location"},
          {XMPTemporalMetadataInfo::kMarkerField_Target, "target"},
          {XMPTemporalMetadataInfo::kMarkerField_Speaker, "speaker"},
          {XMPTemporalMetadataInfo::kMarkerField_CuePointType, "cuePointType"},
          {XMPTemporalMetadataInfo::kMarkerField_Probability, "probability"},
      };
      for (const auto& text : kTexts) {
        std::string value;
        marker.GetMarkerField(text.field, &value);
        // Name, comment and type are always written; the others when set.
        if (!value.empty() || text.field == XMPTemporalMetadataInfo::kMarkerField_Name ||
            text.field == XMPTemporalMetadataInfo::kMarkerField_Comment ||
            text.field == XMPTemporalMetadataInfo::kMarkerField_Type)
          meta_->SetProperty(kXMP_NS_DM, Field(at, text.name).c_str(), value.c_str());
      }
    }
  }
}

}  // namespace yultemporalxmp
