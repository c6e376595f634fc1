#include "WalCheckpointer.h"

#include <pthread.h>
#include <sqlite3.h>

#include <string>

namespace tagvault {

namespace {

// The journal mode the connection finds the file in ("wal", "delete", ...),
// empty when it cannot be read.
std::string JournalMode(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode;", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    if (const auto* text = sqlite3_column_text(statement, 0)) mode = reinterpret_cast<const char*>(text);
  }
  sqlite3_finalize(statement);
  return mode;
}

}  // namespace

std::unique_ptr<WalCheckpointer> WalCheckpointer::Start(sqlite3* writer) {
  const char* file = writer != nullptr ? sqlite3_db_filename(writer, "main") : nullptr;
  if (file == nullptr || *file == '\0') return nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  // The flushes of the log before each copy and of the file after it are
  // what keep a power cut from costing more than the last transactions:
  // this connection makes them exactly as the writer's own would.
  if (sqlite3_exec(db, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      JournalMode(db) != "wal") {
    sqlite3_close(db);
    return nullptr;
  }
  return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(db));
}

WalCheckpointer::WalCheckpointer(sqlite3* db) : db_(db), thread_([this] { Run(); }) {}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  sqlite3_close(db_);
}

void WalCheckpointer::Request() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    requested_ = true;
  }
  wake_.notify_one();
}

void WalCheckpointer::RequestAndWait() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (stopping_) return;
  requested_ = true;
  const unsigned long long next = begun_ + 1;
  wake_.notify_one();
  passed_.wait(hold, [&] { return ended_ >= next || stopping_; });
}

void WalCheckpointer::Run() {
  pthread_setname_np(pthread_self(), "WalCheckpoint");
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return requested_ || stopping_; });
    if (stopping_) break;
    requested_ = false;
    ++begun_;
    hold.unlock();
    // Passive: copies what no reader still needs and never waits for the
    // writer, which goes on appending to the log meanwhile. A failure (a
    // full disk) leaves the log as it was; the next request tries again.
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    hold.lock();
    ended_ = begun_;
    passed_.notify_all();
  }
  passed_.notify_all();
}

}  // namespace tagvault
