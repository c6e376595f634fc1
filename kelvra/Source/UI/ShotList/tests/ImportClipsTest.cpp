// Media files into the open project: a folder made by ffmpeg (DV in AVI,
// QuickTime, MP4; XMP written by exiftool) imported through the application
// as the program starts it, its notices answered through the dialog
// script, the project file judged by the sqlite3 shell; files merged into
// placeholders; the write-protection check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ShotListTestSupport.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/MediaBrowser/MediaBrowserTabPanel.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "Tracebook/Tracebook.h"
#include "base/UiQueue.h"
#include "com/Result.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "model/ClipStatus.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ProjectTestSupport.h"
#include "shell/ShellOpener.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/KeyboardEvent.h"
#include "yului/ui/PopupMenu.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/KeyCommandManager.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;
using testkit::Quote;
using yului::harness::DialogScript;
using File = yulcore::filesupport::File;
using yulworkspace::workspace::Workspace;

// Clip lengths, frame lengths and marker times in these tests are counted in ticks, so a value in
// seconds is multiplied by this before it is compared or set.
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// The media bin: the types it takes, and each file's length as ffprobe reads
// it (its other values as the camera formats have them).
struct ProbedMedia : shotlisttest::FakeMedia {
  // The type is judged by the text after the last dot and compared with its case, which is why
  // "mov" and "MOV" both stand in the list. A path without a dot is compared whole, since npos + 1
  // is 0, and so is refused.
  bool IsSupportedMediaFile(const std::u16string& path) override {
    const std::string p = yulcore::ToUTF8(path);
    const std::string ext = p.substr(p.find_last_of('.') + 1);
    return ext == "avi" || ext == "mov" || ext == "MOV" || ext == "mp4";
  }
  // Answers from one of three places: the base fake for a file of another type or one that is not
  // on disk, the values a test put into infos, or else a run of ffprobe. The file must exist even
  // when infos has an entry for it.
  std::int32_t GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) override {
    if (!IsSupportedMediaFile(path) || !fs::exists(yulcore::ToUTF8(path)))
      return FakeMedia::GetMediaInfo(path, info);
    // An entry here wins over ffprobe. The merge and Auto-Match tests use it to give a file a
    // recording time and a length that the made file does not have.
    auto known = infos.find(path);
    if (known != infos.end()) {
      *info = known->second;
      return 0;
    }
    const std::string seconds =
        testkit::RunTool("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                         Quote(yulcore::ToUTF8(path)));
    char* endOfNumber = nullptr;
    // strtod leaves endOfNumber at the start of the text when it finds no number, so empty output
    // is told apart from a real length of 0.
    const double length = std::strtod(seconds.c_str(), &endOfNumber);
    if (endOfNumber == seconds.c_str()) return com::E_FAIL;  // no media
    *info = qd::ctrl::MediaInfo{};
    // ffprobe's seconds become ticks with the fraction of a tick cut off, so comparisons with this
    // length allow a small difference.
    info->duration = static_cast<std::int64_t>(length * static_cast<double>(kSecond));
    // 25 frames a second, the rate at which Make has its test picture drawn.
    info->frameDuration = kSecond / 25;
    info->width = 720;
    info->height = 576;
    // Pixels of 16:15 make the 720 x 576 frame a 4:3 picture: 720 * 16 / 15 = 768, and 768:576 is
    // 4:3.
    info->pixelAspectNumerator = 16;
    info->pixelAspectDenominator = 15;
    return 0;
  }
};

