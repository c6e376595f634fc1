// A screenplay through the real parser worker into the shot list: files made
// by make_screenplays.py, the reports reaching the UI thread at the idle
// pass, the alerts of damaged files answered through the dialog script, and
// the scenes becoming placeholders, updates and deleted-scene marks in one
// undo step. exiftool reads what each clip's stored packet holds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ShotListTestSupport.h"
#include "Source/UI/ShotList/ScriptImportWarningDialog.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "shotlist/ScriptParser.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using shotlisttest::FakePanel;
using shotlisttest::ShotListApp;
using yului::harness::DialogScript;

constexpr char kErrorTitle[] = "Script Import Error";
constexpr char16_t kMalformed[] =
    u"The selected file cannot be imported.  Re-exporting from Plotwell might resolve the problem.";
constexpr char16_t kEmpty[] =
    u"The file selected for import does not contain any shots. Please check the structure of the script in "
    u"Plotwell.";

std::string Screenplays() {
  static const std::string folder = [] {
    const std::string out = testkit::TempPath("screenplays");
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    const std::string script = std::string(source != nullptr ? source : KELVRA_SOURCE_FALLBACK) +
                               "/kelvra/Source/UI/ShotList/tests/make_screenplays.py";
    EXPECT_TRUE(testkit::RunCommand("python3 " + testkit::Quote(script) + " " + testkit::Quote(out) + " 3"));
    return out;
  }();
  return folder;
}

std::u16string Fixture(const std::string& name) { return yulcore::ToUTF16(Screenplays() + "/" + name); }

std::string Packet(const std::string& shotName, const std::string& scene) {
  SXMPMeta meta;
  if (!shotName.empty()) meta.SetProperty(kXMP_NS_DM, "xmpDM:shotName", shotName.c_str());
  meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", scene.c_str());
  std::string packet;
  meta.SerializeToBuffer(&packet, 0, 0, "", "", 0);
  return packet;
}

struct ScriptImport : ::testing::Test {
  yului::harness::UiPump pump;
  ShotListApp shots;
  App& app = *shots.app;
  FakePanel panel;
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  ScriptParser* parser = nullptr;

  void SetUp() override {
    parser = ScriptParser::Create(&app);
    parser->AddListener(&app);
    app.SetClipListPanel(&panel);
  }
  void TearDown() override {
    if (ScriptParser* running = ScriptParser::Get()) running->RemoveListener(&app);
    ScriptParser::Destroy();
  }
  void IdlePass() {
    pump.Advance(40);
    app.RunIdlePass();
  }
  // Hands the file to the worker and waits (in real time: the worker is a
  // thread of its own) until its two reports wait on the application's
  // queue; nothing of them has reached the application before the pass.
  void Import(const std::string& name) {
    const std::int32_t before = shots.bin->GetClipCount();
    ASSERT_EQ(app.RequestScriptParse(Fixture(name)), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app.PendingCount() < 2 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(app.PendingCount(), 2u) << name;
    EXPECT_EQ(shots.bin->GetClipCount(), before) << "reports wait for the idle pass";
    IdlePass();
    EXPECT_EQ(app.PendingCount(), 0u);
  }
  // The scenes as the worker would hand them over.
  void Apply(const std::vector<std::u16string>& ids, const std::vector<std::string>& packets) {
    ScriptParser::OnDone(parser, ids, packets);
    IdlePass();
  }
  std::vector<CClipInfoPtr> Clips() {
    std::vector<CClipInfoPtr> clips;
    for (std::int32_t i = 0; i < shots.bin->GetClipCount(); ++i) clips.push_back(shots.bin->GetClipAt(i));
    return clips;
  }
  std::string Exif(const CClipInfoPtr& clip, const std::string& tag) {
    return shotlisttest::ExifOfPacket(clip->GetXMPPacketForSave(), "clip")[tag];
  }
};

TEST_F(ScriptImport, AScriptIntoAnEmptyProjectGivesOnePlaceholderPerSceneAsOneStep) {
  Import("scenes.pltx");
  const std::vector<CClipInfoPtr> clips = Clips();
  ASSERT_EQ(clips.size(), 3u);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(clips[i]->GetShotGUID(), yulcore::ToUTF16("p" + n)) << "in packet order";
    EXPECT_EQ(clips[i]->GetStatus(), Placeholder);
    EXPECT_TRUE(clips[i]->IsScriptBased());
    EXPECT_EQ(clips[i]->GetImportPath(), shots.bin->GetClipsFolderPath());
    EXPECT_EQ(Exif(clips[i], "XMP-xmpDM:Scene"), n);
    EXPECT_NE(Exif(clips[i], "XMP-xmpDM:ShotName").find(" - " + n), std::string::npos);
    EXPECT_EQ(Exif(clips[i], "XMP-xmpScript:Action"), "Action of scene " + n + ".");
    // The file name is the shot name made safe.
    EXPECT_EQ(clips[i]->GetFileName().find(u'.'), std::u16string::npos);
  }
  EXPECT_EQ(panel.GetSelectedClips(), std::vector<CClipInfoPtr>{clips.back()});
  EXPECT_EQ(std::u16string(undo->GetUndoLabel()), u"Import Script");
  undo->Undo();
  EXPECT_EQ(shots.bin->GetClipCount(), 0);
  EXPECT_FALSE(undo->CanUndo()) << "one step";
  undo->Redo();
  EXPECT_EQ(shots.bin->GetClipCount(), 3);
}

