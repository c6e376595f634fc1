#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Temporary folders and files of tests and benchmarks. Each test program has
// a folder of its own ($KELVRA_TEST_TMP, set by the build for the tests) that
// its test cases share; every test case runs as a process of its own, often
// beside the others. Without $KELVRA_TEST_TMP (a benchmark, a program started
// by hand) the process makes a folder of its own below /tmp and removes it
// when it ends. Benchmarks keep their files here too.
namespace kelvra::testkit {

// The test program's folder, shared by its test cases: for inputs that are
// made once and then read by every case (see SharedFile).
std::string SharedTempDir();

// A folder of this process alone, made on first use below the shared one and
// removed with what it holds when the process ends.
const std::string& TempDir();

// `name` in this process's folder.
std::string TempPath(const std::string& name);

// A new empty folder in this process's folder, named `name` and a unique
// ending, at every call: for a test or benchmark that needs a clean folder
// of its own. It goes with the process's folder.
std::string NewTempDir(const std::string& name);

// The path of `name` in the shared folder, made by `make` (given a path to
// write) when it is not there yet. Test cases racing to make it each write a
// file of their own and rename it into place, so a reader never sees half a
// file. "" when `make` fails.
std::string SharedFile(const std::string& name, const std::function<bool(const std::string& path)>& make);

// The whole content of a file ("" or empty when it cannot be read).
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// Replaces a file with `bytes`; false when that fails.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kelvra::testkit
