// The program records: started in an X server with a project on its command
// line and the synthetic camera, Record (its key) starts a recording, and
// quitting while it runs asks, stops it and ends once the file is finished.
// ffprobe reads the file and the sqlite3 shell the project's clip row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
namespace fs = std::filesystem;

TEST(RecordingProgram, RecordKeyRecordsTheCameraIntoTheProjectAndQuitWaitsForTheFile) {
  for (const char* tool : {"xdotool", "import", "ffprobe", "sqlite3", "python3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  testsupport::AppHome home;
  const std::string dir = testkit::TempPath("recording-program");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string project = dir + "/Day1/Day1.kvproj";
  {
    App maker(std::make_unique<testsupport::RecordingServices>(home.package));
    ASSERT_TRUE(maker.CreateProject(yulcore::ToUTF16(project)));
  }
  ASSERT_TRUE(fs::exists(project));

  const std::string plugins = fs::path(KELVRA_PROGRAM).parent_path().string() + "/plugins";
  const std::string close = std::string(KELVRA_SOURCE_FALLBACK) + "/kelvra/Source/UI/tests/close_window.py";
  const std::string waitFrames =
      std::string(KELVRA_SOURCE_FALLBACK) + "/kelvra/Source/UI/tests/wait_avi_frames.py";
  const std::string shot = dir + "/recording.png";
  const std::string script = dir + "/record.sh";
  std::ofstream(script)
      << testsupport::ProgramStartLines(dir, plugins, project)
      // A focus that never comes must not hold the script: each wait is bounded.
      << "timeout 10 xdotool windowactivate --sync \"$window\" 2>/dev/null; timeout 10 xdotool windowfocus "
         "--sync \"$window\" 2>/dev/null\n"
      << "import -window root " << Quote(dir + "/before.png") << "\n"
      << "xdotool key --window \"$window\" KP_Multiply\n"
      // However slowly a loaded machine lets the camera deliver, the take
      // records two seconds more than its file first held (the pre-roll).
      << "echo \"frames=$(/usr/bin/python3 " << Quote(waitFrames) << " " << Quote(dir + "/Day1/Clips")
      << " 50 120)\"\n"
      << "import -window root " << Quote(shot) << "\n"
      << "/usr/bin/python3 " << Quote(close) << " \"$window\"\n"
      << testkit::WaitForWindowLine("box", "^Recording in Progress$", 60)
      << "echo \"box=$box\"\n"
      // The box answers Return once it has the focus; on a busy machine the
      // key may need sending again. A program that never ends is killed, so
      // the test fails rather than waits.
      << "for attempt in 1 2 3 4 5 6; do\n"
      << "  if [ -n \"$box\" ]; then timeout 10 xdotool windowactivate --sync \"$box\" 2>/dev/null; "
         "xdotool key --window \"$box\" Return; fi\n"
      << "  timeout 20 sh -c \"while kill -0 $program 2>/dev/null; do sleep 0.1; done\" && break\n"
      << "  box=$(timeout 5 xdotool search --onlyvisible --name '^Recording in Progress$' | head -n 1)\n"
      << "done\n"
      << "kill -0 $program 2>/dev/null && kill -9 $program\n"
      << "wait $program\n"
      << "echo \"exit=$?\"\n";
  const std::string output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1");
  const std::string log = testkit::ReadFile(dir + "/program.out");
  EXPECT_EQ(output.find("window=\n"), std::string::npos) << "no main window with the project\n"
                                                         << output << log;
  EXPECT_EQ(output.find("box=\n"), std::string::npos) << "quitting did not ask\n" << output << log;
  EXPECT_EQ(output.find("frames=only"), std::string::npos) << "the take never grew by two seconds\n"
                                                           << output << log;
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output << log;

  std::vector<fs::path> files;
  if (fs::is_directory(dir + "/Day1/Clips"))
    for (const auto& entry : fs::directory_iterator(dir + "/Day1/Clips"))
      if (entry.path().extension() == ".avi") files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u) << output << log << "\nscreen: " << shot;
  EXPECT_EQ(files[0].filename(), "Day1 01.avi");
  const std::string probe = testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -show_entries "
      "stream=codec_name:format=duration -of default=nw=1:nk=1 " +
      Quote(files[0].string()));
  EXPECT_EQ(probe.substr(0, probe.find('\n')), "dvvideo") << probe;
  const double seconds = std::atof(probe.substr(probe.find('\n') + 1).c_str());
  EXPECT_GT(seconds, 2.0) << probe;
  // Quitting lost nothing: the finished file holds every frame it counted
  // while recording.
  const std::size_t counted = output.find("frames=");
  ASSERT_NE(counted, std::string::npos) << output;
  EXPECT_GE(seconds + 0.001, std::atof(output.c_str() + counted + 7) / 25) << output << probe;
  std::string row = testkit::RunTool("sqlite3 " + Quote(project) +
                                     " 'SELECT clipname, filename, status, filesize FROM m_clips;'");
  while (!row.empty() && row.back() == '\n') row.pop_back();
  EXPECT_EQ(row, "Day1 01|Day1 01.avi|3|" + std::to_string(fs::file_size(files[0])));
}

}  // namespace
}  // namespace kelvra::ui
