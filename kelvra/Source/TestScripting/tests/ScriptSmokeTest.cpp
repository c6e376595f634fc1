// The program with its script layer on, in an X server: a start script
// picks Help > About by key strokes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Source/TestScripting/tests/ProgramCopy.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using testkit::Quote;

// The C++ side prepares a project, a script for the program and a shell script that runs both,
// then judges the run by the program's log and the size of a screenshot.
TEST(ScriptSmoke, AStartScriptPicksHelpAboutByKeyStrokes) {
  for (const char* tool : {"xdotool", "import", "identify"}) ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string dir = testkit::TempPath("script-smoke");
  const std::string program = scripttest::ProgramWithScriptToken(dir);
  // A project on the command line: the program opens it instead of showing
  // its welcome screen.
  const std::string project = dir + "/Day1/Day1.kvproj";
  {
    // The block ends the application that made the project, along with its temporary home, before
    // the real program is started on the same project.
    ui::testsupport::AppHome home;
    ui::App maker(std::make_unique<ui::testsupport::RecordingServices>(home.package));
    ASSERT_TRUE(maker.CreateProject(yulcore::ToUTF16(project)));
  }
  // The stream is a temporary, so the file is written and closed at the end of this statement. In
  // the script, waitFor polls without sleeping and is bounded by its number of tries. The joined
  // steps are the last expression and so become the script's result, which is looked for in the
  // log below.
  std::ofstream(dir + "/about.js")
      << "var U = UIAutomationSupport;\n"
         "var main = ['0/1/TopLevelWindow'], about = ['0/1/YULAboutDlog'];\n"
         "function waitFor(path, present, tries) {\n"
         "  for (var i = 0; i < tries; i++) if (U.doesObjectExist(path) == present) return true;\n"
         "  return false;\n"
         "}\n"
         "var steps = [];\n"
         "steps.push('window ' + waitFor(main, true, 20000));\n"
         // The start-up's splash (an about box too) goes first.
         "steps.push('splash gone ' + waitFor(about, false, 20000));\n"
         // Strokes sent before the window takes keys are lost: pick again.
         "var shown = false, picked = true;\n"
         "for (var k = 0; k < 20 && !shown; k++) {\n"
         "  picked = picked && U.performPickMenuItemAction(main, ['Help', 'About Vostrel Kelvra...']);\n"
         "  shown = waitFor(about, true, 2000);\n"
         "}\n"
         "steps.push('picked ' + picked);\n"
         "steps.push('about ' + shown);\n"
         "steps.join(', ');\n";
  const std::string out = dir + "/program.out";
  const std::string shot = dir + "/about.png";
  const std::string script = dir + "/smoke.sh";
  // The program runs in the background with its own folders under the test's directory. The shell
  // waits up to 120 seconds for the result line, gives the window one more second, takes the
  // picture, and then kills the program, forcibly if it is still there after two seconds. That way
  // a program that hangs cannot hold up the test.
  std::ofstream(script) << "set -u\n"
                        << "env KELVRA_RUNTIME_DIR=" << Quote(dir + "/runtime")
                        << " KELVRA_PREFS_DIR=" << Quote(dir + "/prefs")
                        << " KELVRA_DOCS_DIR=" << Quote(dir + "/docs")
                        << " KELVRA_PLUGINS_DIR=" << Quote(dir + "/plugins")
                        << " KELVRA_SCRIPT_ON_START=" << Quote(dir + "/about.js") << " QT_QPA_PLATFORM=xcb "
                        << Quote(program) << " " << Quote(project) << " > " << Quote(out) << " 2>&1 &\n"
                        << "program=$!\n"
                        << "timeout 120 sh -c 'until grep -q \"Kelvra start script:\" " << Quote(out)
                        << "; do sleep 0.2; done'\n"
                        << "sleep 1\n"
                        << "import -window root " << Quote(shot) << "\n"
                        << "kill $program 2>/dev/null; sleep 2; kill -9 $program 2>/dev/null\n"
                        << "wait $program 2>/dev/null\n"
                        << "identify -format '%wx%h' " << Quote(shot) << "\n";
  // Holds what the shell and its tools print, including the picture size. The program's own output
  // went to a separate file, read next.
  const std::string output = testkit::RunTool(testkit::InOwnXServer() + "sh " + Quote(script) + " 2>&1");
  const std::string log = testkit::ReadFile(out);
  EXPECT_NE(log.find("Kelvra start script: window true, splash gone true, picked true, about true"),
            std::string::npos)
      << output << log;
  // The size shows that a picture of the whole screen was taken; what is on it is not checked
  // here.
  EXPECT_NE(output.find("1280x1024"), std::string::npos) << output;
  // The screenshot stays for a person to look at.
  if (const char* keep = std::getenv("KELVRA_TEST_TMP"); keep != nullptr && fs::exists(shot)) {
    // With an error code the copy reports failure without throwing, so a folder that cannot be
    // written does not fail the test.
    std::error_code ignored;
    fs::copy_file(shot, std::string(keep) + "/script-smoke-about.png", fs::copy_options::overwrite_existing,
                  ignored);
  }
  fs::remove(program);
}

}  // namespace
}  // namespace kelvra
