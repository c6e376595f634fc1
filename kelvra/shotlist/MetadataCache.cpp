/*
 * Keeps a full-text index of the clips' metadata in step with the clips and answers searches from
 * it. Open prepares the file and its columns; after that each change is counted in `pending_` and
 * queued, and the worker runs it through RunRequest. The first request of a burst pauses the word
 * index and opens a batch, and whoever brings `pending_` back to 0 closes both. Search pauses the
 * queue, asks the store and keeps the matching clip GUIDs, which the filter calls then look up
 * without touching the store.
 */
#include "shotlist/MetadataCache.h"

#include <algorithm>

#include "KWBFoundation/InterfaceRef.h"
#include "MetadataDB.h"
#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "model/ClipModelHost.h"
#include "model/Localize.h"
#include "shell/Dir.h"
#include "shotlist/MetadataCacheRequests.h"
#include "shotlist/MetadataSchemas.h"
#include "yulcore/Utf16.h"
#include "yulcore/utility/FileUtils.h"
#include "yulmetadata/MetadataPath.h"
#include "yultemporalxmp/XMPDocOpsTemporal.h"

namespace kelvra::ui {

namespace {

std::u16string WithSeparator(std::u16string path) {
  if (path.empty() || path.back() != u'/') path += u'/';
  return path;
}

struct Excluded {
  const char* ns;
  const char* name;
};
constexpr Excluded kExcluded[] = {
    {kEditorProjectNamespace, "Column.PropertyText.Label"},
    {"http://ns.adobe.com/xap/1.0/mm/", "InstanceID"},
    {"http://ns.adobe.com/xap/1.0/mm/", "DocumentID"},
    {"http://purl.org/dc/elements/1.1/", "identifier"},
    {"http://purl.org/dc/elements/1.1/", "relation"},
};

bool IsExcluded(const yulmetadata::Path& path) {
  return std::any_of(std::begin(kExcluded), std::end(kExcluded),
                     [&](const Excluded& e) { return path.namespace_ == e.ns && path.entry_name == e.name; });
}

// The indexed paths of the schema list, in column order.
std::vector<yulmetadata::Path> IndexedPaths(bool* truncated) {
  // BuildColumnKeys and RowValues both take their order from this list, so a value's position in a
  // row names its column. Filtering or sorting in only one of them would put values in the wrong
  // columns.
  std::vector<yulmetadata::Path> paths;
  for (const auto& schema : AllSchemasRange()) {
    if (!schema) continue;
    for (auto& path : yulmetadata::DescendantLeafPaths(*schema))
      if (!IsExcluded(path)) paths.push_back(std::move(path));
  }
  // One column is kept free for the comment markers that both callers append: of 2000 paths the
  // first 1993 stay, which makes 1994 columns.
  const bool cut = paths.size() > MetadataCache::kMaxColumns - 1;
  if (cut) paths.resize(MetadataCache::kMaxColumns - 1);
  if (truncated != nullptr) *truncated = cut;
  return paths;
}

std::u16string CommentMarkersText(SXMPMeta& xmp) {
  // Declared outside the try, so comments gathered before an exception are kept. The trailing
  // space after each comment keeps the words of neighbouring markers apart.
  std::string text;
  try {
    yultemporalxmp::XMPDocOpsTemporal document;
    document.OpenXMP(&xmp, "", 0);
    for (auto track = document.TrackListIteratorBegin(); track != document.TrackListIteratorEnd(); ++track) {
      if (track->GetTrackName() != CClipInfo::kAlertsTrack) continue;
      for (const auto& [start, marker] : track->Markers()) {
        std::string comment;
        if (marker.GetMarkerField(yultemporalxmp::XMPTemporalMetadataInfo::kMarkerField_Comment, &comment) &&
            !comment.empty())
          text += comment + " ";
      }
      break;
    }
  } catch (...) {
    // A packet whose temporal part does not read has no marker texts.
  }
  return yulcore::ToUTF16(text);
}

void ReportOnce(bool& said, const std::u16string& text) {
  if (said) return;
  said = true;
  CUserNotification::Get()->PostMessage(text, 10.0, CUserNotification::kCaution, 0, false);
}

}  // namespace

std::u16string MakeIndexColumnKey(const yulmetadata::Path& path) {
  return yulcore::ToUTF16(path.namespace_) + yulcore::ToUTF16(path.description);
}

void AddToClipSearchDBStatus(const CClipInfoPtr& clip, std::int32_t delta) {
  if (!clip) return;
  std::lock_guard<CClipInfo::ClipLock> hold(clip->XMPLock());
  clip->AddToSearchDBStatus(delta);
}

std::u16string MetadataCache::GetDisplaySettingsPath() {
  const std::u16string prefs = yulcore::filesupport::Dir::PrefDir().FullPath();
  App* app = App::Get();
  const std::string locale = app && !app->GetUILocale().empty() ? app->GetUILocale() : "en_US";
  std::u16string path =
      WithSeparator(WithSeparator(prefs) + u"MetadataDisplaySettings") + yulcore::ToUTF16(locale);
  if (!yulcore::utility::FileUtils::EnsureDirectoryExists(path)) path = prefs;
  return WithSeparator(path);
}

std::u16string MetadataCache::GetIndexFolder() {
  const std::u16string prefs = WithSeparator(yulcore::filesupport::Dir::PrefDir().FullPath());
  const std::u16string folder = prefs + u"Metadata Caches/";
  return yulcore::utility::FileUtils::EnsureDirectoryExists(folder) ? folder : prefs;
}

MetadataCache::MetadataCache(qd::ctrl::CallBackDelayer* delayer)
    : WorkQueueHelper(3, 0, "MetadataCacheThread", "KelvraApp"), delayer_(delayer) {}

MetadataCache::~MetadataCache() { Stop(false); }

void MetadataCache::Stop(bool finish) {
  // The worker is stopped first, then the delayed calls are discarded, since they hold `this`, and
  // the store goes last. Afterwards `db_` is null, so Queue does nothing, Search returns false,
  // and a second Stop, such as the destructor's, has no store to terminate.
  WorkQueueHelper::Stop(finish);
  if (delayer_ != nullptr) delayer_->DiscardPending(this);
  std::shared_ptr<tagvault::MetadataDB> db;
  {
    std::lock_guard<std::mutex> hold(searchLock_);
    db.swap(db_);
  }
  if (db) db->Terminate();
}

std::vector<std::u16string> MetadataCache::BuildColumnKeys(bool* truncated) {
  std::vector<std::u16string> keys;
  for (const auto& path : IndexedPaths(truncated)) keys.push_back(MakeIndexColumnKey(path));
  keys.emplace_back(kCommentMarkersColumn);
  return keys;
}

std::vector<std::u16string> MetadataCache::RowValues(const CClipInfoPtr& clip) {
  if (!clip || !clip->IsXMPInitialized()) return {};
  // The UI thread edits the clip's XMP meanwhile: read a copy.
  SXMPMeta copy;
  {
    std::lock_guard<CClipInfo::ClipLock> hold(clip->XMPLock());
    copy = clip->GetXMPMeta();
  }
  std::vector<std::u16string> values;
  for (const auto& path : IndexedPaths(nullptr)) {
    const auto value = yulmetadata::GetValue(copy, path);
    // A property the clip lacks still takes its place as an empty text; skipping it would shift
    // all later values one column to the left.
    values.push_back(value ? yulcore::ToUTF16(*value) : std::u16string());
  }
  values.push_back(CommentMarkersText(copy));
  return values;
}

bool MetadataCache::OpenFile(tagvault::MetadataDB& db, const std::vector<std::u16string>& keys) {
  if (!db.Initialize(filePath_)) return false;
  db.SetSynchronousMode(false);
  db.SetWriteAheadLog(true);
  // The names are compared at every open, not just their number: a schema
  // list of the same size with other paths must not fill the wrong columns.
  if (!db.UpdateTable(keys)) return false;
  std::set<std::u16string> uids;
  if (!db.GetAllRows(uids)) return false;
  // Replaced only once every step has succeeded, so a failed open leaves no GUIDs that would make
  // clips look indexed.
  indexed_ = std::move(uids);
  return true;
}

bool MetadataCache::Open(const std::u16string& projectName) {
  auto db = std::make_shared<tagvault::MetadataDB>();
  filePath_ = GetIndexFolder() + projectName + u".kvmdc";
  bool truncated = false;
  const std::vector<std::u16string> keys = BuildColumnKeys(&truncated);
  indexed_.clear();
  open_ = OpenFile(*db, keys);
  if (!open_) {
    // A damaged file would leave every search empty: start it again, once.
    db->Terminate();
    yulcore::utility::FileUtils::RemoveFile(filePath_);
    // SQLite keeps these files beside the database. Left behind, they would belong to the deleted
    // file and could disturb the new one.
    for (const char16_t* suffix : {u"-journal", u"-wal", u"-shm"})
      yulcore::utility::FileUtils::RemoveFile(filePath_ + suffix);
    indexed_.clear();
    open_ = OpenFile(*db, keys);
  }
  static bool saidTruncated = false;
  if (truncated)
    ReportOnce(saidTruncated,
               Localize("$$$/App/UserMessages/MetadataIndex/TooManyColumns=The metadata schemas hold more "
                        "properties than the search index can keep: only the first ones are searched."));
  {
    // The store is published even when opening failed: Queue still accepts requests then, while
    // Search fails on `open_`.
    std::lock_guard<std::mutex> hold(searchLock_);
    db_ = std::move(db);
  }
  // No request may be outstanding at this point: one that ended after the reset would take the
  // count to -1, and the test for 0 that ends a burst would miss.
  pending_ = 0;
  return open_;
}

void MetadataCache::Queue(RequestKind kind, const CClipInfoPtr& clip) {
  std::shared_ptr<tagvault::MetadataDB> db;
  {
    std::lock_guard<std::mutex> hold(searchLock_);
    db = db_;
  }
  if (!db) return;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> request;
  switch (kind) {
    case RequestKind::kInsert:
      request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new MetadataCacheInsertRequest(db, clip, this));
      break;
    case RequestKind::kUpdate:
      request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new MetadataCacheUpdateRequest(db, clip, this));
      break;
    case RequestKind::kDelete:
      request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new MetadataCacheDeleteRequest(db, clip, this));
      break;
  }
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue = GetWorkQueue();
  if (!request || !queue) throw KWB::NullInterfaceException();
  // Counted before it is queued, because the worker may finish the request before QueueRequest
  // returns. Counting afterwards could let End go from 0 to -1 and leave the burst open.
  ++pending_;
  if (queue->QueueRequest(request.Get()) != 0) {
    --pending_;
    throw KWB::NullInterfaceException();
  }
  if (kind == RequestKind::kInsert && clip) {
    // A clip added while a search is shown stays visible until the next
    // search decides about it.
    std::lock_guard<std::mutex> hold(searchLock_);
    results_.insert(clip->GetGUID());
  }
}