TEST_F(ScriptImport, ASecondImportChangesNothingAndADroppedSceneMarksOnlyItsClips) {
  Import("scenes.pltx");
  std::vector<CClipInfoPtr> clips = Clips();
  ASSERT_EQ(clips.size(), 3u);

  // Scene 3 has a second take, recorded.
  const CClipInfoPtr take2 = shots.AddClip(u"Take 2.avi", Online, clips[2], 2, true);
  take2->SetScriptBased(true);
  std::vector<std::u16string> names;
  for (const CClipInfoPtr& clip : Clips()) names.push_back(clip->GetFileName());

  undo->ClearUndo();
  app.askScriptUpdate = [](const CClipInfoPtr&) -> std::int32_t {
    ADD_FAILURE() << "nothing changed: nothing to ask";
    return SkipAllClips;
  };
  Import("scenes.pltx");
  EXPECT_FALSE(undo->CanUndo()) << "an unchanged import leaves no step";
  for (const CClipInfoPtr& clip : Clips()) EXPECT_EQ(clip->GetDeletedScene(), 0u);
  std::vector<std::u16string> after;
  for (const CClipInfoPtr& clip : Clips()) after.push_back(clip->GetFileName());
  EXPECT_EQ(after, names);

  Import("dropped.pltx");
  for (const CClipInfoPtr& clip : Clips())
    EXPECT_EQ(clip->GetDeletedScene(), clip->GetShotGUID() == u"p3" ? 1u : 0u)
        << yulcore::ToUTF8(clip->GetFileName());
  undo->Undo();
  for (const CClipInfoPtr& clip : Clips()) EXPECT_EQ(clip->GetDeletedScene(), 0u);
}

