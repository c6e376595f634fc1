#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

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

// Starts this test program again as a child that runs the one (disabled)
// test `test` ("Suite.DISABLED_Name"), with the environment of the moment.
// Returns the child's standard output to read from (null when it could not
// be started) and its process id in `*child`, for the caller to kill and
// wait for.
FILE* SpawnTestChild(const std::string& test, pid_t* child);

// `text` as one shell word, quoted.
std::string Quote(const std::string& text);

// What the sqlite3 shell prints for `sql` run on the database `db`, without
// its trailing line ends.
std::string Sql(const std::string& db, const std::string& sql);

// Breaks the b-tree page that is the root of the table or index `name` in the
// SQLite file `db` as a bad sector or a half-written page leaves it: its first
// cell points far past the page's end. False when the page is not found.
bool BreakSqliteRootPage(const std::string& db, const std::string& name);

}  // namespace kelvra::testkit
