#pragma once
// The project's searchable metadata index: one row per clip of the open
// project, one column per leaf property of every known schema plus the
// clips' comment-marker texts, in "<preferences>/Metadata Caches/
// <project>.kvmdc" (a tagvault::MetadataDB). Projects of one name share the
// file; rows are keyed by clip GUID.
//
// Threads: the UI thread opens the index, queues requests, chooses columns
// and searches; "MetadataCacheThread" runs the requests one at a time. The
// worker reads a copy of each clip's XMP taken under the clip's lock, never
// the live object. Listener calls and the search after a delete reach the UI
// thread through the application's delayed-call queue, tagged with this
// object so that closing the project discards only them.
//
// Locks, outer first: `searchLock_` (search state, UI thread and the
// insert's result update), `runLock_` (held by a request while it runs, so a
// search waits for the running request only), then the store's own lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/skeleton/WorkQueueHelper.h"
#include "model/CClipInfo.h"
#include "xmp/XMP.h"

namespace tagvault {
class MetadataDB;
}

namespace yulmetadata {
struct Path;
}

namespace kelvra::ui {

// A column's key: the path's namespace followed by its description.
std::u16string MakeIndexColumnKey(const yulmetadata::Path& path);

// The namespace of the editing application's project values, which are
// never indexed.
inline constexpr const char* kEditorProjectNamespace = "http://ns.kelvra.org/xmp/1.0/editorproject/";

class MetadataCache : public trovan::skeleton::WorkQueueHelper {
 public:
  class MetadataCacheListener {
   public:
    virtual ~MetadataCacheListener() = default;
    virtual void IndexingStarted() = 0;
    virtual void IndexingFinished() = 0;
  };

  // The last column, which holds the comment markers' texts.
  static constexpr char16_t kCommentMarkersColumn[] = u"Comment Markers";
  // The store's full-text table keeps a few hidden columns beside ours;
  // SQLite refuses more than this many of our own.
  static constexpr std::size_t kMaxColumns = 1994;

  // "<preferences>/MetadataDisplaySettings/<UI locale>/", made when missing;
  // the preferences folder itself (with a separator) when it cannot be made.
  static std::u16string GetDisplaySettingsPath();
  // "<preferences>/Metadata Caches/" (the preferences folder when it cannot
  // be made), with a trailing separator.
  static std::u16string GetIndexFolder();

  explicit MetadataCache(qd::ctrl::CallBackDelayer* delayer);
  ~MetadataCache() override;

  // Stops the worker (without `finish` queued requests return undone),
  // closes the file and lets the store go.
  void Stop(bool finish) override;

  // Opens or creates the project's index file and brings its columns in line
  // with the schema list. A file that cannot be opened is deleted and made
  // again once; false when even that fails (searches then fail).
  bool Open(const std::u16string& projectName);
  bool IsOpen() const { return open_; }
  const std::u16string& GetFilePath() const { return filePath_; }

  // Queue one request each; nothing without a store. Throws
  // KWB::NullInterfaceException once the worker has stopped.
  void InsertClip(const CClipInfoPtr& clip);
  void UpdateClip(const CClipInfoPtr& clip);
  void DeleteClip(const CClipInfoPtr& clip);

  // The load pass: queues an insert for each clip the file does not hold and
  // an update for each whose count of unfinished requests is above 0 (unless
  // updates are suppressed); the number queued.
  std::int32_t QueueProjectClips(const std::vector<CClipInfoPtr>& clips, bool updatesSuppressed);
  bool IsIndexed(const std::u16string& uid) const;
  void PauseIndexing();
  void ResumeIndexing();
  bool IsBusy() const { return busy_.load(); }
  // Returns once every queued request has run (UI thread; the worker must be
  // running and not paused).
  void WaitUntilIdle();
  std::int32_t GetPending() const { return pending_.load(); }

  void AddListener(MetadataCacheListener* listener) { listeners_.AddListener(listener); }
  void RemoveListener(MetadataCacheListener* listener) { listeners_.RemoveListener(listener); }
  // Run on the UI thread (delayed) after a delete request has finished.
  void SetDeleteHandler(std::function<void()> handler) { onDeleted_ = std::move(handler); }

  // The columns later searches look in; neither waits for anything.
  void MatchAllColumns();
  void MatchColumns(const std::vector<std::u16string>& keys);
  // Replaces the results with the clips holding every word of `text`; waits
  // for the running request only. False when the store failed (the results
  // are then empty). Throws KWB::NullInterfaceException once stopped.
  bool Search(const std::u16string& text);
  void ClearSearch();
  // The application's search with its settings: the columns are chosen every
  // time; `text` is searched when it is new, differs from the last search or
  // `force` is set; an empty text clears the results without a search. False
  // when a search failed.
  bool ApplySearch(const std::u16string& text, const std::vector<std::u16string>& columns, bool force);
  // Whether a clip passes while `text` is the search text.
  bool Passes(const std::u16string& text, const std::u16string& uid) const;
  // Searches that reached the store.
  std::int32_t SearchesRun() const { return searchesRun_.load(); }
  std::u16string GetSearchText() const;
  bool IsInSearchResults(const std::u16string& uid) const;

  // The column keys of the schema list; `truncated` tells whether the list
  // was cut to kMaxColumns.
  static std::vector<std::u16string> BuildColumnKeys(bool* truncated = nullptr);
  // A clip's row: one text per column key, from a copy of its XMP; empty
  // for a clip without XMP.
  static std::vector<std::u16string> RowValues(const CClipInfoPtr& clip);

  // The request side (worker thread).
  enum class RequestKind { kInsert, kUpdate, kDelete };
  void RunRequest(RequestKind kind, const std::shared_ptr<tagvault::MetadataDB>& db,
                  const CClipInfoPtr& clip);

 private:
  void Queue(RequestKind kind, const CClipInfoPtr& clip);
  void Begin(const std::shared_ptr<tagvault::MetadataDB>& db);
  void End(const std::shared_ptr<tagvault::MetadataDB>& db, const CClipInfoPtr& clip, RequestKind kind);
  // The burst's last request has run (under `runLock_`).
  void EndBurst(const std::shared_ptr<tagvault::MetadataDB>& db);
  void ReleaseQueueHold();
  void EnsureColumns(tagvault::MetadataDB& db, std::size_t count);
  template <class Method>
  void Report(Method method);
  bool OpenFile(tagvault::MetadataDB& db, const std::vector<std::u16string>& keys);

  qd::ctrl::ListenerList<MetadataCacheListener> listeners_;
  std::shared_ptr<tagvault::MetadataDB> db_;
  mutable std::mutex searchLock_;
  std::set<std::u16string> results_;
  std::u16string searchText_;
  bool allColumns_ = true;
  std::vector<std::u16string> columns_;
  std::mutex runLock_;
  std::set<std::u16string> indexed_;
  std::atomic<bool> busy_{false};
  std::atomic<std::int32_t> pending_{0};
  std::atomic<std::int32_t> searchesRun_{0};
  // Rows written in the open batch (worker thread).
  static constexpr std::int32_t kBatchRows = 250;
  std::int32_t batched_ = 0;
  std::mutex idleLock_;
  std::condition_variable idle_;
  qd::ctrl::CallBackDelayer* delayer_;
  std::function<void()> onDeleted_;
  std::u16string filePath_;
  bool open_ = false;
};

// Changes a clip's count of queued index requests atomically with respect to
// the other thread that changes it.
void AddToClipSearchDBStatus(const CClipInfoPtr& clip, std::int32_t delta);

}  // namespace kelvra::ui
