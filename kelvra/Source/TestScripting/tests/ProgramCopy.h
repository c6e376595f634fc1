#pragma once
// The program in a folder of its own, so that a token file beside it
// switches on the script layer of this run alone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::scripttest {

// A fresh `dir` holding the program (linked, or copied where a link cannot
// be made) and its token file; answers the program's path.
inline std::string ProgramWithScriptToken(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string program = dir + "/kelvra";
  std::error_code linked;
  fs::create_hard_link(KELVRA_PROGRAM, program, linked);
  if (linked) fs::copy_file(KELVRA_PROGRAM, program);
  std::ofstream(dir + "/TestScriptToken.txt") << "\n";
  return program;
}

// The shell text of a run of the program beside a peer (python3, written
// apart from the messaging library): the program started with every folder
// in `dir`, its output in dir + "/program.out" and its id in $program; the
// peer's command line; the end of the run.
struct ProgramShell {
  std::string dir;
  std::string program;

  std::string runtime() const { return dir + "/runtime"; }
  std::string hive() const { return dir + "/prefs/registry/HKEY_CURRENT_USER.reg"; }
  // Starts the program with `environment` ("NAME=value" words, quoted)
  // added and `prefix` (a tracer, say) in front.
  std::string Start(const std::string& environment, const std::string& prefix = "") const {
    using testkit::Quote;
    return "env KELVRA_RUNTIME_DIR=" + Quote(runtime()) + " KELVRA_PREFS_DIR=" + Quote(dir + "/prefs") +
           " KELVRA_DOCS_DIR=" + Quote(dir + "/docs") + " KELVRA_PLUGINS_DIR=" + Quote(dir + "/plugins") +
           " " + environment + " " + prefix + Quote(program) + " > " + Quote(dir + "/program.out") +
           " 2>&1 &\n"
           "program=$!\n";
  }
  // The peer asking the program; the body and what it asks follow.
  std::string Ask() const {
    using testkit::Quote;
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    const std::string peer =
        std::string(source != nullptr ? source : ".") + "/kelvra/messaging/tests/peer.py";
    return "python3 " + Quote(peer) + " " + Quote(runtime()) + " " + Quote(hive()) + " kelvra-5.0 ";
  }
  // Asks until the program answers (60 s at most).
  std::string UntilItAnswers() const {
    return "for i in $(seq 1 300); do " + Ask() +
           "'app.name' 'Result' > /dev/null 2>&1 && break; sleep 0.2; done\n";
  }
  // Ends the program (and `others`): 10 s after the kill, a kill -9. A
  // program started under a tracer is the tracer's child: $program is the
  // tracer, which lets the program run on when it is killed itself, so the
  // kills reach the children too.
  static std::string Stop(const std::string& others = "") {
    return "children=$(cat /proc/$program/task/*/children 2>/dev/null)\n"
           "kill $children $program " +
           others +
           "\n"
           "for p in $program $children; do\n"
           "  for i in $(seq 1 50); do kill -0 $p 2>/dev/null || break; sleep 0.2; done\n"
           "done\n"
           "kill -9 $children $program 2>/dev/null\n"
           "wait 2>/dev/null\n";
  }
  std::string Output() const { return testkit::ReadFile(dir + "/program.out"); }
};

}  // namespace kelvra::scripttest
