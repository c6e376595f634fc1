#include "WalWriteBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tagvault {

namespace {

constexpr char kName[] = "tagvault-wal";
// Bytes gathered before they go out regardless: a transaction of one clip
// writes about 70 KB to the log.
constexpr int kCapacity = 1 << 20;
// A log frame's header; its second word, the database size after a commit,
// is not zero only in the last frame of a transaction.
constexpr int kFrameHeader = 24;
constexpr int kLargestWrite = 124 * 1024;

sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_vfs;

struct DbFile;

// The write-ahead log: writes that continue one another are held in the
// buffer until the page of a transaction's last frame has been written,
// so a transaction reaches the system in one call and its failure (a full
// disk) is still that write's failure, which SQLite rolls back.
struct LogFile {
  sqlite3_file base;
  sqlite3_file* system;
  DbFile* db;
  unsigned char* buffer;
  sqlite3_int64 start;
  int used;
  bool endsAfterNext;
};

// The database file, wrapped only to reach its log before the log's new
// frames are published to other connections (the shared-memory barrier):
// nothing is held there once a transaction's last write returned, so this
// flushes only if SQLite ever wrote frames in another pattern.
struct DbFile {
  sqlite3_file base;
  sqlite3_file* system;
  LogFile* log;
};

constexpr int Aligned(int size) { return (size + 15) / 16 * 16; }
constexpr int kHeaderSize = Aligned(sizeof(LogFile) > sizeof(DbFile) ? sizeof(LogFile) : sizeof(DbFile));

sqlite3_file* SystemFile(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeaderSize);
}

int Flush(LogFile* log) {
  int result = SQLITE_OK;
  // The system's layer writes at most 128 KB in one call.
  for (int done = 0; done < log->used && result == SQLITE_OK; done += kLargestWrite) {
    result = log->system->pMethods->xWrite(log->system, log->buffer + done,
                                           std::min(kLargestWrite, log->used - done), log->start + done);
  }
  // A failed write is SQLite's to handle: it rolls the transaction back and
  // never publishes its frames, so the bytes are not kept for a retry.
  log->used = 0;
  return result;
}

// ---------------------------------------------------------------- the log

LogFile* AsLog(sqlite3_file* file) { return reinterpret_cast<LogFile*>(file); }

int LogClose(sqlite3_file* file) {
  LogFile* log = AsLog(file);
  Flush(log);
  if (log->db != nullptr) log->db->log = nullptr;
  std::free(log->buffer);
  return log->system->pMethods->xClose(log->system);
}

int LogRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  LogFile* log = AsLog(file);
  if (const int flushed = Flush(log); flushed != SQLITE_OK) return flushed;
  return log->system->pMethods->xRead(log->system, data, amount, offset);
}

int LogWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* log = AsLog(file);
  if (log->used > 0 && (offset != log->start + log->used || log->used + amount > kCapacity)) {
    if (const int flushed = Flush(log); flushed != SQLITE_OK) return flushed;
  }
  if (amount > kCapacity) return log->system->pMethods->xWrite(log->system, data, amount, offset);
  if (log->used == 0) log->start = offset;
  std::memcpy(log->buffer + log->used, data, static_cast<size_t>(amount));
  log->used += amount;
  const bool ends = log->endsAfterNext;
  const auto* bytes = static_cast<const unsigned char*>(data);
  log->endsAfterNext = amount == kFrameHeader && (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
  return ends ? Flush(log) : SQLITE_OK;
}

int LogTruncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile* log = AsLog(file);
  if (const int flushed = Flush(log); flushed != SQLITE_OK) return flushed;
  return log->system->pMethods->xTruncate(log->system, size);
}

int LogSync(sqlite3_file* file, int flags) {
  LogFile* log = AsLog(file);
  if (const int flushed = Flush(log); flushed != SQLITE_OK) return flushed;
  return log->system->pMethods->xSync(log->system, flags);
}

int LogFileSize(sqlite3_file* file, sqlite3_int64* size) {
  LogFile* log = AsLog(file);
  if (const int flushed = Flush(log); flushed != SQLITE_OK) return flushed;
  return log->system->pMethods->xFileSize(log->system, size);
}

int LogLock(sqlite3_file* file, int level) {
  return AsLog(file)->system->pMethods->xLock(AsLog(file)->system, level);
}

int LogUnlock(sqlite3_file* file, int level) {
  return AsLog(file)->system->pMethods->xUnlock(AsLog(file)->system, level);
}

int LogCheckReservedLock(sqlite3_file* file, int* out) {
  return AsLog(file)->system->pMethods->xCheckReservedLock(AsLog(file)->system, out);
}

int LogFileControl(sqlite3_file* file, int op, void* arg) {
  LogFile* log = AsLog(file);
  Flush(log);
  return log->system->pMethods->xFileControl(log->system, op, arg);
}

int LogSectorSize(sqlite3_file* file) {
  return AsLog(file)->system->pMethods->xSectorSize(AsLog(file)->system);
}

int LogDeviceCharacteristics(sqlite3_file* file) {
  return AsLog(file)->system->pMethods->xDeviceCharacteristics(AsLog(file)->system);
}