// Runs a whole application on temporary folders, with panel in place of the clip list and media in
// place of the media bin. Members are destroyed from the last to the first, so media and panel go
// before app. The application holds plain pointers to both, and TearDown has to take them back
// first.
struct Import : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  cliptest::FreshUndo undo;
  std::string base = testkit::TempPath("imports");
  std::string cache = testkit::TempPath("import-cache");
  std::string card = testkit::TempPath("card");
  std::unique_ptr<App> app;
  shotlisttest::FakePanel panel;
  ProbedMedia media;
  std::string day1;

  void SetUp() override {
    // What an earlier test or run left in these folders would show up as files already there or as
    // old lines in the usage log, so each test begins by removing them.
    fs::remove_all(base);
    fs::remove_all(card);
    fs::create_directories(base);
    fs::create_directories(card);
    fs::remove_all(cache);
    // Both environment variables are set before the application is made, so that it starts with
    // the test's cache and plug-in folders and not the user's.
    setenv("KELVRA_CACHE_DIR", cache.c_str(), 1);
    // PluginsDir is virtual and is called from here, not from a constructor, so a derived
    // fixture's version is the one that runs. It is called twice in a row, so an override has to
    // stand being repeated.
    fs::create_directories(PluginsDir());
    setenv("KELVRA_PLUGINS_DIR", PluginsDir().c_str(), 1);
    app = std::make_unique<App>(std::make_unique<testsupport::FakeServices>(home.package));
    ASSERT_TRUE(app->Initialize({}));
    {
      DialogScript script;
      // The welcome dialog comes up while the pump runs, so the script has to be alive across the
      // Advance below it. The block ends the script before the test queues answers of its own.
      script.Answer("Welcome to Vostrel Kelvra", [](yului::ui::OS_Dialog& d) { d.EndDialog(100); });
      pump.Advance(20);
    }
    app->BaseFolder = yulcore::ToUTF16(base);
    day1 = base + "/Day1/Day1.kvproj";
    ASSERT_TRUE(app->CreateProject(yulcore::ToUTF16(day1)));
    // The fakes go in after Initialize and CreateProject and before any import, so what the tests
    // read from panel.rows and media.calls comes from their own imports.
    app->SetClipMediaAccess(&media);
    app->SetClipListPanel(&panel);
    // Analysis on import is off unless a test turns it on. A test that sets this to 1 has the
    // media information read during ImportClips and can check lengths straight after the call.
    app->AnalyzeImportedFiles = 0u;
    app->SetUsageLogHandle(UTOpenLog("Kelvra"));
  }
  // No importer plug-ins: the media bin's answers are the test's.
  virtual std::string PluginsDir() { return home.prefs + "/plugins"; }
  // The application lets go of the panel and the media access before it terminates, because both
  // are members of the fixture and are destroyed ahead of app.
  void TearDown() override {
    app->SetClipListPanel(nullptr);
    app->SetClipMediaAccess(nullptr);
    app->Terminate();
  }
  // The clock moves while the worker is busy, as the program's does, so a
  // save that finds a clip's file held tries again on it instead of waiting
  // for good.
  void Settle() {
    // With no project cache there is no worker to wait for, and the call just runs the
    // application's pending work. With one, the worker is waited for first and the pending work
    // runs after it.
    if (ProjectCache* projectCache = ProjectCache::Get())
      projecttest::WaitForWorker(*projectCache, [this] { pump.Advance(1); });
    app->RunPending();
  }
  // The whole log is read anew at each call and holds everything since SetUp. A search can
  // therefore match a line from an earlier step of the same test, and counts add up over the
  // steps.
  std::string UsageLog() const { return testkit::ReadFile(cache + "/usage.jsonl"); }
  // The usage events so far, as "category / action / label".
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    std::istringstream in(UsageLog());
    // Cuts the text between the quotes that follow "name": in a JSON line. A line without that key
    // gives an empty string, so the event is still listed, with a blank in that place.
    auto field = [](const std::string& line, const std::string& name) {
      const std::string key = "\"" + name + "\":\"";
      const std::size_t at = line.find(key);
      if (at == std::string::npos) return std::string();
      const std::size_t from = at + key.size();
      return line.substr(from, line.find('"', from) - from);
    };
    for (std::string line; std::getline(in, line);)
      if (line.find("\"kind\":\"event\"") != std::string::npos)
        events.push_back(field(line, "category") + " / " + field(line, "action") + " / " +
                         field(line, "label"));
    return events;
  }
  // A timestamped placeholder of the project.
  CClipInfoPtr Stamped() {
    UndoRedoMgr::Get()->BeginUndoGroup(u"Placeholder");
    CClipInfoPtr shot = app->CreatePlaceholderClip(false, 1, nullptr, true, false);
    UndoRedoMgr::Get()->EndUndoGroup();
    // The status is set after the undo group has closed. In the checks of these tests a
    // timestamped placeholder reads as 7, a plain placeholder as 1 and a clip with a media file as
    // 4.
    if (shot) shot->SetStatus(TimestampedPlaceholder, false);
    return shot;
  }

  // A clip of the card made by ffmpeg: "avi" DV, "mov" or "mp4".
  std::string Make(const std::string& name, const char* seconds = "1") {
    const std::string path = card + "/" + name;
    const std::string ext = name.substr(name.find_last_of('.') + 1);
    // DV goes into an AVI container; the other types get MPEG-4 video in 4:2:0. The picture is 720
    // x 576 at 25 frames a second in both cases, which agrees with the fixed values ProbedMedia
    // reports.
    std::string codec = ext == "avi" ? "-target pal-dv -c:v dvvideo -f avi" : "-pix_fmt yuv420p -c:v mpeg4";
    if (ext == "MOV" || ext == "mov") codec += " -f mov";
    // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
    // value. If ffmpeg fails the path still comes back, and the test goes on with a failure
    // already noted.
    EXPECT_TRUE(
        testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t " +
                            std::string(seconds) + " " + codec + " " + Quote(path)));
    return path;
  }
  static std::list<File> Files(std::initializer_list<std::string> paths) {
    std::list<File> files;
    for (const std::string& p : paths) files.emplace_back(yulcore::ToUTF16(p));
    return files;
  }
  std::vector<std::u16string> RowNames() const {
    std::vector<std::u16string> names;
    for (const CClipInfoPtr& row : panel.rows) names.push_back(row->GetClipName());
    return names;
  }
  // The text of the message box the script is answering.
  static std::u16string BoxText(yului::ui::OS_Dialog& dialog, yului::harness::UiPump& pump) {
    yului::harness::UiDriver driver(pump, &dialog);
    // Reads the box through the control that shows the text, so the tests compare what the user
    // would see.
    return driver.FindAs<yului::controls::UI_StaticText>("ID_MSGBOX_TEXT")->GetValue();
  }
  // Placeholders the panel shows before the import, "P1" to "Pn".
  void AddPlaceholders(int count) {
    for (int i = 1; i <= count; ++i) {
      UndoRedoMgr::Get()->BeginUndoGroup(u"Placeholder");
      CClipInfoPtr shot = app->CreatePlaceholderClip(false, 1, nullptr, true, false);
      UndoRedoMgr::Get()->EndUndoGroup();
      // An ASSERT here leaves this helper and not the test that called it. The test then runs on
      // with fewer rows than it asked for.
      ASSERT_TRUE(shot);
      shot->SetClipName(u"P" + yulcore::ToUTF16(std::to_string(i)));
    }
  }
};

