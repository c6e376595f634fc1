// The program imports a screenplay as a crew would: started in an X server
// with a project on its command line, File > Import > Plotwell Script..., the
// file typed into the open-file dialog, then closed. The sqlite3 shell counts
// the script-based clips the project file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Source/UI/tests/AppTestSupport.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;
namespace fs = std::filesystem;

TEST(ScriptImportProgram, FileImportPlotwellScriptPutsEverySceneIntoTheProjectFile) {
  for (const char* tool : {"xdotool", "import", "sqlite3", "python3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  testsupport::AppHome home;
  const std::string dir = testkit::TempPath("script-program");
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string project = dir + "/Day1/Day1.kvproj";
  {
    App maker(std::make_unique<testsupport::RecordingServices>(home.package));
    ASSERT_TRUE(maker.CreateProject(yulcore::ToUTF16(project)));
  }
  const std::string source = KELVRA_SOURCE_FALLBACK;
  ASSERT_TRUE(testkit::RunCommand("python3 " +
                                  Quote(source + "/kelvra/Source/UI/ShotList/tests/make_screenplays.py") +
                                  " --one " + Quote(dir + "/Three.pltx") + " 3"));
  const std::string close = source + "/kelvra/Source/UI/tests/close_window.py";
  const std::string script = dir + "/import.sh";
  std::ofstream(script)
      << testsupport::ProgramStartLines(dir, dir + "/plugins", project)
      << "timeout 10 xdotool windowactivate --sync \"$window\" 2>/dev/null; timeout 10 xdotool windowfocus "
         "--sync \"$window\" 2>/dev/null\n"
      // File > Import > Plotwell Script..., by the menus' mnemonics; a busy
      // machine may need the keys again.
      << "for attempt in 1 2 3 4 5; do\n"
      << "  timeout 10 xdotool windowactivate --sync \"$window\" 2>/dev/null; sleep 0.3\n"
      << "  xdotool key --delay 150 alt+f i p\n"
      << "  " << testkit::WaitForWindowLine("dialog", "^Import Plotwell Script$", 60)
      << "  [ -n \"$dialog\" ] && break\n"
      << "  xdotool key Escape Escape Escape\n"
      << "done\n"
      << "echo \"dialog=$dialog\"\n"
      << "timeout 10 xdotool windowactivate --sync \"$dialog\" 2>/dev/null\n"
      << "sleep 0.5\n"
      << "xdotool type --delay 5 " << Quote(dir + "/Three.pltx") << "\n"
      << "xdotool key Return\n"
      // The scenes arrive at an idle pass once the parser's thread is done;
      // the project file has their rows soon after.
      << "for i in $(seq 1 120); do n=$(sqlite3 " << Quote(project)
      << " 'SELECT count(*) FROM m_clips WHERE script_based = 1;' 2>/dev/null); [ \"$n\" = 3 ] && break; "
         "sleep 0.5; done\n"
      << "echo \"rows=$n\"\n"
      << "import -window root " << Quote(dir + "/imported.png") << "\n"
      << "/usr/bin/python3 " << Quote(close) << " \"$window\"\n"
      << "timeout 60 sh -c \"while kill -0 $program 2>/dev/null; do sleep 0.1; done\"\n"
      << "kill -0 $program 2>/dev/null && kill -9 $program\n"
      << "wait $program\n"
      << "echo \"exit=$?\"\n";
  const std::string output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1");
  const std::string log = testkit::ReadFile(dir + "/program.out");
  EXPECT_EQ(output.find("window=\n"), std::string::npos) << output << log;
  EXPECT_EQ(output.find("dialog=\n"), std::string::npos) << "no open-file dialog\n" << output << log;
  EXPECT_NE(output.find("exit=0"), std::string::npos) << output << log;
  std::string count = testkit::RunTool("sqlite3 " + Quote(project) +
                                       " 'SELECT count(*) FROM m_clips WHERE script_based = 1;'");
  while (!count.empty() && count.back() == '\n') count.pop_back();
  EXPECT_EQ(count, "3") << output << log << "\nscreen: " << dir << "/imported.png";
  std::string status =
      testkit::RunTool("sqlite3 " + Quote(project) + " 'SELECT DISTINCT status FROM m_clips;'");
  while (!status.empty() && status.back() == '\n') status.pop_back();
  EXPECT_EQ(status, "1") << "placeholders";
}

}  // namespace
}  // namespace kelvra::ui
