/*
 * Runs the document operations on real metadata objects. One test writes tracks, serializes the
 * metadata and opens the packet in a second document; the other branches a document and follows
 * its identifiers through saves. Both start with NewXMP, which binds the document to the metadata
 * object that the later calls work on. The metadata is then read directly, so the checks see what
 * was written and not just what the document remembers.
 */
#include <gtest/gtest.h>

#include "yultemporalxmp/XMPDocOpsTemporal.h"

namespace yultemporalxmp {
namespace {

// Fills only the fields these tests look at. Frame and sample values are 0 and the remaining texts
// are empty.
XMPTemporalMetadataInfo Marker(const char* name, const char* comment, std::int64_t start, std::int64_t length,
                               const char* type) {
  return XMPTemporalMetadataInfo(name, comment, start, 0, 0, length, 0, 0, type, "", "", "", {}, "", "");
}

// The result of GetProperty is not looked at, and `value` starts out empty. `name` may also be a
// path into a struct, as "xmpMM:DerivedFrom/stRef:instanceID" below.
std::string Id(const SXMPMeta& meta, const char* name) {
  std::string value;
  meta.GetProperty(kXMP_NS_XMP_MM, name, &value, nullptr);
  return value;
}

// Tracks travel through a packet: written on a change, read back when a
// document opens, markers in ascending start time.
TEST(XMPDocOpsTemporal, TracksSurviveAPacket) {
  SXMPMeta meta;
  XMPDocOpsTemporal doc;
  doc.NewXMP(&meta, "", 0);
  const std::string documentId = Id(meta, "xmpMM:DocumentID");
  // A backward search from position 0 can match only at the start, so 0 means that the prefix is
  // there.
  EXPECT_EQ(documentId.rfind("xmp.did:", 0), 0u);
  // At this scale 254016000000 units are one second: the first marker added starts at 10 s and
  // lasts 10160640000 units, or 0.04 s.
  XMPTrack alerts(254016000000);
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the "e" would become part of it.
  alerts.AddMarker(Marker("Comment Marker",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x9C\x93",
                          2540160000000, 10160640000, "AlertUserNote"));
  // Starts at 1 s but is added last, so the check of the order below shows sorting by start time
  // and not the order of adding.
  alerts.AddMarker(Marker("Video Too Dark Alert", "", 254016000000, 5, "AlertVideoTooLow"));
  doc.AddTrack("Alerts", alerts);
  doc.TrackListChanged();
  doc.PrepareForSave("", 0);
  EXPECT_EQ(Id(meta, "xmpMM:DocumentID"), documentId) << "the document keeps its id";
  std::string packet;
  meta.SerializeToBuffer(&packet);

  // A separate metadata object parsed from the packet: `read` shares nothing with `doc`, so
  // whatever it finds has travelled through the text.
  SXMPMeta back(packet.data(), static_cast<XMP_StringLen>(packet.size()));
  XMPDocOpsTemporal read;
  read.OpenXMP(&back, "video/x-msvideo", 0);
  auto track = read.TrackListIteratorBegin();
  ASSERT_NE(track, read.TrackListIteratorEnd());
  EXPECT_EQ(track->GetTrackName(), "Alerts");
  EXPECT_EQ(track->GetTimeScale(), 254016000000);
  ASSERT_EQ(track->Markers().size(), 2u);
  auto first = track->MarkerListIteratorBegin();
  std::string text;
  EXPECT_EQ(first->first, 254016000000) << "ascending start";
  EXPECT_TRUE(first->second.GetMarkerField(XMPTemporalMetadataInfo::kMarkerField_Type, &text));
  EXPECT_EQ(text, "AlertVideoTooLow");
  auto second = std::next(first);
  EXPECT_EQ(second->second.GetDuration(), 10160640000);
  second->second.GetMarkerField(XMPTemporalMetadataInfo::kMarkerField_Comment, &text);
  EXPECT_EQ(text,
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x9C\x93");
  EXPECT_FALSE(second->second.GetMarkerField(99, &text));

  // A cleared track stays, with no markers.
  track->ClearMarkers();
  // Clearing changes only the document's own list; this call carries the change into `back`, where
  // the next two lines look for it.
  read.TrackListChanged();
  EXPECT_EQ(back.CountArrayItems(kXMP_NS_DM, "xmpDM:Tracks"), 1);
  EXPECT_EQ(back.CountArrayItems(kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers"), 0);
}

TEST(XMPDocOpsTemporal, BranchIsADerivedCopy) {
  SXMPMeta meta;
  XMPDocOpsTemporal doc;
  doc.NewXMP(&meta, "", 0);
  // An ordinary property outside the tracks, set to show that a branch copies the rest of the
  // metadata too.
  meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", "12");
  doc.AddTrack("Alerts", XMPTrack());
  doc.TrackListChanged();
  SXMPMeta copy;
  XMPDocOpsTemporal branch;
  doc.BranchXMP(&branch, &copy, "video/quicktime", 0);
  std::string scene;
  EXPECT_TRUE(copy.GetProperty(kXMP_NS_DM, "xmpDM:scene", &scene, nullptr));
  EXPECT_NE(Id(copy, "xmpMM:DocumentID"), Id(meta, "xmpMM:DocumentID"));
  EXPECT_EQ(Id(copy, "xmpMM:OriginalDocumentID"), Id(meta, "xmpMM:DocumentID"));
  EXPECT_EQ(Id(copy, "xmpMM:DerivedFrom/stRef:instanceID"), Id(meta, "xmpMM:InstanceID"));
  EXPECT_EQ(branch.TrackListIteratorBegin()->GetTrackName(), "Alerts");
  // New instance ids follow noted changes only.
  doc.PrepareForSave("", 0);
  // Taken after one save, which uses up any change pending from the track calls. The second save
  // then has nothing new and must keep the id.
  const std::string instance = Id(meta, "xmpMM:InstanceID");
  doc.PrepareForSave("", 0);
  EXPECT_EQ(Id(meta, "xmpMM:InstanceID"), instance);
  doc.NoteChange("/metadata");
  doc.PrepareForSave("", 0);
  EXPECT_NE(Id(meta, "xmpMM:InstanceID"), instance);
  // A new document starts empty.
  doc.NewXMP(&meta, "", 0);
  // The scene was set on the metadata object and not through `doc`, so its absence shows that the
  // object itself was erased.
  EXPECT_FALSE(meta.DoesPropertyExist(kXMP_NS_DM, "xmpDM:scene"));
  EXPECT_EQ(doc.TrackListIteratorBegin(), doc.TrackListIteratorEnd());
}

}  // namespace
}  // namespace yultemporalxmp
