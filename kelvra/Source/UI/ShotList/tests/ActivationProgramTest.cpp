// The program coming back to the front as a crew brings it back: started in
// an X server on a project with two recorded takes, one take's file deleted
// behind its back while another window has the focus, then the program's
// window focused again and closed. The sqlite3 shell reads the statuses the
// project file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Source/UI/tests/AppTestSupport.h"
#include "model/ClipStatus.h"
#include "model/testkit/ProjectTestSupport.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
namespace fs = std::filesystem;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// `focusAway`: whether another window takes the focus and gives it back
// after the file went.
std::string StatusesAfterARun(const std::string& dir, bool focusAway, std::string* output) {
  testsupport::AppHome home;
  fs::remove_all(dir);
  fs::create_directories(dir + "/plugins");
  const std::string project = dir + "/Day1/Day1.kvproj";
  const std::string clips = dir + "/Day1/Clips";
  {
    App maker(std::make_unique<testsupport::RecordingServices>(home.package));
    EXPECT_TRUE(maker.CreateProject(yulcore::ToUTF16(project)));
    fs::create_directories(clips);
    for (const char* name : {"Kept", "Deleted"}) {
      const std::string media = clips + "/" + name + ".avi";
      EXPECT_TRUE(testkit::RunCommand(
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -target pal-dv -f avi " +
          Quote(media)));
      CClipInfoPtr clip = cliptest::MakeClip(nullptr);
      clip->CreateGUID();
      clip->SetShotGUID(clip->GetGUID());
      clip->SetRootName(yulcore::ToUTF16(name));
      clip->SetClipName(yulcore::ToUTF16(name));
      clip->SetFileName(yulcore::ToUTF16(std::string(name) + ".avi"));
      clip->SetExtensionFromFileName(u".avi", false);
      clip->SetImportPath(yulcore::ToUTF16(clips));
      clip->SetFileSize(fs::file_size(media));
      clip->SetStatus(Online, false);
      clip->InitializeXMP(nullptr, std::string());
      clip->CommitChanges(false);
      maker.AddClipToProjectBin(clip);
    }
    for (int round = 0; round < 3; ++round) {
      if (ProjectCache* cache = ProjectCache::Get()) projecttest::WaitForWorker(*cache);
      maker.RunPending();
    }
    maker.SaveModifiedClips();
    if (ProjectCache* cache = ProjectCache::Get()) projecttest::WaitForWorker(*cache);
  }
  // The takes open through the program's AVI importer.
  fs::copy_file(fs::path(KELVRA_PROGRAM).parent_path() / "plugins" / "avireader.cvm",
                dir + "/plugins/avireader.cvm");
  const std::string close = std::string(KELVRA_SOURCE_FALLBACK) + "/kelvra/Source/UI/tests/close_window.py";
  const std::string script = dir + "/run.sh";
  std::ofstream(script)
      << testsupport::ProgramStartLines(dir, dir + "/plugins", project)
      << "timeout 10 xdotool windowfocus --sync \"$window\" 2>/dev/null\n"
      << "sleep 1\n"
      << (focusAway ? "xmessage -name other other & other=$!\n" +
                          testkit::WaitForWindowLine("away", "^other$", 30) +
                          "echo \"away=$away\"\n"
                          "timeout 10 xdotool windowfocus --sync \"$away\" 2>/dev/null\n"
                          "sleep 1\n"
                    : "")
      << "rm " << Quote(clips + "/Deleted.avi")
      << "\n"
      // Back to the program, then away once more: leaving saves the clips
      // the return changed, which sqlite3 reads while the program runs. On
      // a busy machine a trip can be too quick for the program to notice it
      // left, so the trip is made again until the status is stored.
      << (focusAway ? "for trip in 1 2 3 4 5 6; do\n"
                      "  timeout 10 xdotool windowfocus --sync \"$window\" 2>/dev/null\n"
                      "  sleep 1.5\n"
                      "  timeout 10 xdotool windowfocus --sync \"$away\" 2>/dev/null\n"
                      "  sleep 1.5\n"
                      "  stored=$(sqlite3 -readonly " +
                          Quote(project) +
                          " \"SELECT status FROM m_clips WHERE clipname = 'Deleted';\" 2>/dev/null)\n"
                          "  [ \"$stored\" = " +
                          std::to_string(Offline) +
                          " ] && break\n"
                          "done\n"
                          "echo \"trips=$trip stored=$stored\"\n"
                          "timeout 10 xdotool windowfocus --sync \"$window\" 2>/dev/null\n"
                          "sleep 1\n"
                          "kill $other\n"
                    : "sleep 3\n")
      << "import -window root " << Quote(dir + "/back.png") << "\n"
      << "/usr/bin/python3 " << Quote(close) << " \"$window\"\n"
      << "timeout 60 sh -c \"while kill -0 $program 2>/dev/null; do sleep 0.1; done\"\n"
      << "kill -0 $program 2>/dev/null && kill -9 $program\n"
      << "wait $program\n"
      << "echo \"exit=$?\"\n";
  *output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1") +
            testkit::ReadFile(dir + "/program.out");
  return Trimmed(testkit::RunTool("sqlite3 " + Quote(project) +
                                  " 'SELECT clipname, status FROM m_clips ORDER BY clipname;'"));
}

TEST(ActivationProgram, AFileDeletedWhileTheProgramWasBehindIsOfflineOnceItIsBack) {
  for (const char* tool : {"xdotool", "xmessage", "import", "sqlite3", "ffmpeg"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  std::string output;
  const std::string dir = testkit::TempPath("activation-program");
  EXPECT_EQ(StatusesAfterARun(dir, true, &output), "Deleted|5\nKept|3") << output;
  EXPECT_EQ(output.find("away=\n"), std::string::npos) << output;
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
  // Leaving the program again stored the offline status at once.
  const std::size_t trips = output.find("trips=");
  EXPECT_NE(output.find(" stored=" + std::to_string(Offline) + "\n"), std::string::npos) << output;
  if (trips != std::string::npos)
    std::printf("%s\n", output.substr(trips, output.find('\n', trips) - trips).c_str());
  // Without the trip to the other window nothing looks at the files again.
  EXPECT_EQ(StatusesAfterARun(dir + "-stay", false, &output), "Deleted|3\nKept|3") << output;
}

}  // namespace
}  // namespace kelvra::ui