TEST_F(Import, AFolderComesInAtTheRowAsOneStepWithItsShotNamesAndTheProjectKeepsIt) {
  // Without one of these tools the test would fail later with a misleading difference, so it ends
  // here and names the tool.
  for (const char* tool : {"ffmpeg", "ffprobe", "exiftool", "sqlite3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  AddPlaceholders(5);
  const std::string dv = Make("A001.avi", "2"), mov = Make("A002.mov"), mp4 = Make("A003.mp4");
  ASSERT_TRUE(testkit::RunCommand("exiftool -q -overwrite_original '-XMP-xmpDM:ShotName=Kitchen door' " +
                                  Quote(mov)));
  const std::u16string before = UndoRedoMgr::Get()->GetUndoLabel();
  // Analysed on import: the media information is read at once, and each
  // clip goes to the media bin's analysis.
  app->AnalyzeImportedFiles = 1u;

  // The row counts from zero: 3 is P4, so the three files take places 4 to 6 and P5 moves from 4
  // to 7. The second file shows the shot name from its XMP, while its file name stays A002.mov, as
  // the query at the end confirms.
  EXPECT_EQ(app->ImportClips(Files({dv, mov, mp4}), 3), 0);
  EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"P1", u"P2", u"P3", u"P4", u"A001", u"Kitchen door",
                                                     u"A003", u"P5"}))
      << "after the fourth row, in order";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Import Clips");
  const CClipInfoPtr first = panel.rows[4];
  EXPECT_EQ(first->GetStatus(), 4u);
  // A clip that begins a shot has its own GUID as the shot's GUID. Takes added to a shot carry the
  // GUID of that shot instead, which is what the merge test looks for.
  EXPECT_EQ(first->GetShotGUID(), first->GetGUID());
  EXPECT_EQ(first->GetTake(), 1);
  EXPECT_EQ(first->GetFileSize(), fs::file_size(dv));
  EXPECT_EQ(first->GetImportPath(), yulcore::ToUTF16(card));
  EXPECT_EQ(first->GetExtension(), u".avi");
  // The allowance of 0.05 s is a little more than one frame at 25 frames a second, 0.04 s.
  EXPECT_NEAR(static_cast<double>(first->GetDuration()) / kSecond, 2.0, 0.05) << "ffprobe's length";
  EXPECT_NE(panel.rows[4]->GetSequence(), panel.rows[6]->GetSequence()) << "every file is a shot of its own";
  // rfind with position 0 tests whether the call begins with the text. One such call for each of
  // the three files is expected.
  EXPECT_EQ(std::count_if(media.calls.begin(), media.calls.end(),
                          [](const std::string& call) { return call.rfind("AnalyzeFile ", 0) == 0; }),
            3);

  // One undo takes the three out; redo brings them back.
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel.rows.size(), 5u);
  // The label noted before the import is on top again after a single Undo, which shows that the
  // import added one step and not three.
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), before);
  UndoRedoMgr::Get()->Redo();
  EXPECT_EQ(panel.rows.size(), 8u);
  app->SaveModifiedClips();
  // Settle waits for the worker and then runs pending work. Whatever that pending work hands to
  // the worker is waited for by the second call, so the project file is complete when sqlite3
  // reads it.
  Settle();
  Settle();
  // The pattern keeps the five placeholders out of the result. The rows read here were taken out
  // and brought back by redo before the save, so a redo that did not mark its clips for saving
  // would show.
  EXPECT_EQ(testkit::Sql(day1,
                         "SELECT clipname, filename, status FROM m_clips WHERE filename LIKE 'A00%' "
                         "ORDER BY filename;"),
            "A001|A001.avi|4\nKitchen door|A002.mov|4\nA003|A003.mp4|4");
}

