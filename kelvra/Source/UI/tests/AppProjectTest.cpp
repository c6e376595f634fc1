#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "AppTestSupport.h"
#include "Source/UI/AppEntry.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/TypeIds.h"
#include "model/ClipNaming.h"
#include "model/testkit/ClipMediaTestSupport.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/dialogs/OS_FileDialogBase.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using projecttest::FullClip;
using projecttest::PartsOf;
using projecttest::StoredParts;
using testkit::Quote;
using testkit::RunTool;
using testsupport::AppHome;
using testsupport::RecordingServices;

using kelvra::testkit::Sql;

std::u16string U16(const std::string& text) { return yulcore::ToUTF16(text); }

// Every property of the clip's record, one line each, as the property
// file writes it.
std::vector<std::string> PropertiesOf(CClipInfo& clip) {
  const std::string path = testkit::TempPath("properties.xml");
  if (qd::property::SavePropertySetXMLFile(U16(path).c_str(), clip.GetPropertySet()) < 0) return {};
  std::vector<std::string> lines;
  std::istringstream in(testkit::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A packet without its xmpMM:InstanceID element.
std::string WithoutInstanceID(std::string packet) {
  const auto from = packet.find("<xmpMM:InstanceID>");
  const auto to = packet.find("</xmpMM:InstanceID>");
  if (from != std::string::npos && to != std::string::npos && to > from)
    packet.erase(from, to + std::string("</xmpMM:InstanceID>").size() - from);
  return packet;
}

// The lines of one list that the other does not hold, marked "-" and "+".
std::vector<std::string> Changed(const std::vector<std::string>& before,
                                 const std::vector<std::string>& after) {
  std::vector<std::string> changed;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
  for (std::string& line : changed) line = "- " + line.substr(0, 300);
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  for (const std::string& line : added) changed.push_back("+ " + line.substr(0, 300));
  return changed;
}

struct AppProject : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  cliptest::FreshUndo undo;
  std::unique_ptr<App> app = std::make_unique<App>(std::make_unique<RecordingServices>(home.package));
  std::string base = testkit::TempPath("shoots");

  void SetUp() override {
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    app->BaseFolder = U16(base);
  }
  // The orderly end: without it the monitor's render thread and the
  // workers would outlive the application and paint into freed windows.
  void TearDown() override { app->Terminate(); }
  // Runs the cache's worker and the results it posts until both are idle
  // (opening chains bins, then the clips of each bin).
  // The clock moves while the worker is busy, as the program's does, so a
  // save that finds a clip's file held tries again on it instead of waiting
  // for good.
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      if (ProjectCache* cache = ProjectCache::Get())
        projecttest::WaitForWorker(*cache, [this] { pump.Advance(1); });
      if (ProjectCache* cache = app->GetSubprojectCache())
        projecttest::WaitForWorker(*cache, [this] { pump.Advance(1); });
      app->RunPending();
    }
  }
  // A clip as the recorder or the import would leave it in the project bin.
  CClipInfoPtr AddClip(int n, std::uint32_t status) {
    CClipInfoPtr clip = FullClip(nullptr, n, 4096);
    clip->SetStatus(status, false);
    clip->SetImportPath(app->GetProjectBin()->GetClipsFolderPath());
    // An offline clip was taken offline by the user: it is not asked for
    // again at every open.
    if (status == 5 || status == 6) clip->SetNeverAskToLocate(true);
    clip->CommitChanges(false);
    EXPECT_GE(app->AddClipToProjectBin(clip), 0);
    return clip;
  }
  // Five frames of PAL DV in AVI, made by ffmpeg.
  static std::string DvAvi() { return testsupport::FfmpegDvAvi("app-project-dv25.avi", "0.2"); }
  std::vector<CClipInfoPtr> Clips() {
    std::vector<CClipInfoPtr> clips;
    for (std::size_t b = 0; b < app->GetBinCount(); ++b)
      for (std::int32_t i = 0; i < app->GetBinAt(b)->GetClipCount(); ++i)
        clips.push_back(app->GetBinAt(b)->GetClipAt(i));
    return clips;
  }
};

