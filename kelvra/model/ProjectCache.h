#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KelProjectDB.h"
#include "com/Result.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/skeleton/WorkQueueHelper.h"
#include "model/CClipInfo.h"

namespace kelvra::ui {

class CClipBin;

// The open project's database, reached only through this cache: every clip
// row is written and read on the cache's own worker thread
// "ProjectCacheThread", one request at a time in the order queued, so that
// recording and the user interface never wait for the disk. Results come back
// to the UI thread as delayed calls of ProjectListener on the delayer given
// to the constructor, run at the application's next idle pass.
//
// An insert or an update of a clip is one transaction: the clip lands whole
// (row, XMP, audio history, alerts, comment markers, thumbnail) or not at
// all, and a failure is reported once on the status line. The database is
// opened with a write-ahead log and synchronous NORMAL, so a crash or a power
// cut loses at most the last transactions, never the file.
//
// Every public operation runs on the UI thread.
class ProjectCache : public trovan::skeleton::WorkQueueHelper {
 public:
  static constexpr std::int32_t kFail = com::E_FAIL;

  // Receives the results, on the UI thread. The application implements it.
  class ProjectListener {
   public:
    virtual ~ProjectListener();
    virtual void BinsEnumerated(std::vector<tagvault::BinsTblStruct> bins) = 0;
    virtual void ClipInserted(CClipInfoPtr clip) = 0;
    virtual void ClipsEnumerated(std::vector<CClipInfoPtr> clips, CClipBin* bin) = 0;
    virtual void ClipMetadataSaved(CClipInfoPtr clip) = 0;
  };

  using Database = std::shared_ptr<tagvault::KelProjectDB>;

  // The process-wide cache: Create makes it for `delayer` (an instance there
  // already is not destroyed: callers destroy it first), Get reads it,
  // Destroy terminates it with finish true and deletes it.
  static void Create(qd::ctrl::CallBackDelayer* delayer);
  static ProjectCache* Get();
  static void Destroy();

  // A cache of its own (a subproject's), with a new unopened database.
  explicit ProjectCache(qd::ctrl::CallBackDelayer* delayer);
  ~ProjectCache() override;

  // Listeners hear results newest first; a listener added twice hears twice.
  void AddListener(ProjectListener* listener) { listeners_.AddListener(listener); }
  void RemoveListener(ProjectListener* listener) { listeners_.RemoveListener(listener); }

  // Opens or creates the project database at `path`, with the write-ahead
  // log; 0, or 0x80004005 when it cannot be opened or created.
  std::int32_t OpenDatabase(const std::u16string& path);
  // The file begins with the SQLite header (or cannot be read).
  bool IsDatabaseFile(const std::u16string& path);

  // The project row, written or read at once on the calling thread: only
  // while no request of this cache is pending.
  bool InsertProject(tagvault::ProjectTblStruct& row);
  bool RetrieveProject(tagvault::ProjectTblStruct& row);

  // Queued requests. A clip's cached row must have been refreshed
  // (FillClipsTblStruct) before InsertClip; the update refreshes it itself.
  // A bin must outlive its request.
  // With `absolutePath` the stored row keeps the clip's media path absolute
  // (RelativePath 0) while the clip itself stays as it is.
  void InsertClip(const CClipInfoPtr& clip, bool absolutePath = false);
  void UpdateClip(const CClipInfoPtr& clip);
  void DeleteClip(const CClipInfoPtr& clip);
  void SaveClipMetadata(const CClipInfoPtr& clip);
  void InsertBin(CClipBin* bin);
  void EnumBins(const std::u16string& projectGuid);
  void EnumClips(CClipBin* bin);

  // A clip that needs saving gets its metadata written into its media, then
  // its rows updated; one whose rows only are behind gets the update; else
  // nothing.
  void SaveClip(const CClipInfoPtr& clip);

  // Stops the worker (with `finish` false the requests still queued write
  // nothing and post nothing), forgets the delayer and closes the database.
  virtual void Terminate(bool finish);
  void Stop(bool finish) override { Terminate(finish); }

  // The database object (shared with the queued requests).
  const Database& GetDatabase() const { return database_; }

  // --- completions the requests are created with (worker thread)
  static void PostClipInserted(ProjectCache* cache, const CClipInfoPtr& clip);
  static void MarkClipStored(ProjectCache* cache, const CClipInfoPtr& clip, bool stored);
  static void PostClipMetadataSaved(ProjectCache* cache, const CClipInfoPtr& clip);
  static void PostBinsEnumerated(ProjectCache* cache, const std::vector<tagvault::BinsTblStruct>& bins);
  static void PostClipsEnumerated(ProjectCache* cache, const std::vector<CClipInfoPtr>& clips, CClipBin* bin);
  // Reports a failed write or read of the project file once, on the status
  // line: `key` a localisation key whose "^1" is `what` and "^2" the
  // database's message.
  // Each failure counts in `cache`'s failed writes.
  static void ReportFailure(ProjectCache* cache, const char* key, const std::u16string& what,
                            tagvault::KelProjectDB& database);

  // How many requests failed to write or read the project file so far (a
  // subproject counts as written only when none did).
  std::int32_t GetFailureCount() const { return failures_.load(); }

 private:
  // Hands a new request to the work queue; NullInterfaceException when the
  // cache has none (after Terminate).
  void Queue(KWB::IThreadedQueueRequest* created);
  template <class Method, class... Args>
  void Post(Method method, Args&&... args);

  qd::ctrl::ListenerList<ProjectListener> listeners_;
  Database database_;
  qd::ctrl::CallBackDelayer* delayer_;
  std::atomic<std::int32_t> failures_{0};
};

}  // namespace kelvra::ui