TEST_F(ScriptImport, AChangedSceneUpdatesEveryTakeOfItsShotAskingForRecordedOnes) {
  Import("scenes.pltx");
  const std::vector<CClipInfoPtr> clips = Clips();
  ASSERT_EQ(clips.size(), 3u);
  // Scene 2: its take 1 was removed, takes 2 and 3 remain (3 recorded).
  const CClipInfoPtr take2 = shots.AddClip(u"S2 (02)", Placeholder, clips[1], 2);
  const CClipInfoPtr take3 = shots.AddClip(u"S2 (03).avi", OnlineAnalyzed, clips[1], 3, true);
  for (const CClipInfoPtr& take : {take2, take3}) {
    take->SetScriptBased(true);
    take->MergeXMPPacket(clips[1]->GetXMPPacketForSave());
    take->CommitChanges(false);
  }
  shots.bin->RemoveClip(clips[1]);

  std::vector<std::u16string> asked;
  app.askScriptUpdate = [&](const CClipInfoPtr& clip) -> std::int32_t {
    asked.push_back(clip->GetFileName());
    return UpdateClip;
  };
  Import("changed.pltx");
  // The shot's first clip in bin order is the placeholder take 2: no
  // question; both takes take the scene's new place and names.
  EXPECT_TRUE(asked.empty());
  for (const CClipInfoPtr& take : {take2, take3}) {
    SCOPED_TRACE(yulcore::ToUTF8(take->GetFileName()));
    EXPECT_NE(Exif(take, "XMP-xmpDM:ShotLocation").find("GARDEN"), std::string::npos);
    EXPECT_EQ(take->GetDeletedScene(), 0u);
    EXPECT_NE(take->GetFileName().find(u"GARDEN"), std::u16string::npos);
  }
  EXPECT_EQ(take3->GetExtension(), u".avi") << "a clip with media keeps its extension";
  EXPECT_TRUE(std::filesystem::exists(yulcore::ToUTF8(take3->GetMediaFilePath())));
}

TEST_F(ScriptImport, ARecordedClipIsAskedOnceAndSkipAllLeavesTheRestButPlaceholders) {
  const CClipInfoPtr one = shots.AddClip(u"One.avi", Online, nullptr, 1, true);
  const CClipInfoPtr two = shots.AddClip(u"Two.avi", Online, nullptr, 1, true);
  const CClipInfoPtr three = shots.AddClip(u"Three", Placeholder);
  for (const auto& [clip, id] : {std::pair{one, u"s1"}, std::pair{two, u"s2"}, std::pair{three, u"s3"}}) {
    clip->SetShotGUID(id);
    clip->SetScriptBased(true);
    clip->MergeXMPPacket(Packet("", "old"));
    clip->CommitChanges(false);
  }
  std::vector<std::u16string> asked;
  app.askScriptUpdate = [&](const CClipInfoPtr& clip) -> std::int32_t {
    asked.push_back(clip->GetFileName());
    return SkipAllClips;
  };
  Apply({u"s1", u"s2", u"s3"}, {Packet("", "new"), Packet("", "new"), Packet("", "new")});
  EXPECT_EQ(asked, std::vector<std::u16string>{u"One.avi"});
  EXPECT_EQ(Exif(one, "XMP-xmpDM:Scene"), "old");
  EXPECT_EQ(Exif(two, "XMP-xmpDM:Scene"), "old");
  EXPECT_EQ(Exif(three, "XMP-xmpDM:Scene"), "new");
  for (const CClipInfoPtr& clip : {one, two, three}) EXPECT_EQ(clip->GetDeletedScene(), 0u);
}

TEST_F(ScriptImport, ARenameNeverTakesAnotherFilesNameNorRenamesAnOpenFile) {
  // Shot "s1" is renamed after the scene "Roof"; "Roof" is another clip's
  // file name and "Roof 01.avi" lies in the clips folder: "Roof 02".
  const CClipInfoPtr shot = shots.AddClip(u"Old.avi", Online, nullptr, 1, true);
  shots.AddClip(u"roof.mov", Online);
  std::ofstream(shots.folder + "/Clips/Roof 01.avi") << "other";
  // A clip being recorded gets the metadata and keeps its name.
  const CClipInfoPtr recording = shots.AddClip(u"Rec.avi", Recording, nullptr, 1, true);
  // A shot name with nothing a file name can hold names nothing.
  const CClipInfoPtr dots = shots.AddClip(u"Dots", Placeholder);
  for (const auto& [clip, id] :
       {std::pair{shot, u"s1"}, std::pair{recording, u"s2"}, std::pair{dots, u"s3"}}) {
    clip->SetShotGUID(id);
    clip->SetScriptBased(true);
    clip->MergeXMPPacket(Packet("", "old"));
    clip->CommitChanges(false);
  }
  app.askScriptUpdate = [](const CClipInfoPtr&) -> std::int32_t { return UpdateAllClips; };
  Apply({u"s1", u"s2", u"s3"}, {Packet("Roof", "1"), Packet("Attic", "2"), Packet("..", "3")});

  EXPECT_EQ(shot->GetFileName(), u"Roof 02.avi");
  EXPECT_TRUE(std::filesystem::exists(shots.folder + "/Clips/Roof 02.avi"));
  std::ifstream other(shots.folder + "/Clips/Roof 01.avi");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "other") << "never overwritten";
  EXPECT_EQ(recording->GetFileName(), u"Rec.avi");
  EXPECT_EQ(Exif(recording, "XMP-xmpDM:Scene"), "2");
  EXPECT_EQ(dots->GetFileName(), u"Dots");
  EXPECT_EQ(Exif(dots, "XMP-xmpDM:Scene"), "3");
}