TEST_F(Import, DuplicatesComparedExactlyOneNoticeForAllAndTheSummary) {
  const std::string upper = Make("A.MOV"), lower = Make("a.mov");
  ASSERT_EQ(app->ImportClips(Files({upper, lower}), -1), 0) << "no box expected";
  EXPECT_EQ(RowNames(), (std::vector<std::u16string>{u"A", u"a"})) << "two files of this file system";

  // Five files already in the project, the box left ticked: one notice,
  // then the summary.
  const std::string b = Make("B.mov"), c = Make("C.mov"), d = Make("D.mp4");
  ASSERT_EQ(app->ImportClips(Files({b, c, d}), -1), 0);
  std::vector<std::u16string> notices, summaries;
  {
    DialogScript script;
    // One answer is queued for five duplicates. With the checkbox left as it opens, ticked, the
    // first notice speaks for the files after it as well.
    script.Answer("Duplicate File", [&](yului::ui::OS_Dialog& dialog) {
      notices.push_back(BoxText(dialog, pump));
      yului::harness::UiDriver driver(pump, &dialog);
      EXPECT_EQ(driver.FindAs<yului::controls::UI_Checkbox>("ID_MSGBOX_CHECKBOX")->GetValue(), 1);
      driver.Click("ID_MSGBOX_BTN_1");
    });
    script.Answer("Import Warning", [&](yului::ui::OS_Dialog& dialog) {
      summaries.push_back(BoxText(dialog, pump));
      dialog.EndDialog(1);
    });
    app->ImportClips(Files({upper, lower, b, c, d}), -1);
    // Remaining is 0 when each queued answer has been used, so this fails if an expected box did
    // not come up. Without it a missing box would pass unseen.
    EXPECT_EQ(script.Remaining(), 0u);
  }
  ASSERT_EQ(notices.size(), 1u);
  // The notice names the first file of the list, and the summary still counts all five, those
  // without a notice of their own included.
  EXPECT_EQ(notices[0], u"This clip is already in the project and cannot be imported again: A.MOV");
  EXPECT_EQ(summaries, (std::vector<std::u16string>{u"5 items were not imported."}));

  // Unticked, every duplicate has its notice.
  int seen = 0;
  {
    DialogScript script;
    // Two answers for two files. Unticking the checkbox before the button limits the first answer
    // to its own file, so the second duplicate asks again and seen reaches 2.
    for (int i = 0; i < 2; ++i)
      script.Answer("Duplicate File", [&](yului::ui::OS_Dialog& dialog) {
        ++seen;
        yului::harness::UiDriver driver(pump, &dialog);
        driver.Click("ID_MSGBOX_CHECKBOX");
        driver.Click("ID_MSGBOX_BTN_1");
      });
    script.AnswerOK("Import Warning");
    app->ImportClips(Files({b, c}), -1);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(Import, RefusedFilesHaveTheirOwnMessages) {
  const std::string text = card + "/notes.txt";
  std::ofstream(text) << "notes";
  // One unsupported file: its alert and no summary.
  {
    DialogScript script;
    script.Answer("Unsupported File Type", [&](yului::ui::OS_Dialog& dialog) {
      EXPECT_EQ(BoxText(dialog, pump),
                u"The following file is not of a supported type, so it cannot be imported: notes.txt");
      dialog.EndDialog(1);
    });
    app->ImportClips(Files({text}), -1);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  // A path too long for the clip record is refused, never cut.
  const std::string deep = card + "/" + std::string(200, 'd') + "/" + std::string(200, 'e') + "/" +
                           std::string(200, 'f') + "/" + std::string(200, 'g') + "/" + std::string(200, 'h');
  // Five folder names of 200 characters, each short enough for the file system by itself. With the
  // slashes and the file name they add 5 * 201 + 6 = 1011 characters to the card's path.
  fs::create_directories(deep);
  const std::string longPath = deep + "/A.mov";
  std::ofstream(longPath) << "x";
  {
    DialogScript script;
    script.AnswerOK("Path Too Long");
    app->ImportClips(Files({longPath}), -1);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_TRUE(panel.rows.empty());
  // A clip that cannot be made is no duplicate: here there is no project.
  const std::string mov = Make("E.mov");
  CClipBin* bin = app->GetProjectBin();
  // Without a bin no clip can be made for the file, and the refusal must carry its own message and
  // not the one for duplicates. The checks up to the line that puts the bin back are EXPECTs, so a
  // failure there cannot skip it and leave TearDown without the project.
  app->SetProjectBin(nullptr);
  {
    DialogScript script;
    script.AnswerOK("Cannot Import File");
    app->ImportClips(Files({mov}), -1);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  app->SetProjectBin(bin);
}

// An info file beside card media is outside input: it brings back the
// clip's stored values, but never another file's name or folder.
TEST_F(Import, AnInfoFileBesideTheMediaCannotNameAnotherFile) {
  const std::string mov = Make("F.mov");
  fs::create_directories(card + "/Clip Info");
  // The info file has the media file's name without its extension and lies in a "Clip Info" folder
  // next to it. The stream is a temporary, so the file is written and closed at the end of this
  // statement, before the import looks for it.
  std::ofstream(card + "/Clip Info/F.qdvp")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTYSET>"
         "<PROPERTY NAME=\"FileName\"><ENTRY><WCSTRING>../../etc/passwd</WCSTRING></ENTRY></PROPERTY>"
         "<PROPERTY NAME=\"ImportPath\"><ENTRY><WCSTRING>/etc</WCSTRING></ENTRY></PROPERTY>"
         "<PROPERTY NAME=\"Extension\"><ENTRY><WCSTRING>.conf</WCSTRING></ENTRY></PROPERTY>"
         "<PROPERTY NAME=\"ClipName\"><ENTRY><WCSTRING>Stored name</WCSTRING></ENTRY></PROPERTY>"
         "<PROPERTY NAME=\"Take\"><ENTRY><INT32>3</INT32></ENTRY></PROPERTY>"
         "</PROPERTYSET>\n";
  ASSERT_EQ(app->ImportClips(Files({mov}), -1), 0);
  ASSERT_EQ(panel.rows.size(), 1u);
  const CClipInfoPtr clip = panel.rows[0];
  // FileName, ImportPath and Extension from the info file must leave no trace: the clip still
  // points at the file that was handed in. ClipName and Take from the same file are accepted.
  EXPECT_EQ(clip->GetMediaFilePath(), yulcore::ToUTF16(mov));
  EXPECT_EQ(clip->GetExtension(), u".mov");
  EXPECT_EQ(clip->GetStatus(), 4u);
  EXPECT_EQ(clip->GetShotGUID(), clip->GetGUID());
  EXPECT_EQ(clip->GetClipName(), u"Stored name") << "its stored values come back";
  EXPECT_EQ(clip->GetTake(), 3);
}

TEST_F(Import, WriteProtectedFilesAreListedAndBrowseOpensTheirFolder) {
  std::vector<std::string> paths;
  // 27 files, R100.mov to R126.mov, two more than the warning lists by name.
  for (int i = 0; i < 27; ++i) {
    paths.push_back(card + "/R" + std::to_string(100 + i) + ".mov");
    std::ofstream(paths.back()) << "x";
    ::chmod(paths.back().c_str(), 0444);
  }
  std::list<File> files;
  for (const std::string& p : paths) files.emplace_back(yulcore::ToUTF16(p));
  // An empty list has nothing that is write-protected, so the check passes without a box.
  EXPECT_TRUE(app->CheckFilesWritable({}));
  std::vector<std::string> opened;
  // The hook takes the command line in place of a real start, so no file manager opens. It refers
  // to a local variable and is taken out again once the box has been answered.
  shell::ShellOpener::SetSpawnHook([&](const std::vector<std::string>& argv) {
    opened = argv;
    return true;
  });
  std::u16string text;
  {
    DialogScript script;
    script.Answer("Protected Content Warning", [&](yului::ui::OS_Dialog& dialog) {
      text = BoxText(dialog, pump);
      // Ending the box with 8 has the folder opened; the other two boxes of this test are ended
      // with 1. The check returns false either way, so browsing does not let the files through.
      dialog.EndDialog(8);
    });
    EXPECT_FALSE(app->CheckFilesWritable(files));
  }
  shell::ShellOpener::SetSpawnHook(nullptr);
  EXPECT_NE(text.find(u"following files are write-protected"), std::u16string::npos);
  // The list stops after 25 names: index 24 is the last one shown, index 25 the first left out,
  // and 27 - 25 = 2 are counted in the closing sentence.
  EXPECT_NE(text.find(yulcore::ToUTF16(paths[24])), std::u16string::npos);
  EXPECT_EQ(text.find(yulcore::ToUTF16(paths[25])), std::u16string::npos);
  EXPECT_NE(text.find(u"and 2 more files are not shown."), std::u16string::npos);
  EXPECT_EQ(opened, (std::vector<std::string>{"xdg-open", card}));
  // With 26 files one is left over, which needs the singular form of that sentence.
  files.pop_back();
  {
    DialogScript script;
    script.Answer("Protected Content Warning", [&](yului::ui::OS_Dialog& dialog) {
      text = BoxText(dialog, pump);
      dialog.EndDialog(1);
    });
    EXPECT_FALSE(app->CheckFilesWritable(files));
  }
  EXPECT_NE(text.find(u"and 1 more file is not shown."), std::u16string::npos);
  // Leaves the first file alone in the list, for the heading's singular form.
  files.erase(std::next(files.begin()), files.end());
  {
    DialogScript script;
    script.Answer("Protected Content Warning", [&](yului::ui::OS_Dialog& dialog) {
      text = BoxText(dialog, pump);
      dialog.EndDialog(1);
    });
    EXPECT_FALSE(app->CheckFilesWritable(files));
  }
  EXPECT_NE(text.find(u"the following file is write-protected"), std::u16string::npos);
  for (const std::string& p : paths) ::chmod(p.c_str(), 0644);
}

TEST_F(Import, FilesMergedIntoAPlaceholderFillItThenBecomeTakesAsOneStep) {
  // A merge needs both a clip and at least one file; either one lacking returns E_FAIL before any
  // box is shown.
  EXPECT_EQ(app->ManualMerge(nullptr, {}), com::E_FAIL);
  AddPlaceholders(1);
  const CClipInfoPtr shot = panel.rows[0];
  EXPECT_EQ(app->ManualMerge(shot, {}), com::E_FAIL) << "an empty list ends at once";
  const std::string a = Make("M1.mov"), b = Make("M2.mov"), c = Make("M3.mov");
  // The placeholder planned at 10:00:00, a marker 10 s in; the first file
  // started a second after the plan.
  XMP_DateTime planned{};
  planned.year = 2026, planned.month = 3, planned.day = 14, planned.hour = 10;
  // The struct starts out zeroed, so minutes and seconds are 0. In XMP the two flags say that the
  // date and the time hold values, so both are set.
  planned.hasDate = planned.hasTime = true;
  shot->SetCreationTime(planned);
  shot->AddUserDefect(10 * kSecond, u"slate");
  qd::ctrl::MediaInfo info{};
  info.duration = 30 * kSecond;
  info.frameDuration = kSecond / 25;
  // The start is given in two parts, the day in seconds since 1970 and the time of day in ticks:
  // 20526 days is 14 March 2026, and 10 * 3600 + 1 seconds is 10:00:01.
  info.creationTime = 20526LL * 86400;
  info.importerTime = (10 * 3600 + 1) * kSecond;
  media.infos[yulcore::ToUTF16(a)] = info;
  {
    DialogScript script;
    script.AnswerCancel("Merge Metadata");
    EXPECT_EQ(app->ManualMerge(shot, Files({a, b, c})), com::E_FAIL);
  }
  EXPECT_EQ(panel.rows.size(), 1u) << "Cancel merges nothing";
  EXPECT_NE(UsageLog().find("Manual Merge - N:1Cancel"), std::string::npos);
  const std::u16string before = UndoRedoMgr::Get()->GetUndoLabel();
  EXPECT_EQ(app->ManualMerge(shot, Files({a, b, c})), 0) << "the notice is shown once a run";
  // The closing quote in the searched text matters: the log already holds "N:1Cancel" from the
  // step before, and without the quote that line would match.
  EXPECT_NE(UsageLog().find("\"Manual Merge - N:1\""), std::string::npos);
  // The first file fills the placeholder's own row, and the other two become rows of their own as
  // further takes of the same shot.
  ASSERT_EQ(panel.rows.size(), 3u);
  EXPECT_EQ(shot->GetFileName(), u"M1.mov");
  EXPECT_EQ(shot->GetStatus(), 4u);
  // The marker stood at 10:00:10 by the clock, 10 s after the planned start. The file begins at
  // 10:00:01, so the same moment lies 9 s into it. Searching from -1, ahead of the clip's start,
  // finds the first marker.
  EXPECT_EQ(shot->GetNextUserDefectTime(-1), 9 * kSecond) << "moved by the second the file started late";
  EXPECT_EQ(panel.rows[1]->GetShotGUID(), shot->GetShotGUID());
  EXPECT_EQ(panel.rows[2]->GetShotGUID(), shot->GetShotGUID());
  EXPECT_NE(panel.rows[1]->GetTake(), panel.rows[2]->GetTake()) << "the takes are numbered apart";
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Import and Merge");
  // A single step takes back the two new rows, the file in the placeholder and the shift of the
  // marker together.
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(panel.rows.size(), 1u);
  EXPECT_EQ(shot->GetStatus(), 1u);
  EXPECT_EQ(shot->GetNextUserDefectTime(-1), 10 * kSecond);
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), before);

  // Two files on a timestamped placeholder: the error, nothing merged.
  shot->SetStatus(TimestampedPlaceholder, false);
  {
    DialogScript script;
    script.AnswerOK("Cannot Merge with Timestamped Placeholder");
    EXPECT_EQ(app->ManualMerge(shot, Files({a, b})), com::E_FAIL);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(shot->GetStatus(), 7u);
  EXPECT_NE(UsageLog().find("Manual Merge - N:TPH"), std::string::npos);
  // One file on it: its notice names the placeholder and the markers.
  std::u16string text;
  {
    DialogScript script;
    script.Answer("Merge with Timestamped Placeholder", [&](yului::ui::OS_Dialog& dialog) {
      text = BoxText(dialog, pump);
      dialog.EndDialog(1);
    });
    EXPECT_EQ(app->ManualMerge(shot, Files({a})), 0);
  }
  EXPECT_NE(text.find(u"timestamped placeholder:\nP1"), std::u16string::npos) << yulcore::ToUTF8(text);
  EXPECT_NE(text.find(u"move any comment markers"), std::u16string::npos);
  // The label is made of the case and the answer given in the box: "1:TPH" and "OK" here, "N:1"
  // and "Cancel" further up.
  EXPECT_NE(UsageLog().find("Manual Merge - 1:TPHOK"), std::string::npos);
}

TEST_F(Import, AutoMatchMergesOnlyCleanPairingsAsOneStepAndSaysWhyNot) {
  // Placeholders stamped 10:00:10, 10:05:10, 10:10:10 and 11:00:00; files
  // recorded from 10:00:00, 10:05:00, 10:10:00 (60 s each) and 12:00:00.
  std::vector<CClipInfoPtr> stamped;
  for (int minute : {0, 5, 10, 60}) {
    stamped.push_back(Stamped());
    XMP_DateTime when{};
    // 60 stands for the placeholder an hour later: 10 + 60 / 60 = 11 and 60 % 60 = 0, which gives
    // 11:00:00. The other three get a second of 10, so each stamp lies 10 s inside its file.
    when.year = 2026, when.month = 3, when.day = 14, when.hour = 10 + minute / 60, when.minute = minute % 60;
    when.second = minute == 60 ? 0 : 10;
    when.hasDate = when.hasTime = true;
    stamped.back()->SetCreationTime(when);
  }
  // Makes a real file of one second, then registers a length of 60 s and a start time for it in
  // infos. The matching works with the registered values, for T2 a start of 10 * 3600 + 5 * 60 =
  // 36300 s.
  auto file = [&](const std::string& name, int hour, int minute) {
    const std::string path = Make(name);
    qd::ctrl::MediaInfo info{};
    info.duration = 60 * kSecond;
    info.frameDuration = kSecond / 25;
    info.creationTime = 20526LL * 86400;
    info.importerTime = static_cast<std::int64_t>(hour * 3600 + minute * 60) * kSecond;
    media.infos[yulcore::ToUTF16(path)] = info;
    return path;
  };
  const std::string a = file("T1.mov", 10, 0), b = file("T2.mov", 10, 5), c = file("T3.mov", 10, 10),
                    late = file("T4.mov", 12, 0);
  // Three of four matched: the result box says which did not; Cancel
  // merges nothing.
  std::u16string text;
  {
    DialogScript script;
    script.Answer("Auto-Match Result", [&](yului::ui::OS_Dialog& dialog) {
      text = BoxText(dialog, pump);
      dialog.EndDialog(0x800);
    });
    // Auto-Match returns 0 even when its result box is cancelled, unlike ManualMerge, which
    // returns E_FAIL on Cancel. The outcome has to be read from the placeholders' status.
    EXPECT_EQ(app->AutoMatchClips(Files({a, b, c, late})), 0);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_NE(text.find(u"1 of the 4 clips does not match any placeholders."), std::u16string::npos)
      << yulcore::ToUTF8(text);
  EXPECT_EQ(stamped[0]->GetStatus(), 7u);
  // Three clean pairings: no box, one step.
  EXPECT_EQ(app->AutoMatchClips(Files({a, b, c})), 0);
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Auto Match Clips");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stamped[static_cast<std::size_t>(i)]->GetStatus(), 4u) << i;
    EXPECT_EQ(stamped[static_cast<std::size_t>(i)]->GetFileName(),
              u"T" + yulcore::ToUTF16(std::to_string(i + 1)) + u".mov");
  }
  EXPECT_EQ(stamped[3]->GetStatus(), 7u);
  UndoRedoMgr::Get()->Undo();
  for (const CClipInfoPtr& shot : stamped) EXPECT_EQ(shot->GetStatus(), 7u);
  // A marker 70 s after a timestamp 10 s into a 60 s clip falls past its
  // end: the result box says so, and OK moves the marker to the end.
  stamped[0]->SetDuration(120 * kSecond);
  // The stamp at 10:00:10 is 10 s into the file, so this marker would land at 10 + 70 = 80 s,
  // beyond the file's 60 s.
  stamped[0]->AddUserDefect(70 * kSecond, u"late");
  {
    DialogScript script;
    script.Answer("Auto-Match Result", [&](yului::ui::OS_Dialog& dialog) {
      text = BoxText(dialog, pump);
      dialog.EndDialog(1);
    });
    EXPECT_EQ(app->AutoMatchClips(Files({a})), 0);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_NE(text.find(u"1 placeholder contains comment markers that do not fit"), std::u16string::npos)
      << yulcore::ToUTF8(text);
  EXPECT_EQ(stamped[0]->GetStatus(), 4u);
  // The marker has to end up in the last second of the file, neither past the end nor dropped.
  EXPECT_LE(stamped[0]->GetNextUserDefectTime(-1), 60 * kSecond);
  EXPECT_GT(stamped[0]->GetNextUserDefectTime(-1), 59 * kSecond);
  UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(stamped[0]->GetStatus(), 7u);
  // Two files over one placeholder: refused with the error box.
  const std::string twin = file("T5.mov", 10, 0);
  {
    DialogScript script;
    script.AnswerOK("Auto-Match Error");
    EXPECT_EQ(app->AutoMatchClips(Files({a, twin})), 0);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(stamped[0]->GetStatus(), 7u);
  const auto items = [&] {
    std::vector<std::string> found;
    std::istringstream in(UsageLog());
    for (std::string line; std::getline(in, line);)
      if (line.find("\"key\":\"Many:1\"") != std::string::npos) found.push_back(line);
    return found;
  }();
  // AutoMatchClips ran four times: the cancelled run, the clean one, the one with the late marker
  // and the refused one. Each left a line, whatever the user answered.
  EXPECT_EQ(items.size(), 4u) << "the data group of every run that reached the verdict";
}

TEST_F(Import, ABrowsedFileBecomesThePreviewClipOutsideTheProject) {
  const std::string mov = Make("G.mov", "2");
  const std::u16string label = UndoRedoMgr::Get()->GetUndoLabel();
  ASSERT_TRUE(app->PreviewMediaFile(yulcore::ToUTF16(mov)));
  const CClipInfoPtr preview = app->GetPreviewClip();
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->GetClipName(), u"G");
  EXPECT_EQ(preview->GetStatus(), 4u);
  EXPECT_NEAR(static_cast<double>(preview->GetDuration()) / kSecond, 2.0, 0.05) << "read at once";
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 0) << "no part of the project";
  EXPECT_TRUE(panel.rows.empty());
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), label) << "no undo step";
  // A failed preview also clears the clip of the last one, so the application does not go on
  // showing G.mov as if the new request had worked.
  EXPECT_FALSE(app->PreviewMediaFile(u"G.mov")) << "a path without its folder";
  EXPECT_FALSE(app->GetPreviewClip());
}

// The program's own media access over the program's importer plug-ins: a
// movie the media bin cannot open is read through the importer host.
struct ImportThroughImporters : Import {
  // The program's importer plug-ins alone (no camera opens).
  std::string PluginsDir() override {
    // A folder apart from the one the base fixture uses, holding three plug-ins copied from the
    // program's own. SetUp asks for it twice, so creating the folder and copying over existing
    // files must both work a second time.
    const fs::path folder = fs::path(home.prefs) / "importers";
    fs::create_directories(folder);
    for (const char* name : {"movreader.cvm", "avireader.cvm", "mpegreader.cvm"})
      fs::copy_file(fs::path(KELVRA_PROGRAM).parent_path() / "plugins" / name, folder / name,
                    fs::copy_options::overwrite_existing);
    testsupport::InstallInterpretationRules(folder.string());
    return folder.string();
  }
};

// An HDV file's importer names no pixel aspect that the host keeps: its
// 1440 x 1080 frames take the 4:3 pixels the program's interpretation rules
// give that size, so the clip's picture is 16:9 as the camera shot it.
TEST_F(ImportThroughImporters, AnHdvClipTakesTheWidePictureOfItsFrameSize) {
  // Takes ProbedMedia out before the import, so the stream is read by the application's own media
  // access. ProbedMedia does not list "m2t" among its types.
  app->SetClipMediaAccess(nullptr);
  const std::string stream = card + "/H1.m2t";
  ASSERT_TRUE(testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -f lavfi -i "
      "sine=sample_rate=48000 -t 1 -c:v mpeg2video -pix_fmt yuv420p -aspect 16:9 -b:v 8M "
      "-c:a mp2 -f mpegts " +
      Quote(stream)));
  ASSERT_EQ(app->ImportClips(Files({stream}), -1), 0);
  ASSERT_EQ(panel.rows.size(), 1u);
  const CClipInfoPtr clip = panel.rows[0];
  // The media bin reads the stream's information on its worker.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the width has been filled in. The limit is measured on the real clock, because the
  // pump's clock moves only as this loop advances it. If the time runs out, the checks below fail
  // and the test does not hang.
  while (clip->GetImageWidth() == 0 && std::chrono::steady_clock::now() < end) {
    pump.Advance(20);
    Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(clip->GetImageWidth(), 1440u);
  EXPECT_EQ(clip->GetImageHeight(), 1080u);
  // The value is not the quotient of the two sides: 5.0 is what the clip holds for 4:3 pixels.
  // With them 1440 * 4 / 3 = 1920, and 1920:1080 is 16:9.
  EXPECT_EQ(clip->GetPixelAspectRatio(), 5.0f) << "the 4:3 pixels of HDV";
}

TEST_F(ImportThroughImporters, AMoviesClipTakesTheLengthItsImporterReads) {
  app->SetClipMediaAccess(nullptr);
  // With analysis on, the length is read within ImportClips, so this test needs no waiting loop
  // such as the HDV one has.
  app->AnalyzeImportedFiles = 1u;
  const std::string movie = card + "/Q1.mov";
  ASSERT_TRUE(
      testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2 "
                          "-pix_fmt yuv420p -c:v dvvideo -f mov " +
                          Quote(movie)));
  ASSERT_EQ(app->ImportClips(Files({movie}), -1), 0);
  ASSERT_EQ(panel.rows.size(), 1u);
  const CClipInfoPtr clip = panel.rows[0];
  // Asks for the length of the video stream and not of the whole file. stod throws when ffprobe
  // prints no number, which fails the test here.
  const double seconds = std::stod(testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of default=nw=1:nk=1 " +
      Quote(movie)));
  EXPECT_NEAR(static_cast<double>(clip->GetDuration()) / kSecond, seconds, 0.04) << "ffprobe's length";
  EXPECT_EQ(clip->GetFrameDuration(), kSecond / 25);
  EXPECT_EQ(clip->GetImageWidth(), 720u);
  EXPECT_EQ(clip->GetImageHeight(), 576u);
}

