/*
 * Looks up and records cache file paths in an SQLite file that is opened afresh for each call.
 * FindCacheFile and StoreCacheFile both take one process-wide lock, build a Store, prepare a
 * statement, bind its values, step it once and finalize it. No connection or statement outlives
 * the call. When the folder is missing or SQLite refuses, the Store has no connection, Prepare
 * gives null and the call answers -1.
 */
#include "Stackroot/MediaCacheDatabase.h"

#include <sqlite3.h>

#include <mutex>

#include "Stackroot/Backend.h"
#include "Tapewell/CountedObject.h"
#include "yulcore/Utf16.h"

namespace JQ {

namespace {

std::mutex& DatabaseLock() {
  static std::mutex lock;
  return lock;
}

// Drops the first character and keeps the next 36, the length of a GUID's text without its braces.
// Rows are matched on this exact text, so another form would no longer find the stored ones.
std::string GuidText(const yulcore::utility::Guid& guid) { return guid.Value().ToString().substr(1, 36); }

// The database file, opened for one call, its table made on first use.
class Store {
 public:
  Store() {
    KWB::InterfaceRef<IBackend> backend = GetBackend();
    std::u16string folder;
    if (!backend || !backend->GetPreferences() ||
        backend->GetPreferences()->GetFolder(kPrefsFolder_MediaCache, &folder) < 0 || folder.empty())
      return;
    if (folder.back() != u'/') folder += u'/';
    const std::string path = yulcore::ToUTF8(folder) + "Media Cache.db";
    // The 5000 ms busy timeout is set before the table is made, so that step already waits for
    // another connection's lock instead of failing at once.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK || sqlite3_busy_timeout(db_, 5000) != SQLITE_OK ||
        sqlite3_exec(
            db_,
            "CREATE TABLE IF NOT EXISTS cache_files (media TEXT NOT NULL, source TEXT NOT NULL, "
            "stream INTEGER NOT NULL, kind TEXT NOT NULL, path TEXT NOT NULL, media_path TEXT NOT NULL, "
            "PRIMARY KEY (media, source, stream, kind))",
            nullptr, nullptr, nullptr) != SQLITE_OK) {
      // sqlite3_open can leave a handle even when it fails, so it is closed here. The null then
      // makes Prepare refuse and the destructor's close do nothing.
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }
  ~Store() { sqlite3_close(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The statement with its values bound as parameters (never as SQL text).
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (db_ == nullptr || sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    return statement;
  }

 private:
  sqlite3* db_ = nullptr;
};

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text. The callers pass temporaries that are gone before
  // the statement is stepped.
  sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

class MediaCacheDatabase final : public YW::CountedObject<IMediaCacheDatabase, kIID_IMediaCacheDatabase> {
 public:
  std::int32_t FindCacheFile(const yulcore::utility::Guid& media, const yulcore::utility::Guid& source,
                             std::uint32_t streamIndex, const std::u16string& kind,
                             std::u16string* path) override {
    // Declared before the store and so released after it: the connection is closed before another
    // thread can open its own.
    std::lock_guard hold(DatabaseLock());
    Store store;
    sqlite3_stmt* statement = store.Prepare(
        "SELECT path FROM cache_files WHERE media = ? AND source = ? AND stream = ? AND kind = ?");
    if (statement == nullptr) return -1;
    BindText(statement, 1, GuidText(media));
    BindText(statement, 2, GuidText(source));
    sqlite3_bind_int64(statement, 3, streamIndex);
    BindText(statement, 4, yulcore::ToUTF8(kind));
    std::int32_t rc = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      // This text belongs to the statement, so it is converted before sqlite3_finalize frees it.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      if (text != nullptr) {
        *path = yulcore::ToUTF16(text);
        rc = 0;
      }
    }
    // Must happen before the store goes out of scope, since sqlite3_close refuses a connection
    // that still has an open statement.
    sqlite3_finalize(statement);
    return rc;
  }

  std::int32_t StoreCacheFile(const yulcore::utility::Guid& media, const yulcore::utility::Guid& source,
                              const std::u16string& mediaPath, std::uint32_t streamIndex,
                              const std::u16string& kind, const std::u16string& path, std::int32_t) override {
    std::lock_guard hold(DatabaseLock());
    Store store;
    // The first four columns are the primary key, so storing the same media, source, stream and
    // kind again replaces the row instead of adding one.
    sqlite3_stmt* statement = store.Prepare(
        "INSERT OR REPLACE INTO cache_files (media, source, stream, kind, path, media_path) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    if (statement == nullptr) return -1;
    BindText(statement, 1, GuidText(media));
    BindText(statement, 2, GuidText(source));
    sqlite3_bind_int64(statement, 3, streamIndex);
    BindText(statement, 4, yulcore::ToUTF8(kind));
    BindText(statement, 5, yulcore::ToUTF8(path));
    BindText(statement, 6, yulcore::ToUTF8(mediaPath));
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done ? 0 : -1;
  }
};

}  // namespace

KWB::InterfaceRef<IMediaCacheDatabase> CreateMediaCacheDatabase() {
  return KWB::InterfaceRef<IMediaCacheDatabase>(new MediaCacheDatabase);
}

}  // namespace JQ
