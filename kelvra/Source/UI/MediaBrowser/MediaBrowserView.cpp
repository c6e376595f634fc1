/*
 * Builds the tree and list panes and carries events between them. A folder selected in the tree
 * comes in through HandleMessage, goes to the list and then out to the directory callbacks. A
 * provider chosen in the list travels the other way, by a direct callback, and makes the tree
 * refresh. The saved state is a single split fraction inside a nested property list.
 */
#include "Source/UI/MediaBrowser/MediaBrowserView.h"

#include <cmath>

#include "Source/UI/MediaBrowser/MediaBrowserMessages.h"

namespace MediaBrowser {

namespace {
constexpr const char* kPropsKey = "MBV_Props";
constexpr const char* kSplitKey = "MBV_SplitterPercentage";
}  // namespace

// Both panes receive the address of the one provider list and must exist before SetPanes.
// Listening starts last, so HandleMessage isn't called for anything the panes send while they are
// being built.
MediaBrowserView::MediaBrowserView() {
  splitter_ = new yului::controls::UI_SplitterView(1, 0.5, 6.0f);
  splitter_->UI_SetLocalRectF(UI_GetLocalRectF());
  splitter_->UI_Show(true);
  ChildPushBack(splitter_);

  tree_ = new MediaBrowserDirectoryView(&providerList_);
  tree_->Initialize();
  tree_->UI_Show(true);

  list_ = new MediaBrowserListView(&providerList_);
  list_->Build();
  list_->SetProviderChosenCallback([this](const std::string& id) { HandleProviderChosen(id); });
  list_->UI_Show(true);

  splitter_->SetPanes(tree_, list_);
  UI_Show(true);

  KWB::StationUtils::AddListener(tree_->GetStation(), this);
  KWB::StationUtils::AddListener(list_->GetStation(), this);
}

// Runs while tree_ and list_ still hold their views, whose stations are needed to unregister;
// members are released only after this body.
MediaBrowserView::~MediaBrowserView() {
  KWB::StationUtils::RemoveListener(list_->GetStation(), this);
  KWB::StationUtils::RemoveListener(tree_->GetStation(), this);
}

void MediaBrowserView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  splitter_->UI_SetLocalRectF(localRect);
}

// The station name is ignored: the message ID alone picks the branch and is what makes each
// static_cast valid. Other IDs fall through without effect.
void MediaBrowserView::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  const KWB::MessageID id = message.GetMessageID();
  if (id == MediaBrowserDirectoryViewSelectionChanged::ID()) {
    const auto& changed = static_cast<const MediaBrowserDirectoryViewSelectionChanged&>(message);
    // The list is told first, so a callback that looks at it finds the new path already passed on.
    list_->ShowPath(changed.path, changed.selected, false);
    NotifyDirectorySelected(changed.path, changed.selected);
  } else if (id == MediaBrowserDirectoryDoubleClicked::ID()) {
    tree_->SelectPath(static_cast<const MediaBrowserDirectoryDoubleClicked&>(message).path);
  } else if (id == MediaBrowserItemDoubleClicked::ID()) {
    NotifyItemDoubleClicked(static_cast<const MediaBrowserItemDoubleClicked&>(message).path);
  }
}

void MediaBrowserView::HandleProviderChosen(const std::string& providerID) {
  // Must come before the refresh, which reads the path the list has after the switch.
  list_->SelectProvider(providerID);
  tree_->RefreshDirectory(list_->GetCurrentPath());
}

void MediaBrowserView::NotifyItemDoubleClicked(const std::string& path) {
  for (const ItemFunction& f : itemCallbacks_) {
    if (f && *f) (*f)(path);
  }
}

void MediaBrowserView::NotifyDirectorySelected(const std::string& path, bool selected) {
  for (const DirectoryFunction& f : directoryCallbacks_) {
    if (f && *f) (*f)(path, selected);
  }
}

void MediaBrowserView::SaveState(yulcore::proplist::PropList* state) const {
  if (state == nullptr) return;
  yulcore::proplist::PropListP props = state->GetList(kPropsKey);
  // An existing list is written into, so its other entries stay; one is created only when the key
  // is absent.
  yulcore::proplist::PropList& target = props ? *props : state->SetList(kPropsKey);
  target.SetFloat(kSplitKey, static_cast<float>(splitter_->GetSplitValue()));
}

void MediaBrowserView::LoadState(const yulcore::proplist::PropList* state) {
  if (state == nullptr) return;
  yulcore::proplist::PropListP props = state->GetList(kPropsKey);
  if (!props) return;
  std::optional<double> split = props->GetFloat(kSplitKey);
  // A hand-edited or damaged workspace file must not collapse a pane.
  if (!split || !std::isfinite(*split) || *split < 0.05 || *split > 0.95) return;
  // A stored 0.3 is applied, as are the limits 0.05 and 0.95; 0.97 or NaN has already returned,
  // leaving the current split.
  splitter_->SetSplitValue(*split);
}

}  // namespace MediaBrowser
