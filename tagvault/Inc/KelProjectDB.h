// The project file (".kvproj"): nine tables keyed by GUID texts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BaseDB.h"
#include "ProjectTables.h"
#include "TagvaultExport.h"

namespace tagvault {

class Statement;
class StatementCache;
class Transaction;
class WalCheckpointer;

class TAGVAULT_API KelProjectDB : public BaseDB {
 public:
  KelProjectDB();
  ~KelProjectDB() override;

  // Opens the project file, creating the nine tables in a new or empty file.
  // A file that holds other tables but no project table is refused unchanged.
  // An existing project is checked whole first (a card pulled mid-write, a
  // crash on a file system that lies about its writes): when only indexes
  // are damaged they are rebuilt from the rows (IndexesRebuilt() then says
  // so); damaged rows refuse the open with SQLITE_CORRUPT and the file
  // untouched, so no clip is silently lost or mixed with another.
  bool Initialize(const std::u16string& path) override;
  // Opens an existing project only to read it, for a browser that looks
  // into project files: the file is opened read-only, nothing is created,
  // checked or repaired, and a file that is no project is refused. The
  // Retrieve operations work as after Initialize; writes fail.
  bool OpenForReading(const std::u16string& path);
  // The last Initialize rebuilt damaged indexes before opening the project.
  bool IndexesRebuilt() const { return indexesRebuilt; }
  void Terminate() override;

  void GetDBErrorCode(long& out) const { out = dbErrorCode; }
  void GetDBErrorString(std::u16string& out) const { out = projectErrorString; }
  void GetSQLiteErrorCode(int& out) const { out = sqliteErrorCode; }

  // True when the file starts with the SQLite header, or cannot be read at all
  // (a later open then creates a new project there).
  static bool IsDatabaseFile(const std::u16string& path);
  // True when SQLite reads the file as a database that holds tables but no
  // project table: another program's database, which opening a project must
  // leave as it is. The file is only read.
  static bool IsForeignDatabase(const std::u16string& path);

  // Write-ahead logging with synchronous NORMAL: a crash or a power cut then
  // loses at most the last committed transactions, never the file, at close
  // to the speed of unsynchronised writing. Where the file system cannot keep
  // a write-ahead log (no shared memory, a read-only folder) the file keeps
  // its rollback journal with synchronous FULL and the result is false.
  // With `on` false (before closing) the file goes back to a rollback
  // journal, so a closed project is an ordinary database for every reader,
  // read-only media and older SQLite included; false when another connection
  // keeps the log.
  bool SetWriteAheadLogging(bool on);
  // With the log on, its pages are copied back into the file on a thread of
  // the database's own once the log holds the first figure of pages, while
  // writes go on. A writer that never pauses keeps the log from being copied
  // to its end, and only such a log starts afresh: at the second figure
  // (64 MB of 2 KB pages) the writer waits for one checkpoint between two
  // transactions. Without a second connection the writer copies the log
  // itself at the first figure, as SQLite would.
  static constexpr int kBackgroundCheckpointPages = 1000;
  static constexpr int kWriterCheckpointPages = 32768;

  // Several writes as one transaction: after BeginTransaction every write
  // lands with CommitTransaction or, after RollbackTransaction (or a failed
  // commit, which rolls back itself), none does. One transaction at a time.
  bool BeginTransaction();
  bool CommitTransaction();
  void RollbackTransaction();
  // A transaction for a long run of reads (every clip of a bin with its
  // blobs): the file's pages are taken straight from a memory map of the
  // file (up to kMappedReadBytes of it) instead of a read call and a copy
  // into SQLite's page cache for each 2 KB page. Ended as any transaction;
  // the map goes with it, since a device error on a mapped page cannot come
  // back as an error (the process would get a bus signal), so no other read
  // takes the risk. Pages still in the write-ahead log are read as before.
  bool BeginMappedRead();
  static constexpr long long kMappedReadBytes = 1LL << 30;

  bool InsertProject(ProjectTblStruct& row);
  bool RetrieveProject(ProjectTblStruct& row);
  bool InsertBin(BinsTblStruct& row);
  bool RetrieveBins(const std::u16string& projectGuid, std::vector<BinsTblStruct>& rows);

  bool InsertClip(ClipsTblStruct& row);
  bool UpdateClip(ClipsTblStruct& row);
  bool RetrieveClips(const std::u16string& binGuid, std::vector<ClipsTblStruct>& rows);
  // The clips of a bin in the order of RetrieveClips with only the columns a
  // listing of the bin shows, texts in UTF-8, and with each clip's XMP packet
  // when `withXMP` is set (one query for both).
  bool RetrieveBinListing(const std::u16string& binGuid, bool withXMP, std::vector<ClipListingRow>& rows);
  bool RetrieveClip(const std::u16string& clipGuid, ClipsTblStruct& row, xmpBlobsTblStruct& xmp);
  bool RemoveClip(const std::u16string& clipGuid);
  bool RemoveClipEntirely(const std::u16string& clipGuid);
  // Whether m_clips holds the clip's row (false also when it cannot be read).
  bool HasClip(const std::u16string& clipGuid);