void MetadataCache::InsertClip(const CClipInfoPtr& clip) { Queue(RequestKind::kInsert, clip); }
void MetadataCache::UpdateClip(const CClipInfoPtr& clip) { Queue(RequestKind::kUpdate, clip); }
void MetadataCache::DeleteClip(const CClipInfoPtr& clip) { Queue(RequestKind::kDelete, clip); }

std::int32_t MetadataCache::QueueProjectClips(const std::vector<CClipInfoPtr>& clips,
                                              bool updatesSuppressed) {
  // The project's clips are one burst: counted as one more pending request
  // until all are queued, so a worker faster than this loop cannot end the
  // burst (and say indexing finished) half way through it.
  ++pending_;
  // The destructor gives the extra count back on every way out, also when InsertClip or UpdateClip
  // throws; otherwise `pending_` would stay above 0 and WaitUntilIdle would not return.
  struct Hold {
    MetadataCache* cache;
    ~Hold() { cache->ReleaseQueueHold(); }
  } hold{this};
  std::int32_t queued = 0;
  for (const CClipInfoPtr& clip : clips) {
    if (!clip) continue;
    // This asks the set that Open read from the file; inserts and deletes queued since then do not
    // change it.
    if (!IsIndexed(clip->GetGUID())) {
      AddToClipSearchDBStatus(clip, 1);
      InsertClip(clip);
      ++queued;
    } else if (clip->GetSearchDBStatus() > 0) {
      // Its last update never ran: the row is written again.
      {
        std::lock_guard<CClipInfo::ClipLock> hold(clip->XMPLock());
        // The leftover count is cleared before the new request adds its own: 3 becomes 0, then 1,
        // and End brings it back to 0. Without the reset it would end at 3 again and the clip
        // would be rewritten at each load.
        clip->SetSearchDBStatus(0);
      }
      if (updatesSuppressed) continue;
      AddToClipSearchDBStatus(clip, 1);
      UpdateClip(clip);
      ++queued;
    }
  }
  return queued;
}

