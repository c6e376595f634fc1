/*
 * Checks the exchange between a clip's properties and its XMP, in both directions.
 * WritePropertiesToXMP and the point and marker methods write to the document, ApplyXMPToClip and
 * ReadUserDefectsFromXMP read from it, and a stored packet is kept beside the live document. The
 * test host supplies the settings that decide what is written and how changes are grouped for
 * undo, so a test sets them before the calls they affect. Later tests cover loading, merging and
 * comparing packets, parsing them ahead on threads, and reading XMP from media files.
 */
#include <gtest/gtest.h>

#include "model/ClipNameTables.h"
#include "model/ClipXMPHelpers.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;
using kelvra::ui::kXMP_NS_Kelv;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrame = 10160640000;  // 25 frames per second
constexpr std::int64_t kInvalid = yulmediatypes::kTime_Invalid;

std::string Value(CClipInfo& clip, const char* ns, const char* path) {
  std::string value;
  if (!clip.GetXMPMeta().GetProperty(ns, path, &value, nullptr)) return "<none>";
  return value;
}

// Builds a packet with the toolkit alone, so that a clip's reading is not tested against its own
// writing.
std::string PacketWith(const std::vector<std::pair<const char*, std::string>>& dm) {
  SXMPMeta meta;
  for (const auto& [path, value] : dm) meta.SetProperty(kXMP_NS_DM, path, value.c_str());
  std::string packet;
  meta.SerializeToBuffer(&packet);
  return packet;
}

// Holds a host and a clip bound to it by pointer. Members are destroyed in reverse order, so clip_
// has to stay declared after host_ to let go of its clip while the host still exists.
class ClipXMP : public testing::Test {
 protected:
  void SetUp() override { clip_ = NewClip(); }
  // The times are set before InitializeXMP because that call already writes them to the new
  // document. The clip is 250 frames long and starts at one hour.
  CClipInfoPtr NewClip() {
    CClipInfoPtr clip = MakeClip(&host_);
    clip->SetFrameDuration(kFrame);
    clip->SetDuration(10 * kSecond);
    clip->SetStartTime(3600 * kSecond);
    clip->InitializeXMP(nullptr, "");
    return clip;
  }
  FreshUndo fresh_;
  TestHost host_;
  CClipInfoPtr clip_;
};

TEST_F(ClipXMP, WhatInjectMetadataDecides) {
  for (std::int32_t inject : {0, 1}) {
    SCOPED_TRACE(inject);
    // Set before the clip is made, since creating its XMP already writes under this setting.
    host_.inject = inject;
    const CClipInfoPtr clip = NewClip();
    clip->SetClipName(u"Interview 03");
    clip->SetScene(u"12B");
    clip->SetTake(4);
    clip->SetNote(u"caf\u00e9");
    clip->SetGoodFlag(1);
    clip->SetRating(3);
    clip->SetDeviceName(u"Cam A");
    clip->SetFileCodec(u"DV");
    clip->SetImageSize(720, 576);
    clip->SetFieldOrder(1);
    clip->SetAudioFormat(48000, 16, 2);
    clip->SetVideoInPoint(kSecond);
    clip->AddUserDefect(2 * kSecond, u"marker");
    // Written afresh under this setting.
    clip->GetXMPMeta().Erase();
    // Erasing the metadata takes the tracks with it, so the temporal document is opened again
    // before the properties are written.
    clip->OpenTemporalXMP();
    clip->WritePropertiesToXMP();
    // Always: the shot name, the technical values, the points.
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:shotName"), "Interview 03");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:videoFrameSize/stDim:w"), "720");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:videoFieldOrder"), "Lower");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:audioSampleType"), "16Int");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:audioChannelType"), "Stereo");
    // The duration is written in frames: 10 s at 25 frames per second.
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:duration/xmpDM:value"), "250");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:startTimecode/xmpDM:timeValue"), "01:00:00:00");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:startTimecode/xmpDM:timeFormat"), "25Timecode");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:startTimeScale"), "25");
    // Points are written in ticks, with the ticks per second as their scale. Setting the video in
    // point also wrote the audio one.
    EXPECT_EQ(Value(*clip, kXMP_NS_Kelv, "xmpKelv:videoInPoint/xmpKelv:value"), "254016000000");
    EXPECT_EQ(Value(*clip, kXMP_NS_Kelv, "xmpKelv:audioInPoint/xmpKelv:scale"), "254016000000");
    // Descriptive values and markers only when injecting.
    const bool on = inject == 1;
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:scene"), on ? "12B" : "<none>");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:takeNumber"), on ? "4" : "<none>");
    // The text leaves the clip as UTF-8: the last letter becomes the two bytes C3 A9.
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:comment"), on ? "caf\xC3\xA9" : "<none>");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:good"), on ? "True" : "<none>");
    EXPECT_EQ(Value(*clip, kXMP_NS_XMP, "xmp:Rating"), on ? "3" : "<none>");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:cameraModel"), on ? "Cam A" : "<none>");
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:videoCompressor"), on ? "DV" : "<none>");
    // XMP arrays count from 1, so this is the first marker of the first track.
    EXPECT_EQ(Value(*clip, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:comment"),
              on ? "marker" : "<none>");
  }
}

