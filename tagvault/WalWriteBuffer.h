// An SQLite file layer ("VFS") over the system's own that gathers the writes
// of a write-ahead log into one system call per transaction. SQLite writes
// each page of a transaction to the log as two writes (the frame's 24-byte
// header, then the page): about sixty calls for one clip, which cost the
// kernel more than the bytes themselves. Every other file, and every other
// operation on the log, goes straight to the system's layer.
#pragma once

namespace tagvault {

class WalWriteBuffer {
 public:
  // The layer's name for sqlite3_open_v2, registered with SQLite on the first
  // call; null when it could not be registered (callers then open with the
  // default layer).
  static const char* VfsName();
};

}  // namespace tagvault