// Takes back the extra count of QueueProjectClips and ends the burst if the worker is already
// through. With 3 clips the count rises to 4; if all three have run it stands at 1, and this call
// brings it to 0. If requests remain, the last of them ends the burst in End.
void MetadataCache::ReleaseQueueHold() {
  std::shared_ptr<tagvault::MetadataDB> db;
  {
    std::lock_guard<std::mutex> hold(searchLock_);
    db = db_;
  }
  // A request still running ends after this, or has ended the burst's rows.
  std::lock_guard<std::mutex> running(runLock_);
  bool last = false;
  {
    // The count drops under the lock that WaitUntilIdle holds while testing it, so the change
    // cannot fall between that test and the sleep, where the wake-up would be lost.
    std::lock_guard<std::mutex> hold(idleLock_);
    last = --pending_ == 0;
  }
  if (!last) return;
  if (db) {
    EndBurst(db);
  } else {
    busy_ = false;
    idle_.notify_all();
  }
}

bool MetadataCache::IsIndexed(const std::u16string& uid) const { return indexed_.count(uid) != 0; }

void MetadataCache::WaitUntilIdle() {
  {
    std::unique_lock<std::mutex> hold(idleLock_);
    idle_.wait(hold, [this] { return pending_.load() == 0; });
  }
  // The last request may still be rebuilding the word index.
  std::lock_guard<std::mutex> running(runLock_);
}