TEST_F(ClipXMP, WritingRules) {
  // Rating 0 leaves an existing value; any other, negative included, is written.
  clip_->GetXMPMeta().SetProperty(kXMP_NS_XMP, "xmp:Rating", "5");
  clip_->SetRating(0);
  clip_->WritePropertiesToXMP();
  EXPECT_EQ(Value(*clip_, kXMP_NS_XMP, "xmp:Rating"), "5");
  // The property is unsigned and holds 0xFFFFFFFF, but the XMP text is signed, so "-1" is written.
  clip_->SetRating(static_cast<std::uint32_t>(-1));
  clip_->WritePropertiesToXMP();
  EXPECT_EQ(Value(*clip_, kXMP_NS_XMP, "xmp:Rating"), "-1");
  // The out point stored is the first frame after the clip; clearing the in
  // point deletes both its fields.
  clip_->SetVideoInPoint(kSecond);
  clip_->SetVideoOutPoint(5 * kSecond);
  // The clip keeps the out point as 5 s while the XMP has 1280240640000, one frame more. The
  // setter wrote this itself, as no WritePropertiesToXMP call comes between.
  EXPECT_EQ(Value(*clip_, kXMP_NS_Kelv, "xmpKelv:videoOutPoint/xmpKelv:value"),
            std::to_string(5 * kSecond + kFrame));
  clip_->ClearVideoInPoint();
  EXPECT_EQ(Value(*clip_, kXMP_NS_Kelv, "xmpKelv:videoInPoint/xmpKelv:value"), "<none>");
  EXPECT_EQ(Value(*clip_, kXMP_NS_Kelv, "xmpKelv:audioInPoint/xmpKelv:value"), "<none>");
  // An existing pixel aspect ratio stays; -1 writes none.
  clip_->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:videoPixelAspectRatio", "16/15");
  clip_->SetPixelAspectRatio(2.0f);
  clip_->WritePropertiesToXMP();
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:videoPixelAspectRatio"), "16/15");
  const CClipInfoPtr fresh = NewClip();
  EXPECT_EQ(Value(*fresh, kXMP_NS_DM, "xmpDM:videoPixelAspectRatio"), "<none>");
  // Analysed clips get no duration, start timecode or rate from their
  // properties; a clip starting at 0 gets no start timecode.
  for (std::uint32_t status : {4u, 6u, 8u}) {
    // NewClip would not do here: it creates the XMP while the clip still has its first status, and
    // the status has to be set before that.
    const CClipInfoPtr analysed = MakeClip(&host_);
    analysed->SetFrameDuration(kFrame);
    analysed->SetDuration(kSecond);
    analysed->SetStartTime(kSecond);
    analysed->SetStatus(status, false);
    analysed->InitializeXMP(nullptr, "");
    EXPECT_EQ(Value(*analysed, kXMP_NS_DM, "xmpDM:duration/xmpDM:value"), "<none>") << status;
    EXPECT_EQ(Value(*analysed, kXMP_NS_DM, "xmpDM:videoFrameRate"), "<none>") << status;
  }
  // The start time is left at 0, which suppresses the start timecode but not the frame rate.
  const CClipInfoPtr atZero = MakeClip(&host_);
  atZero->SetFrameDuration(kFrame);
  atZero->SetDuration(kSecond);
  atZero->InitializeXMP(nullptr, "");
  EXPECT_EQ(Value(*atZero, kXMP_NS_DM, "xmpDM:startTimecode/xmpDM:timeValue"), "<none>");
  EXPECT_EQ(Value(*atZero, kXMP_NS_DM, "xmpDM:videoFrameRate"), "25.000000");
}

