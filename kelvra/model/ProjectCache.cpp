#include "model/ProjectCache.h"

#include <cstdio>

#include "model/CClipBin.h"
#include "model/ClipModelHost.h"
#include "model/Localize.h"
#include "model/ProjectCacheDeleteClipRequest.h"
#include "model/ProjectCacheEnumBinsRequest.h"
#include "model/ProjectCacheEnumClipsRequest.h"
#include "model/ProjectCacheInsertBinRequest.h"
#include "model/ProjectCacheInsertClipRequest.h"
#include "model/ProjectCacheSaveClipMetadataRequest.h"
#include "model/ProjectCacheUpdateClipRequest.h"
#include "model/StringUtility.h"

namespace kelvra::ui {

namespace {

// The process-wide cache (UI thread only).
ProjectCache* g_instance = nullptr;

}  // namespace

ProjectCache::ProjectListener::~ProjectListener() = default;

void ProjectCache::Create(qd::ctrl::CallBackDelayer* delayer) { g_instance = new ProjectCache(delayer); }

ProjectCache* ProjectCache::Get() { return g_instance; }

void ProjectCache::Destroy() {
  if (g_instance == nullptr) return;
  g_instance->Terminate(true);
  delete g_instance;
  g_instance = nullptr;
}

ProjectCache::ProjectCache(qd::ctrl::CallBackDelayer* delayer)
    : WorkQueueHelper(3, 0, "ProjectCacheThread", "KelvraApp"),
      database_(std::make_shared<tagvault::KelProjectDB>()),
      delayer_(delayer) {}

ProjectCache::~ProjectCache() {
  // The requests point at this cache: the worker ends before its members go.
  if (GetWorkQueue()) Terminate(true);
  if (g_instance == this) g_instance = nullptr;
}

std::int32_t ProjectCache::OpenDatabase(const std::u16string& path) {
  if (!database_) return kFail;
  const bool opened = database_->Initialize(path);
  // In place of unsynchronised writing (which a power cut on set could turn
  // into a corrupt project): a write-ahead log with synchronous NORMAL. A
  // file system without one keeps the rollback journal, synchronous FULL.
  if (opened) database_->SetWriteAheadLogging(true);
  return opened ? 0 : kFail;
}

bool ProjectCache::IsDatabaseFile(const std::u16string& path) {
  return tagvault::KelProjectDB::IsDatabaseFile(path);
}

bool ProjectCache::InsertProject(tagvault::ProjectTblStruct& row) {
  return database_ && database_->InsertProject(row);
}

bool ProjectCache::RetrieveProject(tagvault::ProjectTblStruct& row) {
  return database_ && database_->RetrieveProject(row);
}

void ProjectCache::Queue(KWB::IThreadedQueueRequest* created) {
  // The creation reference; the queue adds its own for as long as it holds
  // the request, so this one is dropped on the way out (also when there is
  // no queue to take it).
  const KWB::InterfaceRef<KWB::IThreadedQueueRequest> request(created);
  const KWB::InterfaceRef<KWB::ThreadedWorkQueue> queue = GetWorkQueue();
  if (!queue) throw KWB::NullInterfaceException();
  queue->QueueRequest(request.Get());
}

void ProjectCache::InsertClip(const CClipInfoPtr& clip, bool absolutePath) {
  if (!database_) return;
  Queue(new ProjectCacheInsertClipRequest(database_, this, &PostClipInserted, clip, absolutePath));
}

void ProjectCache::UpdateClip(const CClipInfoPtr& clip) {
  if (!database_) return;
  Queue(new ProjectCacheUpdateClipRequest(database_, this, &MarkClipStored, clip));
}

void ProjectCache::DeleteClip(const CClipInfoPtr& clip) {
  if (!database_) return;
  Queue(new ProjectCacheDeleteClipRequest(
      database_, this, [](ProjectCache*, const CClipInfoPtr&) {}, clip));
}

void ProjectCache::SaveClipMetadata(const CClipInfoPtr& clip) {
  if (!database_) return;
  GetClipModelHost().BeginMetadataSave();
  // The write-back needs no database: the request holds none.
  Queue(new ProjectCacheSaveClipMetadataRequest(nullptr, this, &PostClipMetadataSaved, clip));
}

void ProjectCache::InsertBin(CClipBin* bin) {
  if (!database_) return;
  Queue(new ProjectCacheInsertBinRequest(
      database_, this, [](ProjectCache*, CClipBin*) {}, bin));
}

void ProjectCache::EnumBins(const std::u16string& projectGuid) {
  if (!database_) return;
  Queue(new ProjectCacheEnumBinsRequest(database_, this, &PostBinsEnumerated, projectGuid));
}

void ProjectCache::EnumClips(CClipBin* bin) {
  if (!database_) return;
  Queue(new ProjectCacheEnumClipsRequest(database_, this, &PostClipsEnumerated, bin));
}

void ProjectCache::SaveClip(const CClipInfoPtr& clip) {
  if (!clip) return;
  if (clip->NeedsSave()) {
    // The metadata goes into the media first, so that the row then records
    // the media file's new modification time.
    SaveClipMetadata(clip);
    UpdateClip(clip);
  } else if (clip->NeedsMetadataSave()) {
    UpdateClip(clip);
  }
}

void ProjectCache::Terminate(bool finish) {
  WorkQueueHelper::Stop(finish);
  delayer_ = nullptr;
  if (database_) {
    // Closed, the file is an ordinary rollback-journal database again.
    database_->SetWriteAheadLogging(false);
    database_->Terminate();
    database_.reset();
  }
  std::printf("ProjectCache: Terminates\n");
  std::fflush(stdout);
}

template <class Method, class... Args>
void ProjectCache::Post(Method method, Args&&... args) {
  if (delayer_ == nullptr) return;
  // Without listeners the result is dropped, not kept for a later one.
  delayer_->Enqueue(listeners_, method, std::forward<Args>(args)...);
}

void ProjectCache::PostClipInserted(ProjectCache* cache, const CClipInfoPtr& clip) {
  if (cache != nullptr) cache->Post(&ProjectListener::ClipInserted, clip);
}

void ProjectCache::MarkClipStored(ProjectCache*, const CClipInfoPtr& clip, bool stored) {
  // Only a write that landed counts; a clip changed during it stays unstored.
  clip->FinishMetadataStore(stored ? 1 : 0);
}

void ProjectCache::PostClipMetadataSaved(ProjectCache* cache, const CClipInfoPtr& clip) {
  if (cache != nullptr) cache->Post(&ProjectListener::ClipMetadataSaved, clip);
}

void ProjectCache::PostBinsEnumerated(ProjectCache* cache, const std::vector<tagvault::BinsTblStruct>& bins) {
  if (cache != nullptr) cache->Post(&ProjectListener::BinsEnumerated, bins);
}

void ProjectCache::PostClipsEnumerated(ProjectCache* cache, const std::vector<CClipInfoPtr>& clips,
                                       CClipBin* bin) {
  if (cache != nullptr) cache->Post(&ProjectListener::ClipsEnumerated, clips, bin);
}

void ProjectCache::ReportFailure(ProjectCache* cache, const char* key, const std::u16string& what,
                                 tagvault::KelProjectDB& database) {
  if (cache != nullptr) ++cache->failures_;
  std::u16string message;
  database.GetDBErrorString(message);
  GetClipModelHost().ReportProjectStoreFailure(utility::FillParameters(Localize(key), {what, message}));
}

}  // namespace kelvra::ui