// The Media Browser's two imports from its row menu: what each hands the
// application and when it stops.
TEST_F(Import, TheMediaBrowsersImportsHandOverTheSelectedMediaAndStopAtTheirChecks) {
  const fs::path root = fs::path(testkit::TempDir()) / "browse-import";
  fs::remove_all(root);
  fs::create_directories(root / "Scene2");
  // The files hold one byte. Their names are enough to count as media and be imported, but nothing
  // can be read from them, and the last step of this test relies on that.
  for (const char* name : {"a.mov", "b.mov"}) std::ofstream(root / name) << "x";
  shotlisttest::FakePanel& rows = panel;
  // The media bin of the program's start decides what the browser counts
  // as media.
  ASSERT_TRUE(
      mezzanine::Crossbar::GetInstance()->IsSupportedMediaFile(yulcore::ToUTF16((root / "a.mov").string())));
  {
    Workspace& ws = *app->GetWorkspace();
    auto* browser = dynamic_cast<MediaBrowserTabPanel*>(ws.CreateTab(MediaBrowserTabPanel::kKindId));
    ASSERT_NE(browser, nullptr);
    auto list = browser->GetView()->GetListView();
    list->ShowPath(root.string(), true, true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The rows and thumbnails arrive through the UI queue, so it is drained until the folder and
    // both files are listed and no thumbnail is awaited, for 5 s at most.
    while ((list->GetRows().size() < 3 || list->AwaitedThumbnails() != 0) &&
           std::chrono::steady_clock::now() < end) {
      pump.Drain();
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(list->GetRows().size(), 3u);
    // Clears the selection first, then adds the rows whose file name matches, so the order of the
    // rows does not matter. An empty list of names leaves nothing selected.
    auto select = [&](std::initializer_list<const char*> names) {
      list->DeselectAll();
      for (const char* name : names)
        for (const auto& r : list->GetRows())
          if (fs::path(MediaBrowser::MediaBrowserListView::RowPathOf(*r)).filename() == name)
            list->SelectRow(r.get(), true);
    };
    std::uint32_t choice = 0;
    // Answers the row menu with whatever command choice holds at that moment. The answerer refers
    // to a local of this block and is therefore removed before the block ends.
    yului::ui::SetPopupMenuAnswerer(
        [&](const yului::utility::OS_Menu&, yului::ui::UI_Node*) { return choice; });
    auto menu = [&](std::uint32_t command) {
      choice = command;
      return browser->OnRowContextMenu(nullptr, {10, 40});
    };
    auto basicImports = [&] {
      const auto events = Events();
      // The blank at the end belongs to the label as it is logged, and count compares whole
      // strings, so it has to stay.
      return std::count(events.begin(), events.end(), "Project / Import / MediaBrowser Basic ");
    };

    // As new items: the media file of the selection, after the last row; the
    // folder beside it is no media.
    select({"a.mov", "Scene2"});
    EXPECT_TRUE(menu(MediaBrowserTabPanel::kBasicImportCommand));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0]->GetMediaFilePath(), yulcore::ToUTF16((root / "a.mov").string()));
    EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Import Clips");
    EXPECT_EQ(basicImports(), 1);
    select({});
    browser->ImportAsNewItems();
    EXPECT_EQ(basicImports(), 1) << "nothing selected: nothing imported, nothing logged";

    // By Auto-Match: a project without timestamped placeholders stops at
    // the warning, before the options dialog.
    select({"b.mov"});
    {
      DialogScript script;
      // The menu item comes from the script this time and not from choice, which still holds the
      // basic import. The menu is answered first and the warning after it, so both have to come
      // for Remaining to reach 0.
      script.ChooseMenuItem(MediaBrowserTabPanel::kImportContentCommand).AnswerOK("Auto-Match Warning");
      EXPECT_TRUE(browser->OnRowContextMenu(nullptr, {10, 40}));
      EXPECT_EQ(script.Remaining(), 0u);
    }
    // Ctrl+I of the real key map is the same command.
    const zul::uisupport::KeyCommand* ctrlI = zul::uisupport::KeyCommandManager::Get().FindMapping(
        yului::ui::keycode::Character(u'I'), yului::ui::modifier::kCommand, false);
    ASSERT_NE(ctrlI, nullptr);
    EXPECT_EQ(ctrlI->GetCommandID(),
              static_cast<zul::uisupport::CommandID>(MediaBrowserTabPanel::kImportContentCommand));
    {
      DialogScript script;
      script.AnswerOK("Auto-Match Warning");
      EXPECT_TRUE(app->ExecuteCommand(ctrlI->GetCommandID()));
      EXPECT_EQ(script.Remaining(), 0u);
    }
    // With a timestamped placeholder in the project the warning above no longer stops the import,
    // and the checks behind it can be reached in turn: write protection, the options dialog, the
    // matching.
    const CClipInfoPtr stamped = Stamped();
    // A write-protected file stops at its box.
    ::chmod((root / "b.mov").c_str(), 0444);
    {
      DialogScript script;
      script.AnswerOK("Protected Content Warning");
      browser->ImportByAutoMatch();
      EXPECT_EQ(script.Remaining(), 0u);
    }
    ::chmod((root / "b.mov").c_str(), 0644);
    // Cancel in the options dialog runs nothing; OK runs Auto-Match, which
    // here finds no start for the file (the media bin cannot read it).
    {
      DialogScript script;
      script.AnswerCancel("ImportDialog");
      browser->ImportByAutoMatch();
      EXPECT_EQ(script.Remaining(), 0u);
    }
    {
      DialogScript script;
      script.AnswerOK("ImportDialog").AnswerOK("Auto-Match Error");
      browser->ImportByAutoMatch();
      EXPECT_EQ(script.Remaining(), 0u);
    }
    // None of the runs that were stopped, cancelled or refused has changed the placeholder.
    EXPECT_EQ(stamped->GetStatus(), static_cast<std::uint32_t>(TimestampedPlaceholder));
    yului::ui::SetPopupMenuAnswerer(nullptr);
    browser->GetFrame()->RemoveTab(browser);
  }
}