TEST_F(ClipXMP, MetadataPanelStoresAreOneUndoStep) {
  kelvra::ui::UndoRedoMgr* undo = kelvra::ui::UndoRedoMgr::Get();
  std::vector<CClipInfoPtr> clips = {NewClip(), NewClip(), NewClip()};
  // Matches the number of stores that follow. The host's countdown is back at 0 after the last of
  // them, which closes the undo group.
  host_.selected = 3;
  for (const CClipInfoPtr& clip : clips) {
    clip->SetScene(u"S9");
    // The flag has to enclose the apply: it makes the change part of the panel's group instead of
    // a step of its own.
    clip->SetMetadataPanelStore(true);
    clip->ApplyXMPToProperties(true);
    clip->SetMetadataPanelStore(false);
  }
  EXPECT_EQ(host_.countdown, 0);
  ASSERT_TRUE(undo->CanUndo());
  EXPECT_EQ(std::u16string(undo->GetUndoLabel()), u"Metadata Change");
  undo->Undo();
  // Three separate steps would leave two here to undo.
  EXPECT_FALSE(undo->CanUndo()) << "one step for the three clips";
  // A store with no selected editable clip still closes its group.
  host_.selected = 0;
  // This value tells the two steps apart: it must survive the undo of the change made afterwards.
  clips[0]->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:scene", "T1");
  clips[0]->SetMetadataPanelStore(true);
  clips[0]->ApplyXMPToProperties(true);
  clips[0]->SetMetadataPanelStore(false);
  EXPECT_EQ(host_.countdown, 0);
  clips[1]->SetScene(u"after");
  // If the panel's group were still open, this change would join it and the undo would take T1
  // back as well.
  clips[1]->CommitChanges(true);
  undo->Undo();
  EXPECT_EQ(clips[0]->GetScene(), u"T1") << "the panel store was a step of its own";
}

TEST_F(ClipXMP, ShotNamesRenameTheClip) {
  struct Case {
    const char* shotName;
    std::int32_t fileCounter, take;
    std::uint32_t status;
    // The expected name without the counter and take parts that the clip recognises as its own.
    const char16_t* rootName;
    const char16_t* clipName;
    // A shot name never changes the counter in these cases: it equals the value set before.
    std::int32_t counterAfter;
    const char16_t* fileName;
  };
  // With counter 3 and take 2, " (02)" and then " 03" are taken off, leaving "Interview". With
  // counter 0 the " 03" belongs to the name. In "a/b:c." the slash becomes an underscore, and the
  // colon and the final dot go.
  const Case cases[] = {
      {"Interview 03 (02)", 3, 2, 3, u"Interview", u"Interview 03 (02)", 3, u"Clip"},
      {"Interview 03 (02)", 0, 2, 3, u"Interview 03", u"Interview 03 (02)", 0, u"Clip"},
      {"a/b:c.", 0, 0, 3, u"a_bc", u"a_bc", 0, u"Clip"},
      {"Clip 02", 2, 0, 1, u"Clip", u"Clip 02", 2, u"Clip 02"},  // the name the clip would carry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shotName);
    const CClipInfoPtr clip = NewClip();
    clip->SetFileCounter(c.fileCounter);
    clip->SetTake(c.take);
    clip->SetStatus(c.status, false);
    clip->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:shotName", c.shotName);
    // The packet has the same take as the property, so applying it does not change the take that
    // the shot name is matched against.
    clip->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:takeNumber", std::to_string(c.take).c_str());
    clip->ApplyXMPToClip();
    EXPECT_EQ(clip->GetRootName(), c.rootName);
    EXPECT_EQ(clip->GetClipName(), c.clipName);
    EXPECT_EQ(clip->GetFileCounter(), c.counterAfter);
    // The rows with status 3 keep their file name. The last row has status 1, and there the file
    // name follows the shot name.
    EXPECT_EQ(clip->GetFileName(), c.fileName);
  }
}

