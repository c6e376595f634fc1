#pragma once
// The program in a folder of its own, so that a token file beside it
// switches on the script layer of this run alone.
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace kelvra::scripttest
