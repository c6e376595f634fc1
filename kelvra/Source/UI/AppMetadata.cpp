// The application's metadata index and search: opening the index at the end
// of a project load, queueing clip changes, and filtering the Project panel.

#include "Source/UI/AppMetadata.h"

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/ClipListPanelAccess.h"
#include "model/CClipBin.h"
#include "model/Localize.h"

namespace kelvra::ui {

// Called by the cache, where OpenMetadataCache registers this object as listener. The filter stays
// off until IndexingFinished.
void AppMetadataIndex::IndexingStarted() {
  if (ClipListPanelAccess* panel = app_.GetClipListPanel()) panel->DisableSearchFilter();
}

void AppMetadataIndex::IndexingFinished() {
  if (ClipListPanelAccess* panel = app_.GetClipListPanel()) panel->EnableSearchFilter();
}

namespace {

// Made on first use, so that columns and suspensions can be set before a cache exists. They also
// outlast it: closing resets only the cache.
AppMetadataIndex& IndexOf(App& app, std::shared_ptr<AppMetadataIndex>& index) {
  if (!index) index = std::make_shared<AppMetadataIndex>(app);
  return *index;
}

}  // namespace

// Null before opening and after closing. A non-null result also proves metadataIndex_ is set,
// which the callers below rely on.
MetadataCache* App::GetMetadataCache() const {
  return metadataIndex_ ? metadataIndex_->cache.get() : nullptr;
}

void App::OpenMetadataCache() {
  AppMetadataIndex& index = IndexOf(*this, metadataIndex_);
  // Listener and delete handler are attached only to a new cache, so opening again does not
  // register them twice.
  if (!index.cache) {
    index.cache = std::make_unique<MetadataCache>(this);
    index.cache->AddListener(&index);
    index.cache->SetDeleteHandler([this] { SearchMetadata(false); });
  }
  MetadataCache& cache = *index.cache;
  cache.Open(GetProjectBaseName());
  std::vector<CClipInfoPtr> clips;
  for (std::size_t b = 0; b < GetBinCount(); ++b)
    if (CClipBin* bin = GetBinAt(b))
      for (std::int32_t i = 0; i < bin->GetClipCount(); ++i) clips.push_back(bin->GetClipAt(i));
  // One rebuild of the word index for the load and the burst it starts.
  cache.PauseIndexing();
  cache.QueueProjectClips(clips, index.updateSuppression > 0);
  cache.ResumeIndexing();
}

// True when a project closes, false at shut-down.
void App::CloseMetadataCache(bool projectClose) {
  // The clip-changed notices of the closing project go; the recorder's
  // reports and the other delayed calls stay.
  if (projectClose) DiscardPending(&clipListeners_);
  if (!metadataIndex_ || !metadataIndex_->cache) return;
  // Removed before Stop, so no IndexingFinished is to be expected from here on; that is why a
  // project close turns the filter back on itself below.
  metadataIndex_->cache->RemoveListener(metadataIndex_.get());
  // Stopping drops the index's own delayed calls and no others.
  metadataIndex_->cache->Stop(false);
  metadataIndex_->cache.reset();
  if (projectClose)
    if (ClipListPanelAccess* panel = GetClipListPanel()) panel->EnableSearchFilter();
}

void App::AddClipToMetadataCache(const CClipInfoPtr& clip) {
  MetadataCache* cache = GetMetadataCache();
  if (cache == nullptr || !clip) return;
  AddToClipSearchDBStatus(clip, 1);
  cache->InsertClip(clip);
}

void App::RemoveClipFromMetadataCache(const CClipInfoPtr& clip) {
  MetadataCache* cache = GetMetadataCache();
  if (cache == nullptr || !clip) return;
  AddToClipSearchDBStatus(clip, 1);
  cache->DeleteClip(clip);
}

// Only updates are held back by the suppression count; insertions and deletions still go through.
void App::UpdateClipInMetadataCache(const CClipInfoPtr& clip) {
  MetadataCache* cache = GetMetadataCache();
  if (cache == nullptr || !clip || metadataIndex_->updateSuppression > 0) return;
  AddToClipSearchDBStatus(clip, 1);
  cache->UpdateClip(clip);
}

// A count, not a flag, so suspensions nest: two calls with true need two with false (0, 1, 2, 1,
// 0) before updates pass again.
void App::SuspendMetadataCache(bool suspend) {
  AppMetadataIndex& index = IndexOf(*this, metadataIndex_);
  index.updateSuppression += suspend ? 1 : -1;
}

// Must be paired in the same way. Resuming does not run a search by itself.
void App::SuspendSearch(bool suspend) {
  AppMetadataIndex& index = IndexOf(*this, metadataIndex_);
  index.searchSuspension += suspend ? 1 : -1;
}

void App::SetSearchColumns(std::vector<std::u16string> keys) {
  IndexOf(*this, metadataIndex_).searchColumns = std::move(keys);
}

std::vector<std::u16string> App::GetSearchColumns() const {
  return metadataIndex_ ? metadataIndex_->searchColumns : std::vector<std::u16string>{};
}

void App::SearchMetadata(bool force) {
  MetadataCache* cache = GetMetadataCache();
  // The null test comes first because it also guards metadataIndex_.
  if (cache == nullptr || metadataIndex_->searchSuspension != 0) return;
  if (!cache->ApplySearch(SearchText.Get(), metadataIndex_->searchColumns, force))
    CUserNotification::Get()->PostMessage(
        Localize(
            "$$$/App/UserMessages/MetadataIndex/SearchFailed=The metadata search failed: the search index "
            "cannot be read."),
        10.0, CUserNotification::kError, 0, false);
}

// The search has to precede the refill, which should see the new result.
void App::ApplySearchFilter() {
  SearchMetadata(true);
  PopulateProjectPanel(false);
}

// Without a cache or a clip the answer is true, so a missing index hides nothing.
bool App::ClipPassesSearch(const CClipInfoPtr& clip) {
  MetadataCache* cache = GetMetadataCache();
  if (cache == nullptr || !clip) return true;
  return cache->Passes(SearchText.Get(), clip->GetGUID());
}

}  // namespace kelvra::ui
