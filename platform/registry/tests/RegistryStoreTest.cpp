/*
 * Runs Store, and the Windows-style calls over it, against real hive files in a preferences folder
 * made afresh for each test. The fixture hooks Store's reporter, so complaints about a file land
 * in problems_, where tests compare them with what they expect. Results are checked by reading
 * back through Store, by looking at the file's text and its folder, and once by a separate Python
 * parser. The damage tests replace the write function or fork child processes that write the hive
 * and may be killed.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "registry/Store.h"
#include "registry/WinReg.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace registry {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) { return kelvra::testkit::ReadFile(path.string()); }

std::string SourceDir() {
  const char* dir = std::getenv("KELVRA_SOURCE_DIR");
  return dir != nullptr ? dir : KELVRA_SOURCE_FALLBACK;
}

// Every test works on a preferences folder of its own.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name keeps the folders apart. TearDown does not delete the folder, so what an
    // earlier run left is removed here first.
    folder_ = kelvra::testkit::TempPath(
        "registry-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ::setenv("KELVRA_PREFS_DIR", folder_.c_str(), 1);
    ::unsetenv("KELVRA_MACHINE_REGISTRY");
    // The lambda holds `this` while the hook belongs to Store as a whole, so TearDown must unset
    // it before the fixture goes. An entry reads like "5: message", line number first.
    Store::SetReporter([this](const std::string&, int line, const std::string& message) {
      problems_.push_back(std::to_string(line) + ": " + message);
    });
  }
  void TearDown() override {
    Store::SetReporter(nullptr);
    // A test that stops at a failed ASSERT never reaches its own reset, and its hook refers to
    // that test's locals, so the write hook is removed here as well.
    Store::SetWriteFunction(nullptr);
  }
  fs::path HiveFile() const { return Store::HiveFilePath(Hive::kCurrentUser); }

  fs::path folder_;
  std::vector<std::string> problems_;
};

constexpr char16_t kKey[] = u"Software\\Vostrel\\Kelvra\\5.0\\Private";

TEST_F(RegistryStore, ValuesOfEveryTypeReadBackAndPythonReadsTheFile) {
  // Quotes, backslashes and a letter outside ASCII in one text: each has to survive the file's
  // quoting and encoding.
  ASSERT_EQ(
      Store::Set(Hive::kCurrentUser, kKey, u"sLastSetWorkspace", Value::String(u"Logging \"A\" \\ B ümlaut")),
      kSuccess);
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"MRU0", Value::String(u"/media/Shoot/Day 1.kvproj")),
            kSuccess);
  // An empty name is a valid value name; it shows up as an empty second column in the Python
  // output below.
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"", Value::String(u"default")),
            kSuccess);
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"Count", Value::Dword(0xDEADBEEF)), kSuccess);
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"Big", Value::Qword(0x0102030405060708ull)), kSuccess);
  // The length is given because the data starts with a zero byte; built from the bare literal, the
  // string would be empty.
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"Blob", Value::Binary(std::string("\x00\xff\x10", 3))),
            kSuccess);
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"Lines", Value::String(u"one\ntwo")), kSuccess);
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"Empty", Value::Binary("")), kSuccess);

  // Case does not matter for keys and names.
  EXPECT_EQ(Store::Query(Hive::kCurrentUser, u"software/vostrel/KELVRA/5.0/private", u"count")->AsDword(),
            0xDEADBEEFu);
  EXPECT_EQ(Store::Query(Hive::kCurrentUser, kKey, u"Big")->AsQword(), 0x0102030405060708ull);
  EXPECT_EQ(Store::Query(Hive::kCurrentUser, kKey, u"Lines")->AsString(), u"one\ntwo");
  EXPECT_EQ(Store::Query(Hive::kCurrentUser, kKey, u"sLastSetWorkspace")->AsString(),
            u"Logging \"A\" \\ B ümlaut");
  // Only direct children are listed: Kelvra appears, but not the 5.0 and Private keys below it.
  EXPECT_EQ(Store::SubKeys(Hive::kCurrentUser, u"Software\\Vostrel"),
            (std::vector<std::u16string>{u"Kelvra", u"VLCID"}));
  // The whole mode is compared, so any group, other or execute bit fails the test, not just a
  // missing owner bit.
  EXPECT_EQ(fs::status(HiveFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Starts as a failure, so a status that is never filled in cannot pass the check for 0.
  int status = -1;
  const std::string parsed = kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(SourceDir() + "/platform/registry/tests/parse_reg.py") +
          " " + kelvra::testkit::Quote(HiveFile().string()),
      &status);
  EXPECT_EQ(status, 0);
  const std::string key = "HKEY_CURRENT_USER\\Software\\Vostrel\\Kelvra\\5.0\\Private\t";
  // A row is key, name, type number and data, split by tabs, in name order rather than the order
  // of the calls above. Numbers show as little-endian bytes: 0xDEADBEEF becomes efbeadde. The text
  // with a line break comes out as UTF-16 bytes with its terminating zero (6f00 is "o", 0a00 the
  // break), while the other texts come out as text.
  const std::string expected =
      key + "Big\t11\t0807060504030201\n" + key + "Blob\t3\t00ff10\n" + key + "Count\t4\tefbeadde\n" + key +
      "Empty\t3\t\n" + key + "Lines\t1\t6f006e0065000a00740077006f000000\n" + key +
      "MRU0\t1\t/media/Shoot/Day 1.kvproj\n" + key + "sLastSetWorkspace\t1\tLogging \"A\" \\ B ümlaut\n" +
      "HKEY_CURRENT_USER\\Software\\Vostrel\\VLCID\t\t1\tdefault\n";
  EXPECT_EQ(parsed, expected) << ReadFile(HiveFile());

  EXPECT_EQ(Store::DeleteValue(Hive::kCurrentUser, kKey, u"MRU0"), kSuccess);
  // Deleting a value that is already gone is an error the caller sees, not a silent success.
  EXPECT_EQ(Store::DeleteValue(Hive::kCurrentUser, kKey, u"MRU0"), kNotFound);
  EXPECT_FALSE(Store::Query(Hive::kCurrentUser, kKey, u"MRU0"));
  // kKey lies two levels below the deleted key, so the next checks show that the whole subtree
  // goes and the sibling VLCID stays.
  EXPECT_EQ(Store::DeleteKey(Hive::kCurrentUser, u"Software\\Vostrel\\Kelvra"), kSuccess);
  EXPECT_FALSE(Store::KeyExists(Hive::kCurrentUser, kKey));
  EXPECT_TRUE(Store::KeyExists(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID"));
  EXPECT_TRUE(problems_.empty());
}

// A line a person mistyped is reported and skipped; the rest loads, and the
// line survives the next write.
TEST_F(RegistryStore, BadEntriesAreSkippedReportedAndKept) {
  fs::create_directories(HiveFile().parent_path());
  std::ofstream(HiveFile()) << "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Vostrel\\VLCID]\n"
                               "\"MK8LangPref\"=\"de-DE\"\n"
                               "\"Broken\"=dword:xyz\n"
                               "\"Unclosed\"=\"text\n"
                               "\"Hex\"=hex:01,\\\n  02,03\n"
                               "[HKEY_OTHER\\Key]\n"
                               "\"Stray\"=dword:00000001\n";
  EXPECT_EQ(Store::Query(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"MK8LangPref")->AsString(),
            u"de-DE");
  EXPECT_EQ(Store::Query(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"Hex")->data, "\x01\x02\x03");
  EXPECT_FALSE(Store::Query(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"Broken"));
  // Each read reports again; the lines are those four.
  const std::set<std::string> reported(problems_.begin(), problems_.end());
  // "Stray" is well formed, yet it is reported, because the rejected key line before it also ends
  // the VLCID key. Otherwise the value would be filed under the wrong key.
  EXPECT_EQ(reported,
            (std::set<std::string>{"5: a dword needs one to eight hexadecimal digits",
                                   "6: a text value without its closing quote",
                                   "9: a key line that is not a key of HKEY_CURRENT_USER: [HKEY_OTHER\\Key]",
                                   "10: a value outside any key"}));
  EXPECT_EQ(Store::Set(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"MK8LangPref", Value::String(u"fr")),
            kSuccess);
  const std::string text = ReadFile(HiveFile());
  EXPECT_NE(text.find("\"Broken\"=dword:xyz"), std::string::npos);
  EXPECT_NE(text.find("\"MK8LangPref\"=\"fr\""), std::string::npos);
}

// A kept line at the very end of the file that ends in the continuation
// mark does not swallow the line written after it: a value set later reads
// back.
TEST_F(RegistryStore, AKeptLastLineEndingInAContinuationKeepsItsNeighbours) {
  fs::create_directories(HiveFile().parent_path());
  // The text ends right after the backslash, without a line break. Written back unchanged with a
  // new line behind it, the mark would join that line to the broken one.
  std::ofstream(HiveFile()) << "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Vostrel\\VLCID]\n"
                               "\"Broken\"=dword:xyz\\";
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"Later", Value::Dword(7)), kSuccess);
  const auto later = Store::Query(Hive::kCurrentUser, u"Software\\Vostrel\\VLCID", u"Later");
  // An ASSERT, since the next line dereferences the result.
  ASSERT_TRUE(later) << ReadFile(HiveFile());
  EXPECT_EQ(later->AsDword(), 7u);
  // The line break directly after xyz shows that the kept line loses its trailing backslash when
  // it is written.
  EXPECT_NE(ReadFile(HiveFile()).find("\"Broken\"=dword:xyz\n"), std::string::npos);
}

// A write cut off after any number of bytes (a full disk) reports the
// failure and leaves the old file and nothing else.
TEST_F(RegistryStore, AWriteCutOffAtAnyPointLeavesTheOldFileWhole) {
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"MRU" + std::u16string(1, u'0' + i),
                         Value::String(u"/p/a.kvproj")),
              kSuccess);
  const std::string before = ReadFile(HiveFile());
  // The new file should be the old one plus exactly this line, 23 bytes more. If the way a text
  // value is written changes, this line has to change with it.
  const std::size_t newSize = before.size() + std::string("\"MRU9\"=\"/p/new.kvproj\"\n").size();
  // The limit has no upper bound here; the loop ends at the first Set that succeeds. With a new
  // file of 300 bytes, limit 294 must still fail and 301 is the first to pass.
  for (std::size_t limit = 0;; limit += 7) {
    std::size_t written = 0;
    // The hook refers to this pass's `written`, so every pass installs a new one before calling
    // Set, and it is removed after the loop.
    Store::SetWriteFunction([&](int fd, const void* data, std::size_t size) -> ssize_t {
      if (written >= limit) {
        errno = ENOSPC;
        return -1;
      }
      // Hands over only what still fits, so the caller first meets a short write and then the
      // error. With limit 10 and 25 bytes to write, the first call returns 10 and the next one -1
      // with ENOSPC.
      const std::size_t n = std::min(size, limit - written);
      written += n;
      return ::write(fd, data, n);
    });
    if (Store::Set(Hive::kCurrentUser, kKey, u"MRU9", Value::String(u"/p/new.kvproj")) == kSuccess) {
      EXPECT_GE(limit, newSize) << "only a whole write succeeds";
      break;
    }
    ASSERT_EQ(ReadFile(HiveFile()), before) << limit;
  }
  Store::SetWriteFunction(nullptr);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(HiveFile().parent_path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // No temporary file may remain after the failed attempts; the lock file is expected to stay. The
  // names are sorted first because directory iteration has no fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "HKEY_CURRENT_USER.reg.lock"}));
}

// Runs `work` in a child process; returns its pid.
template <class Work>
pid_t Child(Work work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // After the fork the child has its own copy of problems_, so nothing reported there could
    // reach the parent's checks. Ending with _exit keeps the child from returning into the test
    // runner and running the remaining tests a second time.
    Store::SetReporter(nullptr);
    work();
    ::_exit(0);
  }
  return pid;
}

// Two processes write 500 values each, into one hive at the same time.
TEST_F(RegistryStore, TwoProcessesWritingLoseNoValue) {
  constexpr int kEach = 500;
  std::vector<pid_t> children;
  for (const char16_t* who : {u"a", u"b"}) {
    children.push_back(Child([who] {
      // Digit, capital and small letter make a distinct name for each i: 0 gives v0Aa, 260 gives
      // v0Ab, 499 gives v9Xb. Each position has a fixed case, so names stay distinct although
      // lookups ignore case.
      for (int i = 0; i < kEach; ++i)
        if (Store::Set(Hive::kCurrentUser, kKey + std::u16string(u"\\") + who,
                       u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                           std::u16string(1, static_cast<char16_t>(u'A' + i / 10 % 26)) +
                           std::u16string(1, static_cast<char16_t>(u'a' + i / 260)),
                       Value::Dword(static_cast<std::uint32_t>(i))) != kSuccess)
          ::_exit(1);
    }));
  }
  for (pid_t pid : children) {
    // A child leaves with 1 at its first failed Set, so a status of 0 means all its writes were
    // reported as successful.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (const char16_t* who : {u"a", u"b"}) {
    // The two children use separate keys in one file. If one wrote back a stale copy of the hive,
    // values of the other would vanish and its count would fall below 500.
    EXPECT_EQ(Store::ValueNames(Hive::kCurrentUser, kKey + std::u16string(u"\\") + who).size(),
              static_cast<std::size_t>(kEach));
  }
  // Covers the parent's reads only, as the children run without a reporter.
  EXPECT_TRUE(problems_.empty());
}

TEST_F(RegistryStore, AKillMidWriteLeavesAReadableFile) {
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"Seed", Value::String(u"kept")), kSuccess);
  for (int round = 0; round < 15; ++round) {
    const pid_t pid = Child([round] {
      // Never ends by itself; the parent's SIGKILL stops it. The text length runs from 0 to 299
      // and starts over, so the file's size keeps changing between writes.
      for (int i = 0;; ++i)
        Store::Set(Hive::kCurrentUser, kKey,
                   u"N" + std::u16string(1, static_cast<char16_t>(u'0' + round % 10)),
                   Value::String(std::u16string(static_cast<std::size_t>(i % 300), u'x')));
    });
    // The delay grows from 500 to 10300 microseconds over the 15 rounds, so the kills land at
    // different points of the child's work.
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * round));
    ::kill(pid, SIGKILL);
    // Waiting makes sure the child is gone before the hive is read, so the check sees what the
    // kill left and not a write still under way.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(Store::Query(Hive::kCurrentUser, kKey, u"Seed")->AsString(), u"kept");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(problems_.empty()) << problems_.front();
  }
  // The next write clears what the killed writers left behind.
  ASSERT_EQ(Store::Set(Hive::kCurrentUser, kKey, u"After", Value::Dword(1)), kSuccess);
  int files = 0;
  for (const auto& e : fs::directory_iterator(HiveFile().parent_path())) files += e.is_regular_file();
  // The two are the hive file and its lock file; a leftover temporary file would raise the count.
  EXPECT_EQ(files, 2);
}

TEST_F(RegistryStore, TheMachineHiveIsReadOnlyAndTheWindowsCallsWork) {
  const fs::path machine = folder_ / "machine.reg";
  std::ofstream(machine)
      << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Vostrel]\n"
         "\"InstallPath\"=\"/opt/kelvra\"\n";
  ::setenv("KELVRA_MACHINE_REGISTRY", machine.c_str(), 1);
  EXPECT_EQ(Store::Query(Hive::kLocalMachine, u"Software\\Vostrel", u"InstallPath")->AsString(),
            u"/opt/kelvra");
  // The refusal depends on the hive, not on the key: the same key was just read successfully.
  EXPECT_EQ(Store::Set(Hive::kLocalMachine, u"Software\\Vostrel", u"X", Value::Dword(1)), kAccessDenied);

  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vostrel\\VLCID", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vostrel\\VLCID", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const std::u16string pref = u"de-DE;en";
  // The size is in bytes and includes the terminating zero: 8 characters give (8 + 1) * 2 = 18.
  ASSERT_EQ(
      RegSetValueExW(key, u"MK8LangPref", 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(pref.c_str()),
                     static_cast<DWORD>((pref.size() + 1) * 2)),
      ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Vostrel\\VLCID", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "MK8LangPref", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Eight characters as 8-bit text plus the terminating zero, not the 18 bytes that were stored.
  EXPECT_EQ(size, 9u);
  std::uint8_t small[4];
  // `size` is both input and output: the call reads the buffer's capacity from it and writes the
  // value's size to it. It must be set again before each query that passes a buffer.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "MK8LangPref", nullptr, &type, small, &size), ERROR_MORE_DATA);
  char text[16];
  size = sizeof text;
  EXPECT_EQ(
      RegQueryValueExA(key, "MK8LangPref", nullptr, &type, reinterpret_cast<std::uint8_t*>(text), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(text, "de-DE;en");
  EXPECT_EQ(RegDeleteValueW(key, u"MK8LangPref"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"MK8LangPref", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

}  // namespace
}  // namespace registry
