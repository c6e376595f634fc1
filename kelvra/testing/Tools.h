#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testing/Wait.h"

// Outside tools that judge our output or make our inputs (ffmpeg, ffprobe,
// xmllint, exiftool, sqlite3, python3 ...), run through the shell.
namespace kelvra::testkit {

// The tool can be found on the PATH.
bool HaveTool(const std::string& name);

// Runs a command with its output thrown away; true when it exits with 0.
bool RunCommand(const std::string& command);

// Runs a command and returns what it prints on standard output (standard
// error goes to the test's log unless the command redirects it); `*status`,
// when given, receives its exit status (-1 when it did not exit normally).
std::string RunTool(const std::string& command, int* status = nullptr);

// The shell words that run a command in an X server of its own, with a
// window manager (scripts/with-xserver): put them before the command. Each
// call's server has a display of its own, so tests in parallel never share
// one; none of them uses the desktop's display.
std::string InOwnXServer();

// `text` as one shell word, quoted.
std::string Quote(const std::string& text);

// A shell line that waits up to `seconds` for a visible window whose title
// matches the regular expression `title`, and sets the shell variable
// `variable` to its id (empty when none came). xdotool is asked again and
// again rather than once with --sync: a window that goes while xdotool walks
// the window tree (a splash or a dialog closing) ends a waiting search with
// an X error and no answer.
std::string WaitForWindowLine(const std::string& variable, const std::string& title, int seconds);

// What the sqlite3 shell prints for `sql` run on the database `db`, without
// its trailing line ends.
std::string Sql(const std::string& db, const std::string& sql);

// Breaks the b-tree page that is the root of the table or index `name` in the
// SQLite file `db` as a bad sector or a half-written page leaves it: its first
// cell points far past the page's end. False when the page is not found.
bool BreakSqliteRootPage(const std::string& db, const std::string& name);

// A program killed in the middle of its work (SIGKILL, as a crash or a power
// cut ends it): runs the disabled test `test` ("Suite.DISABLED_Name") of this
// test program in a child process, with `env` added to its environment,
// hands every line it prints to `enough` and kills it once `enough` answers
// true. True when the child was killed so; false when it ended by itself, or
// printed nothing for `silence` (it is killed then, and a message says so).
bool RunChildUntilKilled(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env,
                         const std::function<bool(const std::string& line)>& enough,
                         Seconds silence = std::chrono::seconds(60));

}  // namespace kelvra::testkit