void MetadataCache::PauseIndexing() {
  if (db_) db_->PauseIndexing(false);
}

void MetadataCache::ResumeIndexing() {
  if (db_) db_->ResumeIndexing(false);
}

template <class Method>
void MetadataCache::Report(Method method) {
  if (delayer_ == nullptr || listeners_.Empty()) return;
  delayer_->Post(new qd::ctrl::CallBackDelayer::Delayer<MetadataCacheListener>(&listeners_, method), nullptr,
                 this);
}

// The exchange lets only the first request of a burst through; later ones find `busy_` already set
// and write into the open batch.
void MetadataCache::Begin(const std::shared_ptr<tagvault::MetadataDB>& db) {
  if (busy_.exchange(true)) return;
  // The word-suffix index is rebuilt once when the burst ends; the rows go
  // in batches of transactions.
  db->PauseIndexing(false);
  db->BeginBatch();
  batched_ = 0;
  Report(&MetadataCacheListener::IndexingStarted);
}

void MetadataCache::End(const std::shared_ptr<tagvault::MetadataDB>& db, const CClipInfoPtr& clip,
                        RequestKind kind) {
  if (GetClipModelHost().HasApplication()) {
    AddToClipSearchDBStatus(clip, -1);
    if (kind == RequestKind::kDelete && delayer_ != nullptr && onDeleted_) {
      // The search runs on the UI thread, against the UI's own settings.
      delayer_->PostFunction(
          [this] {
            // Tested again because the handler may have been cleared between posting and running.
            if (onDeleted_) onDeleted_();
          },
          nullptr, this);
    }
  }
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    last = --pending_ == 0;
  }
  if (last) EndBurst(db);
}

// The batch is closed before the word index resumes, so the rebuild sees all rows of the burst.
// Both callers hold `runLock_`, which keeps the next request's Begin out until the rebuild call
// returns. `busy_` is still false when a hold ends without any request having run; then only the
// waiters are woken.
void MetadataCache::EndBurst(const std::shared_ptr<tagvault::MetadataDB>& db) {
  if (busy_) {
    db->EndBatch();
    Report(&MetadataCacheListener::IndexingFinished);
    busy_ = false;
    db->ResumeIndexing(false);
  }
  idle_.notify_all();
}