TEST_F(AppProject, ProjectFilesLiveInAFolderOfTheirNameAndDefaultNamesCountUp) {
  const struct {
    const char* chosen;
    const char* path;
  } rows[] = {
      {"/Shoots/Day1/Day1.kvproj", "/Shoots/Day1/Day1.kvproj"},
      {"/Shoots/Day1.kvproj", "/Shoots/Day1/Day1.kvproj"},
      {"/Shoots/day1/Day1.kvproj", "/Shoots/day1/Day1/Day1.kvproj"},
      {"D:\\Shoots\\Day1\\Day1.kvproj", "D:\\Shoots\\Day1\\Day1.kvproj"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(App::MakeProjectFilePath(U16(row.chosen)), U16(row.path)) << row.chosen;

  EXPECT_EQ(app->MakeDefaultProjectFileName(), u"Untitled.kvproj");
  for (const char* name : {"Untitled", "Untitled_01"}) {
    std::filesystem::create_directories(base + "/" + name);
    std::ofstream(base + "/" + name + "/" + name + ".kvproj") << "x";
  }
  EXPECT_EQ(app->MakeDefaultProjectFileName(), u"Untitled_02.kvproj");
  EXPECT_EQ(app->GetDefaultNewProjectPath(), U16(base + "/Untitled_02.kvproj"));
  // A base folder that is gone gives way to the documents folder.
  app->BaseFolder = U16(base + "/gone");
  EXPECT_EQ(app->GetDefaultProjectsFolder(), U16(home.docs + "/Vostrel/Kelvra/5.0"));
}

// File > Open Project and File > New Project start in the projects folder,
// not in the folder the program was started from.
TEST_F(AppProject, TheProjectDialogsStartInTheProjectsFolder) {
  std::vector<std::string> started;
  yului::dialogs::OS_FileDialogBase::SetModalObserver([&](yului::dialogs::OS_FileDialogBase& dialog) {
    started.push_back(dialog.GetQFileDialog()->directory().absolutePath().toStdString());
    dialog.Cancel();
  });
  EXPECT_FALSE(app->OpenProjectWithDialog());
  EXPECT_FALSE(app->NewProjectWithDialog());
  yului::dialogs::OS_FileDialogBase::SetModalObserver(nullptr);
  const std::string folder = std::filesystem::canonical(base).string();
  EXPECT_EQ(started, (std::vector<std::string>{folder, folder}));
}

TEST_F(AppProject, ClipsComeBackWholeAfterTheProjectIsClosedAndReopened) {
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(App::MakeProjectFilePath(U16(base + "/Day1.kvproj"))));
  ASSERT_TRUE(std::filesystem::exists(day1));
  EXPECT_EQ(app->ProjectName.Get(), U16(day1));
  EXPECT_EQ(app->GetProjectBaseName(), u"Day1");
  EXPECT_TRUE(app->IsProjectOpen());
  ASSERT_EQ(app->GetBinCount(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(base + "/Day1/Clips"));

  // A placeholder, an offline clip and an analysed one whose media went
  // offline: none of them can read metadata from a media file.
  std::vector<CClipInfoPtr> added = {AddClip(0, 1), AddClip(1, 5), AddClip(2, 6)};
  Settle();
  added[1]->SetNote(u"changed after the insert");
  added[1]->CommitChanges(false);
  app->SaveModifiedClips();
  Settle();
  std::vector<StoredParts> written;
  for (const CClipInfoPtr& clip : added) {
    EXPECT_EQ(clip->GetMetadataSaved(), 1);
    written.push_back(PartsOf(*clip, clip->GetXMPPacketForSave()));
  }

  // Another project replaces it; the first file is an ordinary database again.
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  EXPECT_EQ(Sql(day1, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sql(day1,
                "SELECT (SELECT count(*) FROM m_project), (SELECT count(*) FROM m_bins), (SELECT count(*) "
                "FROM m_clips), (SELECT count(*) FROM m_xmpBlobs), (SELECT count(*) FROM m_defects), (SELECT "
                "count(*) FROM m_userDefects), (SELECT count(*) FROM m_thumbnails);"),
            "1|1|3|3|6|3|3");
  // The packets are UTF-8 bytes in a UTF-16 database: compared as bytes.
  EXPECT_EQ(Sql(day1,
                "SELECT count(*) FROM m_xmpBlobs WHERE instr(xmp_blob, "
                "X'6368616E6765642061667465722074686520696E73657274') > 0;"),
            "1");

  ASSERT_TRUE(app->OpenProject(U16(day1)));
  Settle();
  EXPECT_TRUE(app->IsProjectOpen());
  const std::vector<CClipInfoPtr> read = Clips();
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    const StoredParts parts = PartsOf(*read[i], read[i]->GetXMPPacketForSave());
    EXPECT_EQ(parts.row.clip_guid, written[i].row.clip_guid);
    EXPECT_EQ(parts.row.status, written[i].row.status);
    EXPECT_EQ(parts.row.clipname, written[i].row.clipname);
    EXPECT_EQ(read[i]->GetNote(), added[i]->GetNote());
    EXPECT_EQ(read[i]->GetScene(), added[i]->GetScene());
    EXPECT_EQ(parts.history, written[i].history);
    EXPECT_EQ(parts.alerts.size(), written[i].alerts.size());
    EXPECT_EQ(parts.markers.size(), written[i].markers.size());
    EXPECT_EQ(parts.thumbnail, written[i].thumbnail);
    // Loading is no change: nothing is written back after an open.
    EXPECT_FALSE(read[i]->NeedsSave());
    EXPECT_EQ(read[i]->GetMetadataSaved(), 1);
  }
  EXPECT_EQ(app->GetClipAddCounter(), 3);  // sequences 10, 20, 30
}

// A project folder moved (or copied to another disk) with its clips: the
// clips are found in the new clips folder, and that is no change of theirs,
// so saving afterwards writes nothing into their media.
TEST_F(AppProject, AMovedProjectFindsItsClipsWithoutRewritingTheirMedia) {
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  const std::string movie = cliptest::Record(2, "moved-project", "");
  ASSERT_FALSE(movie.empty());
  CClipInfoPtr clip = AddClip(0, 4);
  clip->SetFileName(u"Shot 0.mov");
  clip->SetExtensionFromFileName(u"Shot 0.mov", false);
  clip->SetFileFormat(2);
  std::filesystem::copy_file(movie, yulcore::ToUTF8(clip->GetMediaFilePath()));
  clip->SetFileSize(std::filesystem::file_size(movie));
  clip->CommitChanges(false);
  Settle();
  app->SaveModifiedClips();
  Settle();
  ASSERT_EQ(clip->GetSaveState(), 3u) << "saved into its media";
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();

  std::filesystem::rename(base + "/Day1", base + "/Moved");
  std::string media = yulcore::ToUTF8(clip->GetMediaFilePath());
  ASSERT_EQ(media.rfind(base + "/Day1/", 0), 0u) << media;
  media.replace(0, (base + "/Day1").size(), base + "/Moved");
  ASSERT_TRUE(app->OpenProject(U16(base + "/Moved/Day1.kvproj")));
  Settle();
  ASSERT_EQ(app->GetProjectBin()->GetClipCount(), 1);
  const CClipInfoPtr read = app->GetProjectBin()->GetClipAt(0);
  EXPECT_EQ(read->GetMediaFilePath(), U16(media));
  EXPECT_EQ(read->GetStatus(), 4u);
  EXPECT_EQ(read->GetSaveState(), 3u);
  EXPECT_FALSE(read->NeedsSave());
  EXPECT_FALSE(read->NeedsMetadataSave());
  const auto written = std::filesystem::last_write_time(media);
  app->SaveModifiedClips();
  Settle();
  EXPECT_EQ(std::filesystem::last_write_time(media), written) << "the media file was written again";
}

TEST_F(AppProject, AReopenedProjectWhoseMediaMovedAsksOnceAndRelinksEveryBin) {
  ASSERT_TRUE(testkit::HaveTool("ffmpeg"));
  const std::string day1 = base + "/Day1/Day1.kvproj";
  const std::string old = base + "/card", moved = base + "/backup";
  std::filesystem::create_directories(old);
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  // Three bins, each with one online clip whose media sits on the card.
  for (int b = 0; b < 3; ++b) {
    if (b > 0) {
      CClipBin* bin = app->CreateProjectBin();
      app->AddBin(bin, true);
      app->SetProjectBin(bin);
    }
    CClipInfoPtr clip = AddClip(b, 3);
    clip->SetImportPath(U16(old));
    clip->CommitChanges(false);
    std::filesystem::copy_file(DvAvi(), yulcore::ToUTF8(clip->GetMediaFilePath()));
    clip->SetFileSize(std::filesystem::file_size(DvAvi()));
    clip->CommitChanges(false);
  }
  Settle();
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  std::filesystem::rename(old, moved);

  {
    // One question, for the first clip: its file is chosen with "apply to
    // all" ticked (the preference's default), and the other bins' clips are
    // found in the same folder without asking.
    yului::harness::DialogScript script;
    script.Answer("LocateClipDialog", [&](yului::ui::OS_Dialog& dialog) {
      yului::harness::UiDriver driver(pump, &dialog);
      EXPECT_EQ(driver.FindAs<yului::controls::UI_StaticText>("ID_TEXT_MISSING_FILENAME")->GetValue(),
                u"Shot 0.avi");
      script.ChooseFiles("Where is the file Shot 0.avi?", {moved + "/Shot 0.avi"});
      driver.Click("ID_BTN_BROWSE");
    });
    ASSERT_TRUE(app->OpenProject(U16(day1)));
    Settle();
    EXPECT_EQ(script.Remaining(), 0u);
  }
  ASSERT_EQ(app->GetBinCount(), 3u);
  const std::vector<CClipInfoPtr> clips = Clips();
  ASSERT_EQ(clips.size(), 3u);
  for (const CClipInfoPtr& clip : clips) {
    SCOPED_TRACE(yulcore::ToUTF8(clip->GetFileName()));
    EXPECT_EQ(clip->GetImportPath(), U16(moved));
    EXPECT_EQ(clip->GetStatus(), 3u);
  }
  EXPECT_EQ(std::u16string(UndoRedoMgr::Get()->GetUndoLabel()), u"Link Media");

  // The new places are stored: the next open asks nothing.
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  ASSERT_TRUE(app->OpenProject(U16(day1)));
  Settle();
  for (const CClipInfoPtr& clip : Clips()) EXPECT_EQ(clip->GetImportPath(), U16(moved));
}

TEST_F(AppProject, ThreeBinsOfPlaceholdersRecordingsAndImportsComeBackWhole) {
  for (const char* tool : {"ffmpeg", "sqlite3"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  const std::string clipsFolder = yulcore::ToUTF8(app->GetProjectBin()->GetClipsFolderPath());
  const std::string imports = base + "/card";
  std::filesystem::create_directories(imports);
  // The program's own QuickTime recording of a second of DV.
  const std::string quickTime = cliptest::Record(2, "app-project-qt", "");
  ASSERT_FALSE(quickTime.empty());
  // A clip named as the program names it (root, take and shot counters);
  // a placeholder's file name is its clip name.
  auto named = [&](int n, std::uint32_t status, const std::string& extension) {
    CClipInfoPtr clip = AddClip(n, status);
    const std::u16string name = BuildClipName(clip->GetRootName(), clip->GetTake(), clip->GetFileCounter(),
                                              clip->GetDiscontinuity(), app->GetRecordingMode());
    clip->SetClipName(name);
    clip->SetFileName(name + U16(extension));
    clip->SetExtensionFromFileName(name + U16(extension), false);
    clip->CommitChanges(false);
    return clip;
  };

  std::vector<CClipInfoPtr> added;
  // Bin 1: two placeholders.
  added.push_back(named(0, 1, ""));
  added.push_back(named(1, 1, ""));
  // Bin 2: two recordings in the project's clips folder, an AVI made by
  // ffmpeg and the QuickTime movie.
  app->AddBin(app->CreateProjectBin(), true);
  app->SetProjectBin(app->GetBinAt(1));
  for (int n = 2; n < 4; ++n) {
    CClipInfoPtr clip = named(n, 4, n == 2 ? ".avi" : ".mov");
    const std::string source = n == 2 ? DvAvi() : quickTime;
    std::filesystem::copy_file(source, yulcore::ToUTF8(clip->GetMediaFilePath()));
    clip->SetFileFormat(n == 2 ? 1 : 2);
    clip->SetFileSize(std::filesystem::file_size(source));
    clip->CommitChanges(false);
    added.push_back(clip);
  }
  // Bin 3: two clips imported from a card outside the project, linked to
  // their files by their full paths.
  app->AddBin(app->CreateProjectBin(), true);
  app->SetProjectBin(app->GetBinAt(2));
  for (int n = 4; n < 6; ++n) {
    CClipInfoPtr clip = named(n, 3, ".avi");
    const std::string path = imports + "/" + yulcore::ToUTF8(clip->GetFileName());
    std::filesystem::copy_file(DvAvi(), path);
    ASSERT_TRUE(clip->LinkMedia(U16(path)));
    added.push_back(clip);
  }
  Settle();
  app->SaveModifiedClips();
  Settle();
  std::vector<StoredParts> written;
  std::vector<std::vector<std::string>> properties;
  std::vector<bool> neededSave, mediaWithoutPacket;
  for (const CClipInfoPtr& clip : added) {
    SCOPED_TRACE(yulcore::ToUTF8(clip->GetFileName()));
    EXPECT_EQ(clip->GetMetadataSaved(), 1);
    written.push_back(PartsOf(*clip, clip->GetXMPPacketForSave()));
    properties.push_back(PropertiesOf(*clip));
    neededSave.push_back(clip->NeedsSave());
    mediaWithoutPacket.push_back(clip->GetStatus() != 1 && clip->GetSaveState() != 3);
    // A save leaves nothing to save, also for the AVIs made by ffmpeg, which
    // have no room for a packet: their values stay in the project alone.
    EXPECT_FALSE(clip->NeedsSave());
  }

  // Closed: the file is whole and holds every row.
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  EXPECT_EQ(Sql(day1, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(
      Sql(day1,
          "SELECT (SELECT count(*) FROM m_project), (SELECT count(*) FROM m_bins), (SELECT count(*) "
          "FROM m_clips), (SELECT count(*) FROM m_xmpBlobs), (SELECT count(*) FROM m_audioHistories), "
          "(SELECT count(*) FROM m_defects), (SELECT count(*) FROM m_userDefects), (SELECT count(*) FROM "
          "m_thumbnails);"),
      "1|3|6|6|6|12|6|6");
  EXPECT_EQ(Sql(day1,
                "SELECT group_concat(n) FROM (SELECT count(*) AS n FROM m_clips GROUP BY bin_guid ORDER BY "
                "min(sequence));"),
            "2,2,2");

  // Reopened: no question (every file is where it was) and every clip as
  // it was written.
  ASSERT_TRUE(app->OpenProject(U16(day1)));
  Settle();
  EXPECT_TRUE(app->IsProjectOpen());
  ASSERT_EQ(app->GetBinCount(), 3u);
  const std::vector<CClipInfoPtr> read = Clips();
  ASSERT_EQ(read.size(), added.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(yulcore::ToUTF8(read[i]->GetFileName()));
    EXPECT_EQ(app->FindBinOfClip(read[i].get()), app->GetBinAt(i / 2));
    const StoredParts parts = PartsOf(*read[i], read[i]->GetXMPPacketForSave());
    std::vector<std::string> changed = Changed(properties[i], PropertiesOf(*read[i]));
    // Opening is no edit: every clip keeps its save state (a clip written
    // into its media file is not marked for writing it again) and its
    // packet. The packet is compared in full, but for two things loading
    // may legitimately change: an unnamed packet is named when it is
    // applied, and a clip whose media file does not hold its packet takes
    // the file's packet merged with the project's under a new instance id.
    EXPECT_EQ(read[i]->NeedsSave(), neededSave[i]);
    std::erase_if(changed,
                  [](const std::string& line) { return line.find("\"XMPBlob\"") != std::string::npos; });
    std::string before = written[i].packet;
    std::string after = parts.packet;
    for (std::string* packet : {&before, &after}) {
      const std::string unnamed = "rdf:about=\"\"";
      if (const auto at = packet->find(unnamed); at != std::string::npos)
        packet->replace(at, unnamed.size(), "rdf:about=\"Kelvra\"");
    }
    if (mediaWithoutPacket[i]) {
      before = WithoutInstanceID(before);
      after = WithoutInstanceID(after);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(changed, std::vector<std::string>{});
    EXPECT_EQ(parts.history, written[i].history);
    ASSERT_EQ(parts.alerts.size(), written[i].alerts.size());
    for (std::size_t a = 0; a < parts.alerts.size(); ++a) {
      EXPECT_EQ(parts.alerts[a].type, written[i].alerts[a].type);
      EXPECT_EQ(parts.alerts[a].start_TC, written[i].alerts[a].start_TC);
      EXPECT_EQ(parts.alerts[a].end_TC, written[i].alerts[a].end_TC);
      EXPECT_EQ(parts.alerts[a].intensity, written[i].alerts[a].intensity);
    }
    ASSERT_EQ(parts.markers.size(), written[i].markers.size());
    for (std::size_t m = 0; m < parts.markers.size(); ++m) {
      EXPECT_EQ(parts.markers[m].start_TC, written[i].markers[m].start_TC);
      EXPECT_EQ(parts.markers[m].note, written[i].markers[m].note);
    }
    EXPECT_EQ(parts.thumbnail, written[i].thumbnail);
  }
}

TEST_F(AppProject, OpeningRefusesWhatItCannotOpenAndMendsABinlessProject) {
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  AddClip(0, 1);
  Settle();

  // Refused before anything is unloaded: the project stays open and whole,
  // and no empty database appears.
  for (const std::string& path : {base + "/Nowhere/Nowhere.kvproj", std::string("nopath"), base + "/nodot"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(app->OpenProject(U16(path)));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(app->IsProjectOpen());
    EXPECT_EQ(app->ProjectName.Get(), U16(day1));
    EXPECT_EQ(Clips().size(), 1u);
  }

  // A database whose bins were removed elsewhere gets a project bin and
  // opens like a new project; its clips stay in the file.
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day2/Day2.kvproj")));
  Settle();
  ASSERT_EQ(Sql(day1, "DELETE FROM m_bins; SELECT changes();"), "1");
  ASSERT_TRUE(app->OpenProject(U16(day1)));
  Settle();
  EXPECT_TRUE(app->IsProjectOpen());
  ASSERT_EQ(app->GetBinCount(), 1u);
  EXPECT_EQ(app->GetProjectBin(), app->GetBinAt(0));
  ASSERT_TRUE(app->CreateProject(U16(base + "/Day3/Day3.kvproj")));
  Settle();
  EXPECT_EQ(Sql(day1, "SELECT (SELECT count(*) FROM m_bins), (SELECT count(*) FROM m_clips);"), "1|1");
}

TEST_F(AppProject, ASubprojectIsWrittenAsideAndNeverReplacesTheOpenProject) {
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  std::vector<CClipInfoPtr> clips = {AddClip(0, 1), AddClip(1, 6), AddClip(2, 6)};
  // The second clip's media is there: the subproject names it by its full path.
  std::filesystem::create_directories(yulcore::ToUTF8(clips[1]->GetImportPath()));
  std::ofstream(yulcore::ToUTF8(clips[1]->GetMediaFilePath())) << "media";
  clips[1]->SetFileSize(5);
  clips[1]->CommitChanges(false);
  Settle();
  const std::vector<std::uint8_t> before = testkit::ReadBytes(day1);

  // The open project's own file, by another spelling of its path.
  EXPECT_FALSE(app->ExportSubproject(U16(base + "/Day1/../Day1/Day1.kvproj"), clips));
  // Another file: the user is asked (no answer here means no).
  const std::string other = base + "/Other.kvproj";
  std::ofstream(other) << "keep me";
  EXPECT_FALSE(app->ExportSubproject(U16(other), clips));
  EXPECT_EQ(testkit::ReadFile(other), "keep me");

  const std::string sub = base + "/Sub/Sub.kvproj";
  std::filesystem::create_directories(base + "/Sub");
  ASSERT_TRUE(app->ExportSubproject(U16(sub), clips));
  Settle();
  EXPECT_TRUE(std::filesystem::exists(sub));
  EXPECT_FALSE(std::filesystem::exists(sub + ".tmp"));
  EXPECT_EQ(Sql(sub, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sql(sub, "SELECT group_concat(rel_path) FROM (SELECT rel_path FROM m_clips ORDER BY sequence);"),
            "1,0,1");
  EXPECT_EQ(Sql(sub,
                "SELECT (SELECT count(*) FROM m_project), (SELECT count(*) FROM m_bins), (SELECT count(*) "
                "FROM m_clips), (SELECT count(*) FROM m_thumbnails);"),
            "1|1|3|3");
  for (const CClipInfoPtr& clip : clips) EXPECT_TRUE(clip->IsRelativePath());

  // The subproject opens as a project of its own.
  ASSERT_TRUE(app->OpenProject(U16(sub)));
  Settle();
  EXPECT_EQ(Clips().size(), 3u);
}

// A project of the previous format: an XML property set whose "Bin" entry
// holds one bin set with the clips' sets as its "Clip" entries.
void WriteOldProject(const std::string& path, const std::vector<CClipInfoPtr>& clips) {
  using namespace qd::property;
  IPropertySet* root = CreatePropertySet();
  IPropertySet* bin = CreatePropertySet();
  for (std::size_t i = 0; i < clips.size(); ++i) {
    IPropertySet* clip = clips[i]->GetPropertySet();
    bin->SetProp(kTypePropertySet, static_cast<std::int32_t>(i), QDGetAtom("Clip", true), &clip,
                 kPointerValueSize);
  }
  root->SetProp(kTypePropertySet, 0, QDGetAtom("Bin", true), &bin, kPointerValueSize);
  bin->Release();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_GE(SavePropertySetXMLFile(U16(path).c_str(), root), 0);
  root->Release();
}

TEST_F(AppProject, AnOldProjectIsConvertedBesideItsBackupOrNotAtAll) {
  ASSERT_TRUE(app->Initialize({}));
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  Settle();
  std::vector<CClipInfoPtr> old;
  for (int n = 0; n < 3; ++n) {
    old.push_back(FullClip(nullptr, n, 1024));
    old.back()->SetStatus(1, false);
    old.back()->CommitChanges(false);
  }
  const std::string oldPath = base + "/Old/Old.kvproj";
  WriteOldProject(oldPath, old);
  const std::string xml = testkit::ReadFile(oldPath);
  auto click = [&](const char* button) {
    return [this, button](yului::ui::OS_Dialog& dialog) {
      yului::harness::UiDriver(pump, &dialog).Click(button);
    };
  };

  {
    // Refused: nothing moves and the open project stays.
    yului::harness::DialogScript script;
    script.AnswerCancel("Convert Project");
    EXPECT_FALSE(app->OpenProject(U16(oldPath)));
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_EQ(testkit::ReadFile(oldPath), xml);
    EXPECT_EQ(app->ProjectName.Get(), U16(day1));
  }
  {
    // The backup's name is taken: the move fails, the user is told, and the
    // original is neither overwritten nor unloaded into an empty project.
    std::ofstream(oldPath + ".bak") << "someone's file";
    yului::harness::DialogScript script;
    script.Answer("Convert Project", click("ID_MSGBOX_BTN_16")).AnswerOK("Convert Project");
    EXPECT_FALSE(app->OpenProject(U16(oldPath)));
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_EQ(testkit::ReadFile(oldPath), xml);
    EXPECT_EQ(testkit::ReadFile(oldPath + ".bak"), "someone's file");
    EXPECT_EQ(app->ProjectName.Get(), U16(day1));
    EXPECT_TRUE(app->IsProjectOpen());
    std::filesystem::remove(oldPath + ".bak");
  }
  {
    yului::harness::DialogScript script;
    script.Answer("Convert Project", click("ID_MSGBOX_BTN_16"));
    ASSERT_TRUE(app->OpenProject(U16(oldPath)));
    EXPECT_EQ(script.Remaining(), 0u);
  }
  Settle();
  EXPECT_EQ(testkit::ReadFile(oldPath + ".bak"), xml);
  EXPECT_TRUE(app->IsProjectOpen());
  const std::vector<CClipInfoPtr> converted = Clips();
  ASSERT_EQ(converted.size(), 3u);
  for (std::size_t i = 0; i < converted.size(); ++i) {
    EXPECT_EQ(converted[i]->GetClipName(), old[i]->GetClipName());
    EXPECT_EQ(converted[i]->GetNote(), old[i]->GetNote());  // the placeholder keeps its metadata
  }
  app->Terminate();
  EXPECT_EQ(Sql(oldPath, "PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sql(oldPath,
                "SELECT (SELECT count(*) FROM m_bins), (SELECT count(*) FROM m_clips), (SELECT count(*) "
                "FROM m_xmpBlobs);"),
            "1|3|3");
}

}  // namespace
}  // namespace kelvra::ui

namespace kelvra::ui {
namespace {

// A file that is no project is refused with a box that names it, before the
// open project is unloaded, and stays byte for byte as it was: no "Convert
// Project", no backup, no database in its place. Only a previous-format
// project (above) is offered for conversion.
TEST_F(AppProject, AFileThatIsNoProjectIsRefusedNamedAndLeftAsItWas) {
  if (!testkit::HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  ASSERT_TRUE(app->Initialize({}));
  const std::string day1 = base + "/Day1/Day1.kvproj";
  ASSERT_TRUE(app->CreateProject(U16(day1)));
  AddClip(0, 1);
  Settle();
  const std::string others = base + "/Others";
  std::filesystem::create_directories(others);
  struct Case {
    std::string name;
    std::function<bool(const std::string& path)> make;
  };
  const Case cases[] = {
      {"x.kvproj", [](const std::string& p) { return testkit::WriteFile(p, "call sheet, day 1\n"); }},
      {"empty.kvproj", [](const std::string& p) { return testkit::WriteFile(p, ""); }},
      {"clip.avi",
       [](const std::string& p) { return !DvAvi().empty() && std::filesystem::copy_file(DvAvi(), p); }},
      {"notes.kvproj",
       [](const std::string& p) {
         return testkit::RunCommand("sqlite3 " + testkit::Quote(p) + " 'CREATE TABLE notes (t TEXT);'");
       }},
      {"tag.kvproj", [](const std::string& p) { return testkit::WriteFile(p, "<html>not a property set"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = others + "/" + c.name;
    ASSERT_TRUE(c.make(path));
    std::filesystem::copy_file(path, path + ".before");
    yului::harness::DialogScript script;
    script.Answer("Not a Project", [&](yului::ui::OS_Dialog& dialog) {
      yului::harness::UiDriver driver(pump, &dialog);
      const std::u16string text = driver.FindAs<yului::controls::UI_StaticText>("ID_MSGBOX_TEXT")->GetValue();
      EXPECT_NE(text.find(U16(path)), std::u16string::npos) << yulcore::ToUTF8(text);
      driver.Click("ID_MSGBOX_BTN_1");
    });
    EXPECT_FALSE(app->OpenProject(U16(path)));
    EXPECT_EQ(script.Remaining(), 0u);
    EXPECT_TRUE(testkit::RunCommand("cmp " + testkit::Quote(path) + " " + testkit::Quote(path + ".before")));
    EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
    EXPECT_EQ(app->ProjectName.Get(), U16(day1));
    EXPECT_TRUE(app->IsProjectOpen());
    EXPECT_EQ(Clips().size(), 1u);
  }
}

}  // namespace
}  // namespace kelvra::ui

namespace kelvra::ui {
namespace {

// A project named on the command line that does not exist, and a clip file
// handed over as a project, are not opened in silence: the status line or a
// box says so. A relative path on the command line is taken from the working
// folder.
TEST_F(AppProject, TheCommandLineTellsOfAMissingProjectAndOfAClipFile) {
  const char* argv[] = {"kelvra", "Day 1/../Day1/Day1.kvproj"};
  EXPECT_EQ(CommandLineFromArguments(2, argv),
            U16(std::filesystem::current_path().string() + "/Day1/Day1.kvproj"));

  testsupport::StatusTexts status;
  const std::string missing = base + "/Gone/Gone.kvproj";
  App::SetPendingProjectPath(U16(missing));
  ASSERT_TRUE(app->Initialize({}));
  app->AddUserNotificationsUIListener(&status);
  {
    yului::harness::DialogScript script;
    script.Answer("Welcome to Vostrel Kelvra", [&](yului::ui::OS_Dialog& d) {
      EXPECT_TRUE(status.WaitFor(pump, U16("The project \"" + missing + "\" could not be found.")));
      d.EndDialog(100);
    });
    script.ChooseFiles("", {base + "/Day1/Day1.kvproj"});
    for (int i = 0; i < 5 && !app->IsProjectOpen(); ++i) pump.Advance(20);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  ASSERT_TRUE(app->IsProjectOpen());

  const std::string clip = base + "/take.avi";
  ASSERT_FALSE(DvAvi().empty());
  std::filesystem::copy_file(DvAvi(), clip);
  {
    yului::harness::DialogScript script;
    script.AnswerOK("Not a Project");
    App::SetPendingProjectPath(U16(clip));
    for (int i = 0; i < 10 && script.Remaining() > 0; ++i) pump.Advance(20);
    EXPECT_EQ(script.Remaining(), 0u);
  }
  EXPECT_EQ(testkit::ReadFile(clip), testkit::ReadFile(DvAvi()));
  EXPECT_EQ(app->ProjectName.Get(), U16(base + "/Day1/Day1.kvproj"));
  app->RemoveUserNotificationsUIListener(&status);
}

}  // namespace
}  // namespace kelvra::ui