TEST_F(ScriptImport, CommentStreamsNumberOnAndLongIdsAreCut) {
  Import("comments.pltx");
  std::vector<std::u16string> ids;
  parser->GetShotObjectIDs(ids);
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"b1", u"b2", u"c1", u"c2"}));
  const std::vector<CClipInfoPtr> clips = Clips();
  ASSERT_EQ(clips.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(Exif(clips[i], "XMP-xmpDM:Scene"), "00" + std::to_string(i + 1));

  Import("longid.pltx");
  parser->GetShotObjectIDs(ids);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], std::u16string(1023, u'L'));
}

// The application as the program starts it (the parser made and listened
// to by the start-up, the alerts over the main window).
struct StartedScriptImport : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  cliptest::FreshUndo fresh;
  App app{std::make_unique<testsupport::RecordingServices>(home.package)};

  void SetUp() override {
    ASSERT_TRUE(app.Initialize({}));
    ASSERT_NE(ScriptParser::Get(), nullptr);
    // The welcome screen's New Project makes "Day1" first.
    const std::string base = testkit::TempPath("started");
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    DialogScript welcome;
    welcome.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); })
        .ChooseFiles("", {base + "/Day1.kvproj"});
    RunUntilAnswered(welcome);
    ASSERT_TRUE(app.IsProjectOpen());
  }
  void TearDown() override { app.Terminate(); }
  // The alert the script expects, answered after its text was read.
  void ExpectAlert(DialogScript& script, const char16_t* text) {
    script.Answer(kErrorTitle, [this, text](yului::ui::OS_Dialog& dialog) {
      yului::harness::UiDriver driver(pump, &dialog);
      EXPECT_EQ(driver.FindAs<yului::controls::UI_StaticText>("ID_MSGBOX_TEXT")->GetValue(), text);
      driver.Click("ID_MSGBOX_BTN_1");
    });
  }
  // Idle passes (in real time: the worker is a thread of its own) until the
  // script has had its dialogs.
  void RunUntilAnswered(DialogScript& script) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (script.Remaining() > 0 && std::chrono::steady_clock::now() < end) {
      pump.Advance(40);
      app.RunIdlePass();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(StartedScriptImport, DamagedScriptsEndWithTheirAlertAndChangeNothing) {
  const struct {
    const char* file;
    const char16_t* text;
  } rows[] = {
      {"malformed.pltx", kMalformed},
      {"version2.pltx", kMalformed},
      {"noids.pltx", kEmpty},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    DialogScript script;
    ExpectAlert(script, row.text);
    EXPECT_EQ(app.RequestScriptParse(Fixture(row.file)), 0);
    RunUntilAnswered(script);
    EXPECT_EQ(script.Remaining(), 0u);
    CClipBin* bin = app.GetProjectBin();
    EXPECT_TRUE(bin == nullptr || bin->GetClipCount() == 0);
  }
}

TEST_F(StartedScriptImport, AParseAskedForAfterTheParserStoppedGivesTheAlert) {
  ScriptParser::Get()->Stop(false);
  DialogScript script;
  ExpectAlert(script, kMalformed);
  EXPECT_EQ(app.RequestScriptParse(Fixture("scenes.pltx")), ScriptParser::kMalformedScript);
  EXPECT_EQ(script.Remaining(), 0u);
}

}  // namespace
}  // namespace kelvra::ui