TEST_F(ClipXMP, ReadingValuesBack) {
  struct Case {
    const char* path;
    const char* text;
    // A function for each row, since the rows read different getters.
    std::function<bool(CClipInfo&)> check;
  };
  // Numbers take the leading digits, so "7x" gives 7 and "x7" gives 0. A flag text counts as true
  // when it begins with "true" in either case, so "Trueish" passes and "yes" does not.
  const std::vector<Case> cases = {
      {"xmpDM:takeNumber", "7x", [](CClipInfo& c) { return c.GetTake() == 7; }},
      {"xmpDM:takeNumber", "x7", [](CClipInfo& c) { return c.GetTake() == 0; }},
      {"xmpDM:good", "TRUE", [](CClipInfo& c) { return c.GetGoodFlag() == 1; }},
      {"xmpDM:good", "Trueish", [](CClipInfo& c) { return c.GetGoodFlag() == 1; }},
      {"xmpDM:good", "yes", [](CClipInfo& c) { return c.GetGoodFlag() == 0; }},
      {"xmpDM:scene", "\xE5\x9C\xBA\xE9\x9D\xA2",
       [](CClipInfo& c) { return c.GetScene() == u"\u573a\u9762"; }},
  };
  for (const Case& c : cases) {
    const CClipInfoPtr clip = NewClip();
    // Starting from 1 makes the "yes" row show that the flag is really cleared.
    clip->SetGoodFlag(1);
    clip->GetXMPMeta().SetProperty(kXMP_NS_DM, c.path, c.text);
    clip->ApplyXMPToClip();
    EXPECT_TRUE(c.check(*clip)) << c.path << " " << c.text;
  }
  for (const char* rating : {"0", "-1"}) {
    // Set again for each text: "0" has to leave the 4 alone, and "-1" has to replace it.
    clip_->SetRating(4);
    clip_->GetXMPMeta().SetProperty(kXMP_NS_XMP, "xmp:Rating", rating);
    clip_->ApplyXMPToClip();
    EXPECT_EQ(clip_->GetRating(), rating[0] == '0' ? 4u : 0xFFFFFFFFu);
  }
  // The start time comes from the timecode only while the clip has neither
  // duration nor start.
  const CClipInfoPtr clip = MakeClip(&host_);
  clip->SetFrameDuration(8475667200);  // 29.97
  clip->InitializeXMP(nullptr, "");
  clip->GetXMPMeta().SetStructField(kXMP_NS_DM, "xmpDM:startTimecode", kXMP_NS_DM, "timeValue",
                                    "00:10:00;00");
  clip->ApplyXMPToClip();
  // Ten minutes of drop-frame timecode are 17982 frames, not 18000.
  EXPECT_EQ(clip->GetStartTime(), 17982 * 8475667200);
  clip->SetStartTime(0);
  // The start is 0 again, but now there is a duration, so the same timecode is ignored.
  clip->SetDuration(kSecond);
  clip->ApplyXMPToClip();
  EXPECT_EQ(clip->GetStartTime(), 0);
}