// A double click on a media row of the Media Browser plays it in the Field
// Monitor as the preview clip; folders and project files do not play.
TEST_F(Import, AMediaFileDoubleClickedInTheMediaBrowserPlaysAsThePreviewClip) {
  const std::string mov = Make("Take1.mov", "1");
  fs::create_directories(card + "/Scene2");
  Workspace& ws = *app->GetWorkspace();
  auto* browser = dynamic_cast<MediaBrowserTabPanel*>(ws.CreateTab(MediaBrowserTabPanel::kKindId));
  ASSERT_NE(browser, nullptr);
  auto list = browser->GetView()->GetListView();
  list->ShowPath(card, true, true);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((list->GetRows().size() < 2 || list->AwaitedThumbnails() != 0) &&
         std::chrono::steady_clock::now() < end) {
    pump.Drain();
    base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(list->GetRows().size(), 2u);
  // Returns the playback calls recorded since the last time and empties the record, so each check
  // sees just what its own double click caused.
  auto played = [&] {
    std::vector<std::string> calls;
    for (const std::string& call : media.calls)
      if (call.rfind("SetClipPath", 0) == 0 || call.rfind("PlayRange", 0) == 0) calls.push_back(call);
    media.calls.clear();
    return calls;
  };
  // Drops whatever the opening of the browser and its thumbnails recorded before the first double
  // click.
  played();
  for (const auto& row : list->GetRows())
    if (MediaBrowser::MediaBrowserListView::RowPathOf(*row) == mov) list->RowDoubleClicked(*row, {5, 5});
  pump.Drain();
  // The file is set first and the playback starts after it; the comparison also fails on a second
  // start or any further path.
  EXPECT_EQ(played(), (std::vector<std::string>{"SetClipPath " + mov, "PlayRange 0"}));
  ASSERT_TRUE(app->GetPreviewClip());
  EXPECT_EQ(app->GetPreviewClip()->GetMediaFilePath(), yulcore::ToUTF16(mov));
  EXPECT_EQ(app->GetProjectBin()->GetClipCount(), 0) << "no part of the project";

  // The second path is the open project's file, the third the same path with a colon and an
  // identifier after it. Neither lies in the folder on show, so the browser is handed the paths
  // directly and no row is clicked.
  for (const std::string& path : {card + "/Scene2", base + "/Day1/Day1.kvproj",
                                  base + "/Day1/Day1.kvproj:0b6c3a56-6f7e-4cf1-9d55-3e2d0d5c9a10"}) {
    browser->OnItemDoubleClicked(path);
    EXPECT_TRUE(played().empty()) << path;
  }
  browser->GetFrame()->RemoveTab(browser);
}

}  // namespace
}  // namespace kelvra::ui