// Version 1: a log has no shared memory and is never mapped.
const sqlite3_io_methods kLogMethods = {1,
                                        LogClose,
                                        LogRead,
                                        LogWrite,
                                        LogTruncate,
                                        LogSync,
                                        LogFileSize,
                                        LogLock,
                                        LogUnlock,
                                        LogCheckReservedLock,
                                        LogFileControl,
                                        LogSectorSize,
                                        LogDeviceCharacteristics,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

// ----------------------------------------------------------- the database

DbFile* AsDb(sqlite3_file* file) { return reinterpret_cast<DbFile*>(file); }
sqlite3_file* Sys(sqlite3_file* file) { return AsDb(file)->system; }

int DbClose(sqlite3_file* file) {
  DbFile* db = AsDb(file);
  if (db->log != nullptr) db->log->db = nullptr;
  return db->system->pMethods->xClose(db->system);
}
int DbRead(sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
  return Sys(f)->pMethods->xRead(Sys(f), d, n, o);
}
int DbWrite(sqlite3_file* f, const void* d, int n, sqlite3_int64 o) {
  return Sys(f)->pMethods->xWrite(Sys(f), d, n, o);
}
int DbTruncate(sqlite3_file* f, sqlite3_int64 s) { return Sys(f)->pMethods->xTruncate(Sys(f), s); }
int DbSync(sqlite3_file* f, int flags) { return Sys(f)->pMethods->xSync(Sys(f), flags); }
int DbFileSize(sqlite3_file* f, sqlite3_int64* s) { return Sys(f)->pMethods->xFileSize(Sys(f), s); }
int DbLock(sqlite3_file* f, int l) { return Sys(f)->pMethods->xLock(Sys(f), l); }
int DbUnlock(sqlite3_file* f, int l) { return Sys(f)->pMethods->xUnlock(Sys(f), l); }
int DbCheckReservedLock(sqlite3_file* f, int* out) {
  return Sys(f)->pMethods->xCheckReservedLock(Sys(f), out);
}
int DbFileControl(sqlite3_file* f, int op, void* arg) {
  return Sys(f)->pMethods->xFileControl(Sys(f), op, arg);
}
int DbSectorSize(sqlite3_file* f) { return Sys(f)->pMethods->xSectorSize(Sys(f)); }
int DbDeviceCharacteristics(sqlite3_file* f) { return Sys(f)->pMethods->xDeviceCharacteristics(Sys(f)); }
int DbShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Sys(f)->pMethods->xShmMap(Sys(f), region, size, extend, out);
}
int DbShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Sys(f)->pMethods->xShmLock(Sys(f), offset, n, flags);
}
void DbShmBarrier(sqlite3_file* f) {
  if (LogFile* log = AsDb(f)->log) Flush(log);
  Sys(f)->pMethods->xShmBarrier(Sys(f));
}
int DbShmUnmap(sqlite3_file* f, int deleteFlag) { return Sys(f)->pMethods->xShmUnmap(Sys(f), deleteFlag); }
int DbFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return Sys(f)->pMethods->xFetch(Sys(f), offset, amount, out);
}
int DbUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return Sys(f)->pMethods->xUnfetch(Sys(f), offset, page);
}

sqlite3_io_methods g_dbMethods;

// ---------------------------------------------------------------- opening

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  const bool isLog = (flags & SQLITE_OPEN_WAL) != 0;
  const bool isDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  // Every other file is the system's own, opened in place.
  if (!isLog && !isDb) return g_system->xOpen(g_system, name, file, flags, outFlags);
  sqlite3_file* system = SystemFile(file);
  std::memset(file, 0, kHeaderSize);
  unsigned char* buffer = nullptr;
  if (isLog) {
    buffer = static_cast<unsigned char*>(std::malloc(kCapacity));
    if (buffer == nullptr) return SQLITE_NOMEM;
  }
  const int result = g_system->xOpen(g_system, name, system, flags, outFlags);
  if (result != SQLITE_OK) {
    // SQLite closes a file whose open failed only when its methods are set.
    std::free(buffer);
    if (system->pMethods != nullptr) system->pMethods->xClose(system);
    file->pMethods = nullptr;
    return result;
  }
  if (isDb) {
    DbFile* db = AsDb(file);
    db->system = system;
    db->base.pMethods = &g_dbMethods;
    return SQLITE_OK;
  }
  LogFile* log = AsLog(file);
  log->system = system;
  log->buffer = buffer;
  sqlite3_file* owner = name != nullptr ? sqlite3_database_file_object(name) : nullptr;
  if (owner != nullptr && owner->pMethods == &g_dbMethods) {
    log->db = AsDb(owner);
    log->db->log = log;
  }
  log->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

}  // namespace

const char* WalWriteBuffer::VfsName() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    g_system = sqlite3_vfs_find(nullptr);
    if (g_system == nullptr) return;
    g_dbMethods = {3,
                   DbClose,
                   DbRead,
                   DbWrite,
                   DbTruncate,
                   DbSync,
                   DbFileSize,
                   DbLock,
                   DbUnlock,
                   DbCheckReservedLock,
                   DbFileControl,
                   DbSectorSize,
                   DbDeviceCharacteristics,
                   DbShmMap,
                   DbShmLock,
                   DbShmBarrier,
                   DbShmUnmap,
                   DbFetch,
                   DbUnfetch};
    g_vfs = *g_system;
    g_vfs.iVersion = g_system->iVersion;
    g_vfs.szOsFile = kHeaderSize + g_system->szOsFile;
    g_vfs.pNext = nullptr;
    g_vfs.zName = kName;
    g_vfs.xOpen = Open;
    registered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
  });
  return registered ? kName : nullptr;
}

}  // namespace tagvault
