#pragma once

// What the harnesses of the smaller stores share: the input written to a
// file of its own, and SQLite's own view of that file as the judge.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace tagvault::fuzz {

// Writes the input to `name` in the harness's folder (no journal beside it)
// and returns the path.
inline std::string WriteStore(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = kelvra::testkit::TempPath(name);
  // A new file each time, never the one an earlier input was written to.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((path + suffix).c_str());
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size)));
  return path;
}

// Whether SQLite, reading the file straight, finds every page and index
// sound: only then may a store's answers be held to what SQLite reads.
inline bool Sound(const std::string& path) {
  sqlite3* db = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check(1);", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      ok = text != nullptr && std::strcmp(text, "ok") == 0;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return ok;
}

}  // namespace tagvault::fuzz
