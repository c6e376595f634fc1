// Copies a database's write-ahead log back into the database file on a thread
// of its own, so that the connection that writes never waits for a
// checkpoint's reads, writes and flushes.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace tagvault {

class WalCheckpointer {
 public:
  // A checkpointer with a connection of its own to the main database of
  // `writer`, which must be in write-ahead-log mode; null when that
  // connection cannot be had (the caller then checkpoints itself).
  static std::unique_ptr<WalCheckpointer> Start(sqlite3* writer);
  // Waits for a checkpoint under way, then closes the connection, so that
  // the writer's own connection can end the log.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Asks for a checkpoint and returns at once; requests made while one runs
  // give one more after it.
  void Request();
  // Asks for a checkpoint and waits until one that began after the request
  // has ended: called by the writer between transactions, that one copies
  // the whole log, so the writer's next transaction starts the log afresh.
  void RequestAndWait();

 private:
  explicit WalCheckpointer(sqlite3* db);
  void Run();

  sqlite3* db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable passed_;
  bool requested_ = false;
  bool stopping_ = false;
  // Checkpoints begun and ended so far.
  unsigned long long begun_ = 0;
  unsigned long long ended_ = 0;
  std::thread thread_;
};

}  // namespace tagvault
