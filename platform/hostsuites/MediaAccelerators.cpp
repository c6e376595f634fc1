/*
 * Gives importers a cache folder for accelerator files and remembers, in an SQLite store inside
 * it, which file belongs to which identity, key and extension. A plug-in asks for the folder and
 * the media's identity, writes its file, registers it, and later finds it by the same three texts.
 * RegisterFile and FindFile each open the store afresh under one process-wide lock and close it
 * before returning.
 */
#include "hostsuites/MediaAccelerators.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/StringUtils.h"
#include "base/Paths.h"

namespace hostsuites {

namespace {

// Serialises store access between threads of this process; other processes are handled by the busy
// timeout in Registry.
std::mutex& DatabaseLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

std::string Folder() { return base::CacheDir() + "/Media Accelerators"; }

// FNV-1a over the text from a seed: two of them make the identity's 128 bits.
std::uint64_t Hash(const std::string& text, std::uint64_t seed) {
  std::uint64_t h = seed;
  // The product wraps modulo 2^64, as the hash intends. The unsigned char keeps bytes from 0x80 up
  // from being sign-extended into the upper bits.
  for (const unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

// Capacity counts char16_t units including the terminator, so 10 characters need 11. Text that
// does not fit is refused, not cut, and the output stays untouched.
bool CopyOut(const std::u16string& text, std::int32_t capacity, char16_t* out) {
  if (out == nullptr || capacity <= 0 || text.size() >= static_cast<std::size_t>(capacity)) return false;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return true;
}

// The registry, opened for one statement; its table made on first use.
class Registry {
 public:
  Registry() {
    std::error_code error;
    // The error is not looked at here: without the folder the open below fails, and that is what
    // callers see.
    std::filesystem::create_directories(Folder(), error);
    if (sqlite3_open((Folder() + "/accelerators.db").c_str(), &db_) != SQLITE_OK ||
        sqlite3_busy_timeout(db_, 5000) != SQLITE_OK ||
        sqlite3_exec(db_,
                     "CREATE TABLE IF NOT EXISTS accelerators (identity TEXT NOT NULL, key TEXT NOT NULL, "
                     "extension TEXT NOT NULL, path TEXT NOT NULL, media TEXT NOT NULL, "
                     "PRIMARY KEY (identity, key, extension))",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      // SQLite can hand back a connection even when opening fails, so it is closed here too; the
      // null then makes Prepare fail.
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Registry() { sqlite3_close(db_); }
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // A statement with its texts bound in order; null on failure.
  sqlite3_stmt* Prepare(const char* sql, std::initializer_list<std::string> texts) {
    sqlite3_stmt* statement = nullptr;
    if (db_ == nullptr || sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    int index = 1;
    // SQLite numbers parameters from 1, so the texts must come in the order of the question marks.
    // SQLITE_TRANSIENT makes it copy each one, as the list is gone before the statement is
    // stepped.
    for (const std::string& text : texts)
      sqlite3_bind_text(statement, index++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return statement;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The media path is ignored: all media share one folder, created if needed.
std::int32_t GetFolder(const char16_t*, std::int32_t capacity, char16_t* folderOut) {
  std::error_code error;
  std::filesystem::create_directories(Folder(), error);
  if (error) return -1;
  return CopyOut(KWB::MakeString(Folder()), capacity, folderOut) ? 0 : -1;
}

// The identity follows the path and not the contents, so an edited file keeps its identity while
// its second text reflects the new size or time. The file must exist, because stat has to succeed.
std::int32_t GetMediaIdentity(const char16_t* mediaPath, std::int32_t, char* identityOut, char* secondOut) {
  if (mediaPath == nullptr || identityOut == nullptr) return -1;
  const std::string path = KWB::MakeStdString(KWB::PathUtils::ToNormalizedPath(mediaPath));
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return -1;
  const std::uint64_t high = Hash(path, 0xCBF29CE484222325ull), low = Hash(path, 0x84222325CBF29CE4ull);
  // 8 + 4 + 4 + 4 + 12 digits and four hyphens make 36 characters, hence 37 with the NUL. Bits 48
  // to 63 of low fill the fourth group and the other 48 the last.
  std::snprintf(identityOut, 37, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>(high >> 16 & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
  if (secondOut != nullptr)
    std::snprintf(secondOut, 40, "%llX-%llX", static_cast<unsigned long long>(status.st_size),
                  static_cast<unsigned long long>(status.st_mtime));
  return 0;
}

// Registering the same identity, key and extension again replaces the row. Only mediaPath may be
// null.
std::int32_t RegisterFile(const char* identity, const char* key, const char16_t* acceleratorPath,
                          const char16_t* extension, const char16_t* mediaPath) {
  if (identity == nullptr || key == nullptr || acceleratorPath == nullptr || extension == nullptr) return -1;
  std::lock_guard<std::mutex> hold(DatabaseLock());
  Registry registry;
  sqlite3_stmt* statement = registry.Prepare(
      "INSERT OR REPLACE INTO accelerators (identity, key, extension, path, media) VALUES (?, ?, ?, ?, ?)",
      {identity, key, KWB::MakeStdString(extension), KWB::MakeStdString(acceleratorPath),
       mediaPath != nullptr ? KWB::MakeStdString(mediaPath) : std::string()});
  const bool done = statement != nullptr && sqlite3_step(statement) == SQLITE_DONE;
  // Has to come before the registry closes the connection, which SQLite refuses while a statement
  // is open; finalizing null does nothing.
  sqlite3_finalize(statement);
  return done ? 0 : -1;
}

// A buffer too small for the path gives the same -1 as no entry. The file itself is not checked
// for existence.
std::int32_t FindFile(std::int32_t capacity, char16_t* pathOut, const char* identity, const char* key,
                      const char16_t* extension) {
  if (identity == nullptr || key == nullptr || extension == nullptr) return -1;
  std::lock_guard<std::mutex> hold(DatabaseLock());
  Registry registry;
  sqlite3_stmt* statement =
      registry.Prepare("SELECT path FROM accelerators WHERE identity = ? AND key = ? AND extension = ?",
                       {identity, key, KWB::MakeStdString(extension)});
  bool found = false;
  // The three columns are the primary key, so there is at most one row to read.
  if (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // The column text belongs to the statement, so it is copied out before the finalize below.
    found = text != nullptr && CopyOut(KWB::MakeString(text), capacity, pathOut);
  }
  sqlite3_finalize(statement);
  return found ? 0 : -1;
}

const MediaAcceleratorSuite kSuite{GetFolder, GetMediaIdentity, RegisterFile, FindFile};

}  // namespace

const MediaAcceleratorSuite* MediaAccelerators() { return &kSuite; }

}  // namespace hostsuites