  bool InsertXMP(xmpBlobsTblStruct& row);
  bool UpdateXMP(xmpBlobsTblStruct& row);
  bool RetrieveXMP(const std::u16string& clipGuid, xmpBlobsTblStruct& row);
  // The XMP records of the clips of a bin that have one, in no set order:
  // one query where a reader of a whole bin would make one per clip.
  bool RetrieveBinXMP(const std::u16string& binGuid, std::vector<xmpBlobsTblStruct>& rows);
  bool RemoveXMP(const std::u16string& clipGuid);

  bool InsertAudioHistory(AudioHistoriesTblStruct& row);
  bool UpdateAudioHistory(AudioHistoriesTblStruct& row);
  bool RetrieveAudioHistory(const std::u16string& clipGuid, AudioHistoriesTblStruct& row);
  bool RemoveAudioHistory(const std::u16string& clipGuid);
  // The stored bytes handed to `take` in the database's own buffer (valid
  // during the call only), checked as RetrieveAudioHistory and
  // RetrieveThumbnail check them: for a reader that copies them straight
  // where it keeps them. No row: true, and `take` is not called.
  using BlobReader = std::function<void(const unsigned char* bytes, int32_t size)>;
  bool ReadAudioHistory(const std::u16string& clipGuid, const BlobReader& take);
  bool ReadThumbnail(const std::u16string& clipGuid, const BlobReader& take);

  bool InsertThumbnail(ThumbnailsTblStruct& row);
  bool UpdateThumbnail(ThumbnailsTblStruct& row);
  bool RetrieveThumbnail(const std::u16string& clipGuid, ThumbnailsTblStruct& row);
  bool RemoveThumbnail(const std::u16string& clipGuid);

  bool InsertDefects(std::vector<DefectsTblStruct>& rows);
  bool UpdateDefects(std::vector<DefectsTblStruct>& rows);
  bool RetrieveDefects(const std::u16string& clipGuid, std::vector<DefectsTblStruct>& rows);
  bool RemoveDefects(const std::u16string& clipGuid);
  // The rows of every clip of a bin in one read: clip by clip in the order of
  // RetrieveClips, each clip's rows in the order of RetrieveDefects (and
  // RetrieveUserDefects).
  bool RetrieveBinDefects(const std::u16string& binGuid, std::vector<DefectsTblStruct>& rows);
  bool RetrieveBinUserDefects(const std::u16string& binGuid, std::vector<UserDefectsTblStruct>& rows);

  bool InsertUserDefects(std::vector<UserDefectsTblStruct>& rows);
  bool UpdateUserDefects(std::vector<UserDefectsTblStruct>& rows);
  bool RetrieveUserDefects(const std::u16string& clipGuid, std::vector<UserDefectsTblStruct>& rows);
  bool RemoveUserDefects(const std::u16string& clipGuid);

  bool InsertSubclips(std::vector<SubclipsTblStruct>& rows);
  bool UpdateSubclips(std::vector<SubclipsTblStruct>& rows);
  bool RemoveSubclips(const std::u16string& clipGuid);

  // Clips in the bins of the project; -1 when the count cannot be read.
  long GetTotalClipCount(const std::u16string& projectGuid);

 private:
  // Closes what an earlier open left and clears its errors.
  void PrepareOpen();
  bool CreateSchema();
  void StopCheckpoints();
  static int LogCommitted(void* self, sqlite3* connection, const char* name, int pages);
  bool CheckIntegrity();
  bool SetMapSize(long long bytes);
  void EndMappedRead();
  bool Record(int result);
  void RecordMessage(int result, const std::u16string& message);
  bool WriteOne(const char* sql, void (*bind)(Statement&, const void*), const void* row);
  bool DeleteClipRows(const char* table, const std::u16string& clipGuid);
  template <typename Row>
  bool InsertRows(const char* sql, void (*bind)(Statement&, const Row&), std::vector<Row>& rows);
  template <typename Row>
  bool ReadRows(const char* sql, const std::u16string& key, void (*read)(const Statement&, Row&),
                std::vector<Row>& rows);
  // Single-row read: 1 row read, 0 no row, -1 failure (recorded).
  template <typename Read>
  int ReadOne(const char* sql, const std::u16string& key, Read read);
  bool RetrieveBlob(const char* sql, const std::u16string& clipGuid, bool thumbnail, std::u16string& guid,
                    unsigned char*& bytes, int32_t& size);
  // One checked blob row to `take`; false (recorded) for a damaged one.
  bool ReadBlob(const char* sql, const std::u16string& clipGuid, bool thumbnail,
                const std::function<bool(const Statement&, const unsigned char*, int32_t)>& take);

  std::u16string projectErrorString;
  int32_t openCount = 0;
  bool indexesRebuilt = false;
  std::unique_ptr<StatementCache> statements;
  std::unique_ptr<Transaction> transaction;
  // The running transaction reads through a memory map (BeginMappedRead).
  bool mappedRead = false;
  std::unique_ptr<WalCheckpointer> checkpointer;
};

}  // namespace tagvault
