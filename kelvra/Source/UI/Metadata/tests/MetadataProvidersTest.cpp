/*
 * Checks how metadata values pass between a clip and the providers that views read and write. The
 * fixture gives each test a clean preferences folder, registered schemas, loaded application
 * properties and one clip, and the tests steer access by changing preferences or the clip's own
 * state. They then look at access answers, values, and how often listeners are told to reload. The
 * last test follows one write the whole way, from WriteValue through the clip to the saved file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "Source/UI/CAppProps.h"
#include "framework/property/Property.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipMediaTestSupport.h"
#include "shell/Dir.h"
#include "shotlist/MetadataProviders.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/MetadataPath.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;
using cliptest::FreshUndo;
using cliptest::MakeClip;
using cliptest::TestHost;
using U32 = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

constexpr const char* kDM = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// Assembled by hand, so unlike ProjectPath it needs no registered schema.
yulmetadata::Path DMPath(const std::string& name) {
  yulmetadata::Path path;
  path.namespace_ = kDM;
  path.description = "xmpDM:" + name;
  path.entry_name = name;
  return path;
}

// Searches the registered project schema, so InitializeMetadata must have run. An unknown name
// records a failure without ending the test, and the empty path lets the remaining expectations
// run.
yulmetadata::Path ProjectPath(const std::string& name) {
  for (const auto& path : yulmetadata::ChildPaths(*GetProjectSchema()))
    if (path.entry_name == name) return path;
  ADD_FAILURE() << name;
  return {};
}

// Ignores which provider reports; a test that must tell two providers apart gives each its own
// Counter.
class Counter : public yulmetadata::MetaDataProvider::Listener {
 public:
  void MetaDataChanged(yulmetadata::MetaDataProvider*) override { ++count; }
  int count = 0;
};

class MetadataProvidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the first use of PrefDir below, because the next line deletes that whole
    // folder.
    setenv("KELVRA_PREFS_DIR", testkit::TempPath("providers-prefs").c_str(), 1);
    fs::remove_all(yulcore::ToUTF8(yulcore::filesupport::Dir::PrefDir().FullPath()));
    ResetMetadataSchemasForTesting();
    InitializeMetadata();
    // The path does not exist, so no stored settings can influence a test.
    appProps::CAppProps::Get()->Load(u"/nonexistent/AppPropsKelv.xml");
    prefs = appProps::CAppProps::Get()->application.Get();
    ASSERT_NE(prefs, nullptr);
    clip = MakeClip(&host);
    clip->CreateGUID();
    clip->InitializeXMP(nullptr, "");
  }
  void TearDown() override {
    // The switch is set by a free function rather than on the fixture, so the value a test leaves
    // behind would carry over to the next one.
    yulmetadata::SetXMPWritingDisabled(false);
    // The clip is released while the application properties still exist; Destroy comes after it.
    clip.reset();
    appProps::CAppProps::Destroy();
    ResetMetadataSchemasForTesting();
  }

  // The property object is only a short-lived handle: the assignment writes into the preference
  // set, where the providers find the value.
  void Preference(const char* key, std::uint32_t value) {
    U32 property(QDGetAtom(key, true), value, prefs);
    property = value;
  }
  void Editable(std::uint32_t value) {
    U32 property(QDGetAtom("Editable", true), value, clip->GetPropertySet());
    property = value;
  }

  // Members are destroyed in reverse order, so the host outlives the undo state and the clip made
  // with it.
  TestHost host;
  FreshUndo undo;
  qd::property::IPropertySet* prefs = nullptr;
  CClipInfoPtr clip;
};

TEST_F(MetadataProvidersTest, WriteAccessFollowsThePreferencesAndTheClipsState) {
  struct Case {
    bool disabled;
    std::uint32_t inject, revision, editable, status;
    bool writes;
  };
  // Rows differ in few columns so that each rule shows. With inject 1, revision 1 and editable 0,
  // status 3 may still write while 4 and 8 may not; with revision 0 all three may. A nonzero
  // editable, inject 0 or the disabled switch refuses the write even at status 3.
  const Case cases[] = {
      {false, 1, 0, 0, 3, true},  {false, 1, 0, 0, 4, true},  {false, 1, 0, 0, 8, true},
      {false, 1, 1, 0, 3, true},  {false, 1, 1, 0, 4, false}, {false, 1, 1, 0, 8, false},
      {false, 0, 0, 0, 3, false}, {false, 0, 1, 0, 4, false}, {true, 1, 0, 0, 3, false},
      {true, 0, 0, 0, 3, false},  {false, 1, 0, 1, 3, false}, {false, 1, 0, 3, 3, false},
      {false, 1, 1, 3, 8, false},
  };
  for (const Case& c : cases) {
    yulmetadata::SetXMPWritingDisabled(c.disabled);
    Preference("InjectMetadata", c.inject);
    Preference("RevisionRights", c.revision);
    Editable(c.editable);
    clip->SetStatus(c.status, false);
    const std::string label = "disabled " + std::to_string(c.disabled) + " inject " +
                              std::to_string(c.inject) + " revision " + std::to_string(c.revision) +
                              " editable " + std::to_string(c.editable) + " status " +
                              std::to_string(c.status);
    MediaMetaDataProvider media(clip);
    ProjectMetaDataProvider project(clip);
    // The element type is spelled out because the two addresses have different pointer types, from
    // which no common list type could be deduced.
    for (yulmetadata::MetaDataProvider* provider :
         std::initializer_list<yulmetadata::MetaDataProvider*>{&media, &project}) {
      EXPECT_EQ(provider->CheckAccess(DMPath("scene"), yulmetadata::MetaDataProvider::kWrite), c.writes)
          << label;
      // Reading stays allowed in every row, including those that refuse writing.
      EXPECT_TRUE(provider->CheckAccess(DMPath("scene"), yulmetadata::MetaDataProvider::kRead)) << label;
    }
  }
}

TEST_F(MetadataProvidersTest, AProviderWithoutAClipServesNothingAndReads) {
  // Braces make this an object; with empty parentheses the line would declare a function.
  MediaMetaDataProvider media(CClipInfoPtr{});
  ProjectMetaDataProvider project(CClipInfoPtr{});
  EXPECT_FALSE(media.HasMetaData());
  EXPECT_FALSE(project.HasMetaData());
  EXPECT_TRUE(media.CheckAccess(DMPath("scene"), yulmetadata::MetaDataProvider::kRead));
  EXPECT_FALSE(media.WriteValue(DMPath("scene"), std::string("x")));
}

TEST_F(MetadataProvidersTest, ProjectValuesComeFromTheClipAndOnlyShotOrderIsWrittenBack) {
  clip->SetFileName(u"A001.avi");
  clip->SetImportPath(u"/media/day1");
  auto provider = CreateClipMetadataProvider(clip);
  ASSERT_TRUE(provider);
  const SXMPMeta* meta = provider->MetaDataAccess(ProjectPath("file_name"));
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(yulmetadata::GetValue(*meta, ProjectPath("file_name")), "A001.avi");
  // The path is the import folder, a slash and the file name: "/media/day1" and "A001.avi" give
  // "/media/day1/A001.avi".
  EXPECT_EQ(yulmetadata::GetValue(*meta, ProjectPath("file_path")), "/media/day1/A001.avi");
  EXPECT_EQ(yulmetadata::GetValue(*meta, ProjectPath("in_point")), "");

  EXPECT_TRUE(provider->WriteValue(ProjectPath("shot_order"), 2.5));
  EXPECT_FLOAT_EQ(clip->GetSequence(), 2.5f);
  // The write reports success although the clip keeps its name, so a true result does not prove
  // that a project value was changed.
  EXPECT_TRUE(provider->WriteValue(ProjectPath("file_name"), std::string("Other.avi")));
  EXPECT_EQ(clip->GetFileName(), u"A001.avi");
  // The media schemas are the clip's own XMP.
  EXPECT_EQ(provider->MetaDataAccess(DMPath("scene")), &clip->GetXMPMeta());
}

TEST_F(MetadataProvidersTest, PreferenceChangesReloadAndOwnCommitsDoNotEcho) {
  Counter media, project;
  MediaMetaDataProvider mediaProvider(clip);
  ProjectMetaDataProvider projectProvider(clip);
  mediaProvider.AddListener(&media);
  projectProvider.AddListener(&project);
  // One preference change reaches both providers, and each tells its listener once.
  Preference("InjectMetadata", 0);
  EXPECT_EQ(media.count, 1);
  EXPECT_EQ(project.count, 1);
  EXPECT_FALSE(mediaProvider.CheckAccess(DMPath("scene"), yulmetadata::MetaDataProvider::kWrite));
  Preference("RecordingMode", 1);  // not a key the providers obey
  EXPECT_EQ(media.count, 1);
  Preference("InjectMetadata", 1);
  EXPECT_EQ(media.count, 2);

  // A change of the clip made elsewhere reloads; the notice of the
  // provider's own write, delivered later, does not.
  clip->SetScene(u"Elsewhere");
  clip->CommitChanges(false);
  mediaProvider.ClipChanged(nullptr, clip);
  EXPECT_EQ(media.count, 3);
  // A notice about a different clip leaves the count at 3.
  mediaProvider.ClipChanged(nullptr, MakeClip(&host));
  EXPECT_EQ(media.count, 3);
  ASSERT_TRUE(mediaProvider.WriteValue(DMPath("scene"), std::string("12")));
  mediaProvider.ClipChanged(nullptr, clip);
  EXPECT_EQ(media.count, 3);
  EXPECT_EQ(clip->GetScene(), u"12");
  ASSERT_TRUE(projectProvider.WriteValue(ProjectPath("shot_order"), 2.5));
  // Counted from here because the earlier preference changes have already raised this counter.
  const int before = project.count;
  projectProvider.ClipChanged(nullptr, clip);
  EXPECT_EQ(project.count, before);
  // The provider's own write was acknowledged just above, so this later change has to count as
  // foreign and reload.
  clip->SetFileName(u"Renamed.avi");
  projectProvider.ClipChanged(nullptr, clip);
  EXPECT_EQ(project.count, before + 1);
  // The providers were declared after the counters and are destroyed first; the listeners are
  // taken off while both still exist.
  mediaProvider.RemoveListener(&media);
  projectProvider.RemoveListener(&project);
}

TEST_F(MetadataProvidersTest, AWriteReachesTheClipAndOnceStoredItsFile) {
  if (!cliptest::HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(cliptest::DvFrames().ok());
  // The file is recorded with the clip's current packet, so file and clip start from the same
  // metadata.
  const std::string path = cliptest::Record(0, "provider-write", clip->GetXMPPacketForSave());
  ASSERT_FALSE(path.empty());
  cliptest::LinkRecording(*clip, path, 0);
  Editable(0);
  auto provider = CreateClipMetadataProvider(clip);
  ASSERT_TRUE(provider->WriteValue(DMPath("scene"), std::string("Scene 12")));
  EXPECT_EQ(clip->GetScene(), u"Scene 12");
  EXPECT_TRUE(UndoRedoMgr::Get()->CanUndo());
  // WriteValue alone changes the clip; the file is expected to hold the value only after this save
  // returns 0.
  ASSERT_EQ(clip->SaveMetadata(true), 0);
  EXPECT_EQ(writertest::Capture("exiftool -s3 -XMP-xmpDM:Scene " + writertest::Quote(path)), "Scene 12\n");
}

}  // namespace
}  // namespace kelvra::ui
