// A crew's walk through the real program, once for each replay camera: in
// an X server of its own with a window manager, driven from outside with
// xdotool (crew_walk.py), the program makes a new project from the welcome
// screen, records a take of about 10 s, goes to Calibration and back, turns
// split screen on and off, records a second take and quits through its
// window's close button. The walk judges from outside only: ffprobe and
// ffmpeg on each take, the sqlite3 shell on the project, screenshots after
// each workspace switch and the time displays as the program's debug values
// give them. The screenshots, the program's output and the takes stay in
// the test's folder ("crew-walk-<camera>").
//
// "dvdrops" is a walk of its own: a DV camera sending as fast as the
// program takes frames records into a disk held to 6 MiB/s, so that the take
// drops frames, and the crew must be told on the status line, on the Record
// button and in the clip's alerts. "diskfull" records into a disk of
// 64 MB that fills during the take: the take ends when a write fails and
// the crew is told why.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/SmallDisk.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui {
namespace {

using testkit::Quote;

// ---------------------------------------------------------------------------
// KNOWN FAULTS: checks of the walk that fail today for faults being mended on
// other branches. A check named here may fail without failing the walk (it
// is reported as known); when its mend lands, its rows go. "*" stands for
// every camera. This table is the only place the walk excuses a check.
struct KnownFault {
  const char* camera;
  const char* check;
  const char* fault;
};
const std::vector<KnownFault> kKnownFaults = {};
// ---------------------------------------------------------------------------

const KnownFault* Known(const std::string& camera, const std::string& check) {
  for (const KnownFault& known : kKnownFaults)
    if ((std::string(known.camera) == "*" || known.camera == camera) && known.check == check) return &known;
  return nullptr;
}

struct Check {
  std::string name;
  bool passed = false;
  std::string detail;
};

// The "CHECK <name> PASS|FAIL <detail>" lines of the walk's output. A name
// may hold blanks ("project.size Walk 01.avi"), so the verdict is found as
// its own word.
std::vector<Check> Checks(const std::string& output) {
  std::vector<Check> checks;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CHECK ", 0) != 0) continue;
    for (const char* verdict : {" PASS", " FAIL"}) {
      const std::size_t at = line.find(verdict);
      if (at == std::string::npos) continue;
      const std::size_t rest = at + 5;
      checks.push_back({line.substr(6, at - 6), verdict[1] == 'P',
                        rest < line.size() ? line.substr(rest + 1) : std::string()});
      break;
    }
  }
  return checks;
}

class CrewWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(CrewWalk, ANewProjectTwoTakesAWorkspaceTripAndSplitScreen) {
  for (const char* tool :
       {"xdotool", "xwininfo", "import", "ffmpeg", "ffprobe", "sqlite3", "/usr/bin/python3"})
    ASSERT_TRUE(testkit::HaveTool(tool)) << tool;
  const std::string camera = GetParam();
  // Kept after the run, beside the other tests' folders, to be looked at.
  const std::string dir = testkit::SharedTempDir() + "/crew-walk-" + camera;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = KELVRA_SOURCE_FALLBACK;
  // The slow disk holds the documents folder, where the project and its
  // takes go; the throttle holds for this process and what it starts.
  std::optional<testkit::SmallDisk> disk;
  std::string docs;
  if (camera == "dvdrops") {
    disk.emplace(2048);
    if (!disk->Ready() || !disk->Throttle(6u << 20)) GTEST_SKIP() << disk->Why();
    docs = " " + Quote(disk->Path() + "/docs") + " " + Quote(disk->ThrottleFile()) + " " +
           Quote(disk->ThrottleDevice());
  } else if (camera == "diskfull") {
    disk.emplace(64);
    if (!disk->Ready()) GTEST_SKIP() << disk->Why();
    docs = " " + Quote(disk->Path() + "/docs");
  }
  int status = -1;
  const std::string output = testkit::RunTool(
      testkit::InOwnXServer() + "timeout 240 /usr/bin/python3 " +
          Quote(source + "/kelvra/Source/UI/tests/crew_walk.py") + " " + Quote(KELVRA_PROGRAM) + " " +
          Quote(source) + " " + Quote(camera) + " " + Quote(dir) + " " +
          Quote(testkit::SharedTempDir() + "/crew-walk-tapes") + docs + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << output;
  const std::vector<Check> checks = Checks(output);
  ASSERT_FALSE(checks.empty()) << output;

  std::string known;
  for (const Check& check : checks) {
    if (check.passed) continue;
    if (const KnownFault* fault = Known(camera, check.name)) {
      known += "  " + check.name + " (" + fault->fault + "): " + check.detail + "\n";
      continue;
    }
    ADD_FAILURE() << camera << ": " << check.name << " failed: " << check.detail;
  }
  if (!known.empty()) std::printf("known faults, %s camera:\n%s", camera.c_str(), known.c_str());
  if (HasFailure()) {
    std::printf("%s\nscreenshots, logs and takes: %s\n", output.c_str(), dir.c_str());
    return;
  }
  // The screenshots and logs stay; the tapes and takes (hundreds of
  // megabytes) go once they have been judged.
  std::error_code ec;
  std::vector<std::filesystem::path> media;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
    if (entry.is_regular_file() &&
        (entry.path().extension() == ".avi" || entry.path().extension() == ".m2t" ||
         entry.path().extension() == ".mov" || entry.path().extension() == ".dv"))
      media.push_back(entry.path());
  for (const auto& path : media) std::filesystem::remove(path, ec);
}

INSTANTIATE_TEST_SUITE_P(Cameras, CrewWalk,
                         ::testing::Values("dv", "hdv", "raw", "rawrate", "dvdrops", "diskfull"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
}  // namespace kelvra::ui