// Covers a schema list that has grown or shrunk since Open: the row then has another number of
// values than the table has columns. Only the number is compared here, not the names.
void MetadataCache::EnsureColumns(tagvault::MetadataDB& db, std::size_t count) {
  if (static_cast<std::size_t>(db.GetNumberOfColumns()) == count) return;
  db.UpdateTable(BuildColumnKeys());
}

// `clip` must not be null, as its GUID is read for every kind. The lock is held to the end because
// End may call EndBurst, which relies on it.
void MetadataCache::RunRequest(RequestKind kind, const std::shared_ptr<tagvault::MetadataDB>& db,
                               const CClipInfoPtr& clip) {
  std::lock_guard<std::mutex> running(runLock_);
  Begin(db);
  const std::u16string uid = clip->GetGUID();
  if (kind == RequestKind::kDelete) {
    db->DeleteRow(uid);
  } else {
    const std::vector<std::u16string> values = RowValues(clip);
    // A clip without XMP gives no values, and the store refuses the row.
    if (!values.empty()) EnsureColumns(*db, values.size());
    // An update is a delete followed by an insert, so the old row is gone even if the insert then
    // fails.
    if (kind == RequestKind::kUpdate) db->DeleteRow(uid);
    db->InsertRow(uid, values);
  }
  // A failed write is not retried: the row stays stale until the clip
  // changes again.
  if (++batched_ == kBatchRows) {
    // What a crash can lose of a long burst stays small.
    db->EndBatch();
    // Deletes count as well as inserts. In a burst of 600 requests the batch is renewed after 250
    // and 500, and EndBurst closes the last 100.
    db->BeginBatch();
    batched_ = 0;
  }
  End(db, clip, kind);
}

void MetadataCache::MatchAllColumns() {
  std::lock_guard<std::mutex> hold(searchLock_);
  allColumns_ = true;
  columns_.clear();
}

// The choice is only stored here and reaches the store with the next Search; the present results
// stay as they are.
void MetadataCache::MatchColumns(const std::vector<std::u16string>& keys) {
  std::lock_guard<std::mutex> hold(searchLock_);
  allColumns_ = false;
  columns_ = keys;
}

bool MetadataCache::Search(const std::u16string& text) {
  std::lock_guard<std::mutex> hold(searchLock_);
  if (!db_) return false;
  KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue = GetWorkQueue();
  if (!queue) throw KWB::NullInterfaceException();
  // No further request starts; the running one is waited for.
  queue->Pause();
  std::vector<std::u16string> uids;
  bool ok = false;
  {
    std::lock_guard<std::mutex> running(runLock_);
    if (allColumns_)
      db_->MatchAllColumns();
    else
      db_->MatchColumns(columns_);
    ++searchesRun_;
    ok = open_ && db_->MatchString(text, uids);
  }
  queue->Resume();
  results_.clear();
  if (ok) results_.insert(uids.begin(), uids.end());
  searchText_ = text;
  return ok;
}

void MetadataCache::ClearSearch() {
  std::lock_guard<std::mutex> hold(searchLock_);
  results_.clear();
  searchText_.clear();
}

bool MetadataCache::ApplySearch(const std::u16string& text, const std::vector<std::u16string>& columns,
                                bool force) {
  if (columns.empty())
    MatchAllColumns();
  else
    MatchColumns(columns);
  const std::u16string old = GetSearchText();
  if (text.empty()) {
    if (!old.empty()) ClearSearch();
    return true;
  }
  // Changed columns alone do not start a search: the same text with other columns keeps the old
  // results unless `force` is set.
  if (!old.empty() && text == old && !force) return true;
  return Search(text);
}

bool MetadataCache::Passes(const std::u16string& text, const std::u16string& uid) const {
  // An empty text has to pass every clip here, because clearing a search empties `results_` and
  // the lookup alone would then hide them all.
  return text.empty() || IsInSearchResults(uid);
}

std::u16string MetadataCache::GetSearchText() const {
  std::lock_guard<std::mutex> hold(searchLock_);
  return searchText_;
}

bool MetadataCache::IsInSearchResults(const std::u16string& uid) const {
  std::lock_guard<std::mutex> hold(searchLock_);
  return results_.count(uid) != 0;
}

}  // namespace kelvra::ui