// In and out points of a packet are taken only as the point setters would
// take them.
TEST_F(ClipXMP, PointsFromAPacket) {
  struct Case {
    const char* name;
    // Ticks as text. The out value is the first frame after the clip, so it is one frame more than
    // the out point expected from it.
    std::string in, out;  // "" for none
    std::int64_t inAfter, outAfter;
  };
  // In the "out before in" row the out point becomes 2 s, before the in point at 4 s, and both are
  // dropped. Text that is no number reads as 0, which is a valid in point.
  const Case cases[] = {
      {"both inside", std::to_string(kSecond), std::to_string(3 * kSecond + kFrame), kSecond, 3 * kSecond},
      {"out equal to one frame gives 0", "", std::to_string(kFrame), kInvalid, 0},
      {"out below one frame stays", "", std::to_string(kFrame - 1), kInvalid, kInvalid},
      {"in at the duration is refused", std::to_string(10 * kSecond), "", kInvalid, kInvalid},
      {"negative in is refused", "-5", "", kInvalid, kInvalid},
      {"out before in: neither", std::to_string(4 * kSecond), std::to_string(2 * kSecond + kFrame), kInvalid,
       kInvalid},
      {"not a number reads 0", "abc", "", 0, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CClipInfoPtr clip = NewClip();
    SXMPMeta& xmp = clip->GetXMPMeta();
    // A row without a value leaves the field out of the packet altogether.
    if (!c.in.empty())
      xmp.SetStructField(kXMP_NS_Kelv, "xmpKelv:videoInPoint", kXMP_NS_Kelv, "value", c.in.c_str());
    if (!c.out.empty())
      xmp.SetStructField(kXMP_NS_Kelv, "xmpKelv:videoOutPoint", kXMP_NS_Kelv, "value", c.out.c_str());
    clip->ApplyXMPToClip();
    EXPECT_EQ(clip->GetVideoInPoint(), c.inAfter);
    EXPECT_EQ(clip->GetVideoOutPoint(), c.outAfter);
  }
}

TEST_F(ClipXMP, CommentMarkersInTheAlertsTrack) {
  // Without InjectMetadata the document is never touched.
  host_.inject = 0;
  clip_->AddUserDefect(kSecond, u"hidden");
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:trackName"), "<none>");
  host_.inject = 1;
  // Markers are written again on removal, now with injection on. None is left, so no track may be
  // created. 12 is the type that comment markers have.
  clip_->RemoveUserDefectAt(kSecond, 12, true);
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:trackName"), "<none>") << "no marker: no track";
  // Alerts are never written; a comment is cut to 128 bytes on a character.
  qd::ctrl::AnalyzerDefect alert;
  alert.type = 0;
  alert.start = 0;
  alert.end = kFrame;
  // The clip has status 8 just while the alert is closed into its list, and goes back to 1 before
  // the comment is added.
  clip_->SetStatus(8, false);
  clip_->CloseOpenDefect(alert, true);
  clip_->SetStatus(1, false);
  // Each of the last two letters takes two bytes in UTF-8. The first would end at byte 129, so it
  // is dropped whole and 127 bytes remain.
  const std::u16string comment = std::u16string(127, u'x') + u"\u00e9\u00e9";
  clip_->AddUserDefect(2 * kSecond, comment);
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:trackName"), "Alerts");
  // The track's rate is the number of ticks per second, so marker times are plain tick counts.
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:frameRate"), "f254016000000");
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:comment"),
            std::string(127, 'x'));
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:type"), "AlertUserNote");
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:name"), "Comment Marker");
  // The alert would be the second marker if alerts were written.
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers[2]/xmpDM:type"), "<none>");
  // The last marker deleted leaves the track, empty, in the stored packet.
  clip_->RemoveUserDefectAt(2 * kSecond, 12, true);
  // Another clip reads the stored packet, which shows that the removal was stored and not just
  // made in the live document.
  const CClipInfoPtr reader = NewClip();
  reader->SetXMPPacket(clip_->GetXMPBlob(), false);
  EXPECT_EQ(Value(*reader, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:trackName"), "Alerts");
  EXPECT_EQ(reader->GetXMPMeta().CountArrayItems(kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers"), 0);
}

TEST_F(ClipXMP, CommentMarkersReadBack) {
  yultemporalxmp::XMPDocOpsTemporal document;
  SXMPMeta meta;
  document.NewXMP(&meta, "", 0);
  yultemporalxmp::XMPTrack track(kSecond);
  // The duration of 77 is deliberately not a frame, so the check on the end tick below can tell
  // whether it was used.
  auto marker = [](const char* type, const char* comment, std::int64_t start) {
    return yultemporalxmp::XMPTemporalMetadataInfo("n", comment, start, 0, 0, 77, 0, 0, type, "", "", "", {},
                                                   "", "");
  };
  track.AddMarker(marker("AlertVideoTooLow", "dark", kSecond));
  // The literal is split after \x9F because a hex escape takes as many hex digits as follow, and
  // the "e" would be one of them.
  track.AddMarker(marker("AlertUserNote",
                         "Gr\xC3\xBC\xC3\x9F"
                         "e \xF0\x9F\x8E\xAC",
                         2 * kSecond));
  track.AddMarker(marker("AlertUserNote", "from the file", 3 * kSecond));
  document.AddTrack("Alerts", track);
  // The track list is announced as changed before the packet is serialised, so that the packet
  // carries the new track.
  document.TrackListChanged();
  std::string packet;
  meta.SerializeToBuffer(&packet);

  // The outcome is the same under both settings: the markers of the track win.
  for (std::int32_t precedence : {1, 0}) {
    SCOPED_TRACE(precedence);
    host_.precedence = precedence;
    const CClipInfoPtr clip = NewClip();
    // At the same time as a marker of the file, so the text found at 3 s shows which one won.
    clip->AddUserDefect(3 * kSecond, u"the clip's own");
    clip->SetXMPPacket(packet, false);
    // SetXMPPacket applies values; the markers merge separately.
    ASSERT_EQ(clip->ReadUserDefectsFromXMP(), 0);
    ASSERT_EQ(clip->UserDefects().Count(), 2) << "the alert is no comment marker";
    std::u16string text;
    ASSERT_TRUE(clip->FindUserDefectAt(2 * kSecond, text));
    EXPECT_EQ(text, u"Gr\u00fc\u00dfe \U0001F3AC");
    qd::ctrl::AnalyzerDefect d;
    clip->UserDefects().Read(0, d);
    EXPECT_EQ(d.end, d.start + kFrame) << "one frame, whatever the marker's duration";
    // Reading replaces the clip's markers: the removed ones come back only
    // from the track; the file's marker at 3 s is in the track too.
    ASSERT_TRUE(clip->FindUserDefectAt(3 * kSecond, text));
    EXPECT_EQ(text, u"from the file");
  }
  // Without an "Alerts" track the clip keeps its markers.
  const CClipInfoPtr clip = NewClip();
  clip->AddUserDefect(kSecond, u"kept");
  // This packet has a scene but no tracks, so reading the markers succeeds without touching the
  // clip's own.
  clip->SetXMPPacket(PacketWith({{"xmpDM:scene", "1"}}), false);
  EXPECT_EQ(clip->ReadUserDefectsFromXMP(), 0);
  EXPECT_TRUE(clip->HasUserDefects());
}

TEST_F(ClipXMP, HelpersOfTheClipsXMP) {
  kelvra::ui::RegisterXMPNamespaces();
  // Registering twice must do no harm, and the prefix still has to resolve afterwards.
  kelvra::ui::RegisterXMPNamespaces();
  std::string prefix;
  ASSERT_TRUE(SXMPMeta::GetNamespacePrefix(kXMP_NS_Kelv, &prefix));
  EXPECT_EQ(prefix, "xmpKelv:");
  // Text from XMP is cut to 1,023 units.
  kelvra::ui::SetTextPropertyFromUTF8(clip_->GetPropertySet(), QDGetAtom("Note"), std::string(2000, 'n'));
  // A 1,024-unit buffer with room for the terminator, the same limit as for text from database
  // rows.
  EXPECT_EQ(clip_->GetNote().size(), 1023u);
  // Shot names: a name already in the XMP stays unless forced.
  clip_->SetClipName(u"Own");
  clip_->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:shotName", "From file");
  clip_->SetShotName(u"", false);
  EXPECT_EQ(clip_->GetClipName(), u"Own");
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:shotName"), "From file");
  clip_->SetFileName(u"A001.avi");
  // An empty name when forced falls back to the file name, and replaces both the clip name and the
  // one in the XMP.
  clip_->SetShotName(u"", true);
  EXPECT_EQ(clip_->GetClipName(), u"A001.avi");
  EXPECT_EQ(Value(*clip_, kXMP_NS_DM, "xmpDM:shotName"), "A001.avi");
  // Comparing packets: only xmpDM and screenplay values the clip has count.
  clip_->GetXMPMeta().SetProperty(kXMP_NS_DM, "xmpDM:scene", "4");
  // Starts as true so that a comparison that leaves it untouched is noticed.
  bool differs = true;
  SXMPMeta other;
  other.SetProperty(kXMP_NS_DM, "xmpDM:scene", "4");
  // The title is in a namespace that is not compared, and the director below is a value the clip
  // lacks. Neither may count as a difference.
  other.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", "different");
  other.SetProperty(kXMP_NS_DM, "xmpDM:director", "not in the clip");
  std::string packet;
  other.SerializeToBuffer(&packet);
  EXPECT_EQ(clip_->XMPPacketDiffers(packet, differs), 0);
  EXPECT_FALSE(differs);
  other.SetProperty(kXMP_NS_DM, "xmpDM:scene", "5");
  other.SerializeToBuffer(&packet);
  clip_->XMPPacketDiffers(packet, differs);
  EXPECT_TRUE(differs);
  EXPECT_EQ(clip_->XMPPacketDiffers("<broken", differs), CClipInfo::kFail);
  // The flag was true from the comparison before, so a packet that does not parse resets it
  // besides returning the failure.
  EXPECT_FALSE(differs);
  std::string name;
  EXPECT_EQ(kelvra::ui::GetShotNameFromPacket(PacketWith({{"xmpDM:shotName", "S"}}), name), 0);
  EXPECT_EQ(name, "S");
  // An empty shot name is treated like a missing one.
  EXPECT_EQ(kelvra::ui::GetShotNameFromPacket(PacketWith({{"xmpDM:shotName", ""}}), name), CClipInfo::kFail);
  // A serialised copy carries the values and a new document id.
  std::string copy;
  clip_->SerializeXMP(copy);
  SXMPMeta parsed(copy.data(), static_cast<XMP_StringLen>(copy.size()));
  std::string scene, id, own;
  parsed.GetProperty(kXMP_NS_DM, "xmpDM:scene", &scene, nullptr);
  EXPECT_EQ(scene, "4");
  parsed.GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &id, nullptr);
  clip_->GetXMPMeta().GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &own, nullptr);
  EXPECT_FALSE(id.empty());
  // Two documents must not share an id, so the copy gets one of its own.
  EXPECT_NE(id, own);
}

// A project's load parses the clips' stored packets ahead, on a few threads,
// while it loads the clips in order, each with its own parse: the clips come
// out as a load that parses each packet itself makes them. A record replaced
// after the parse ahead is parsed afresh.
TEST_F(ClipXMP, PacketsParsedAheadLoadAsTheLoadParsingThemWould) {
  constexpr int kClips = 300;
  std::vector<CClipInfoPtr> ahead, alone;
  for (int n = 0; n < kClips; ++n) {
    tagvault::xmpBlobsTblStruct row;
    row.xmp_blob =
        PacketWith({{"xmpDM:scene", std::to_string(n)}, {"xmpDM:shotName", "S" + std::to_string(n)}});
    // Both lists get clips with the same record, so a difference between them can come only from
    // the way they are loaded.
    for (auto* clips : {&ahead, &alone}) {
      clips->push_back(MakeClip(&host_));
      clips->back()->SetXMPRecord(row);
    }
  }
  auto load = [](const CClipInfoPtr& clip) {
    // The state is reset first, so that the value 2 checked below shows that loading did not mark
    // the clip modified.
    clip->MarkModified(false);
    clip->InitializeXMP(nullptr, clip->GetXMPRecord().xmp_blob, true);
  };
  std::vector<CClipInfoPtr> order;
  CClipInfo::LoadWithStoredPacketsParsedAhead(ahead, [&](const CClipInfoPtr& clip) {
    order.push_back(clip);
    load(clip);
  });
  // Compares the pointers themselves: the callback saw the same clips in the same order, whatever
  // order the threads finished in.
  EXPECT_EQ(order, ahead);
  for (int n = 0; n < kClips; ++n) {
    load(alone[n]);
    EXPECT_EQ(ahead[n]->GetSaveState(), 2u) << n;
    EXPECT_EQ(ahead[n]->GetScene(), yulcore::ToUTF16(std::to_string(n))) << n;
    EXPECT_EQ(alone[n]->GetScene(), ahead[n]->GetScene()) << n;
    EXPECT_EQ(Value(*ahead[n], kXMP_NS_DM, "xmpDM:shotName"), Value(*alone[n], kXMP_NS_DM, "xmpDM:shotName"))
        << n;
  }
  // Parsed ahead, then the record replaced: the load parses the new packet.
  tagvault::xmpBlobsTblStruct replaced;
  replaced.xmp_blob = PacketWith({{"xmpDM:scene", "replaced"}});
  const CClipInfoPtr changed = MakeClip(&host_);
  // This record has scene "3". If the load used the packet parsed ahead and not the replacement,
  // the clip would show that value.
  changed->SetXMPRecord(ahead[3]->GetXMPRecord());
  changed->ParseStoredPacket();
  changed->SetXMPRecord(replaced);
  load(changed);
  EXPECT_EQ(changed->GetScene(), u"replaced");
  // A packet that does not parse: the load fails on it as before.
  const CClipInfoPtr broken = MakeClip(&host_);
  tagvault::xmpBlobsTblStruct bad;
  bad.xmp_blob = "<broken";
  broken->SetXMPRecord(bad);
  broken->ParseStoredPacket();
  broken->InitializeXMP(nullptr, bad.xmp_blob, true);
  // Even after a packet that does not parse, the clip counts as initialised and has a document to
  // work with.
  EXPECT_TRUE(broken->IsXMPInitialized());
}

TEST_F(ClipXMP, CreatingAndMergingPackets) {
  // Loading a stored packet does not make the clip modified; a new one does.
  const std::string stored = PacketWith({{"xmpDM:scene", "7"}, {"xmpDM:shotName", "Clip"}});
  const CClipInfoPtr loaded = MakeClip(&host_);
  loaded->MarkModified(false);
  // The last argument says that the packet comes from storage. Without it, as in the second clip
  // below, the same packet marks the clip modified.
  loaded->InitializeXMP(nullptr, stored, true);
  EXPECT_EQ(loaded->GetScene(), u"7");
  EXPECT_EQ(loaded->GetSaveState(), 2u);
  EXPECT_TRUE(loaded->IsXMPInitialized());
  const CClipInfoPtr fresh = MakeClip(&host_);
  fresh->MarkModified(false);
  fresh->InitializeXMP(nullptr, stored);
  EXPECT_EQ(fresh->GetSaveState(), 1u);
  // A copy takes the source's values but not its comment markers.
  loaded->AddUserDefect(kSecond, u"source only");
  const CClipInfoPtr copy = MakeClip(&host_);
  copy->InitializeXMP(loaded.get(), "");
  EXPECT_EQ(copy->GetScene(), u"7");
  // The marker belongs to the source's own material, so the copy must not inherit it although it
  // takes the other values.
  EXPECT_EQ(Value(*copy, kXMP_NS_DM, "xmpDM:Tracks[1]/xmpDM:markers[1]/xmpDM:comment"), "<none>");
  // Merging: the packet's values replace; a broken packet changes nothing.
  EXPECT_EQ(copy->MergeXMPPacket(PacketWith({{"xmpDM:scene", "8"}})), 0);
  EXPECT_EQ(copy->GetScene(), u"8");
  const std::string before = copy->GetXMPBlob();
  // A packet cut off after its first tag. The stored packet is compared with the one from before,
  // to show that a failed merge leaves no partial change.
  EXPECT_EQ(copy->MergeXMPPacket("<x:xmpmeta"), CClipInfo::kFail);
  EXPECT_EQ(copy->GetXMPBlob(), before);
  // The packet for the project is the one last stored.
  copy->SetScene(u"not stored");
  // This changes the live document but does not store it, so the packet for saving is still the
  // earlier one.
  copy->WritePropertiesToXMP();
  EXPECT_EQ(copy->GetXMPPacketForSave(), before);
}

TEST_F(ClipXMP, MediaFileDatesAndOpening) {
  const std::string folder = kelvra::testkit::TempDir();
  const std::string media = folder + "/dates.m2t";
  // The content is no real media. The shot date comes from the .xmp file of the same base name
  // beside it.
  kelvra::testkit::WriteFile(media, "transport stream");
  SXMPMeta meta;
  meta.SetProperty(kXMP_NS_DM, "xmpDM:shotDate", "2024-05-06T07:08:09");
  std::string packet;
  meta.SerializeToBuffer(&packet);
  kelvra::testkit::WriteFile(folder + "/dates.xmp", packet);
  XMP_DateTime created, shot;
  // A value from before, so that the check can show the date is cleared when the file offers none.
  created.year = 99;
  ASSERT_EQ(kelvra::ui::GetMediaFileDates(yulcore::ToUTF16(media), created, shot), 0);
  EXPECT_EQ(created.year, 0) << "cleared";
  EXPECT_EQ(shot.year, 2024);
  EXPECT_EQ(kelvra::ui::GetMediaFileDates(yulcore::ToUTF16(folder + "/none.m2t"), created, shot),
            CClipInfo::kFail);
  // An AVI clip whose file is no AVI: the smart handler fails and no packet
  // scanning is tried; an imported clip scans.
  const std::string fake = folder + "/fake.avi";
  // The packet sits inside plain text, where a handler for the format finds nothing but a scan of
  // the bytes does.
  kelvra::testkit::WriteFile(fake, "no riff here " + packet);
  SXMPFiles files;
  clip_->SetStatus(3, false);
  // Format 0 takes the path with the smart handler alone, which fails on this content. Format 200
  // below takes the path that scans.
  clip_->SetFileFormat(0);
  EXPECT_EQ(clip_->OpenMediaFileForXMP(yulcore::ToUTF16(fake), kXMPFiles_OpenForRead, files),
            CClipInfo::kFail);
  clip_->SetFileFormat(200);
  EXPECT_EQ(clip_->OpenMediaFileForXMP(yulcore::ToUTF16(fake), kXMPFiles_OpenForRead, files), 0);
  SXMPMeta scanned;
  // Opening alone does not prove that the scan found anything, so the packet is fetched as well.
  EXPECT_TRUE(files.GetXMP(&scanned));
  EXPECT_EQ(clip_->CloseXMPFile(0, files), 0);
}

}  // namespace
