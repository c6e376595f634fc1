/*
 * Declares the view that a panel embeds to get the whole browser. The panel passes settings in
 * through thin setters that forward to the tree or the list, and hears back through callbacks it
 * registers. Events from the two child views arrive at HandleMessage, which forwards them through
 * the Notify methods.
 */
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KWBMessaging/Station.h"
#include "Source/UI/MediaBrowser/MediaBrowserDirectoryView.h"
#include "Source/UI/MediaBrowser/MediaBrowserListView.h"
#include "yulcore/proplist/PropList.h"
#include "yului/controls/UI_SplitterView.h"
#include "yului/ui/UI_LayoutView.h"

namespace MediaBrowser {

// The Media Browser's body: the folder tree left of the content list in a
// splitter. It routes the two views' messages to each other and to the
// panel's callbacks, and keeps the splitter position in the workspace state.
// UI thread.
class MediaBrowserView : public yului::ui::UI_LayoutView, public KWB::Listener {
 public:
  using ItemFunction = std::shared_ptr<std::function<void(std::string)>>;
  using DirectoryFunction = std::shared_ptr<std::function<void(std::string, bool)>>;

  MediaBrowserView();
  ~MediaBrowserView() override;
  const char* UI_GetClassName() const override { return "MediaBrowser::MediaBrowserView"; }
  bool UI_SupportsDrawbot() const override { return true; }
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

  boost::intrusive_ptr<MediaBrowserListView> GetListView() const { return list_; }
  boost::intrusive_ptr<MediaBrowserDirectoryView> GetDirectoryView() const { return tree_; }
  yului::controls::UI_SplitterView* GetSplitter() const { return splitter_.get(); }

  // Goes to the tree alone, as a pending directory; the list is updated only when the tree reports
  // a selection change.
  void SetDirectory(const std::string& path) { tree_->SetPendingDirectory(path); }
  // Callbacks run in the order added and can't be removed. The view shares ownership, so whatever
  // a function captures must stay valid as long as it can be called; emptying the function behind
  // the pointer makes the notify loop skip it.
  void AddItemDoubleClickedCallback(ItemFunction f) { itemCallbacks_.push_back(std::move(f)); }
  void AddDirectorySelectedCallback(DirectoryFunction f) { directoryCallbacks_.push_back(std::move(f)); }
  void SetImportableExtensions(std::set<std::u16string> extensions) {
    list_->SetImportableExtensions(std::move(extensions));
  }
  void SetProjectMediaFiles(const std::vector<yulcore::filesupport::File>& files) {
    list_->SetProjectMediaFiles(files);
  }

  // Saving and loading both accept a null state and then do nothing.
  virtual void SaveState(yulcore::proplist::PropList* state) const;
  virtual void LoadState(const yulcore::proplist::PropList* state);
  virtual void NotifyItemDoubleClicked(const std::string& path);
  virtual void NotifyDirectorySelected(const std::string& path, bool selected);

  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;

 private:
  void HandleProviderChosen(const std::string& providerID);

  std::vector<ItemFunction> itemCallbacks_;
  std::vector<DirectoryFunction> directoryCallbacks_;
  // Declared ahead of the two views that are given its address: members are destroyed in reverse
  // order, so this object drops its references to them before the provider list goes.
  DirectoryProviderList providerList_;
  boost::intrusive_ptr<MediaBrowserDirectoryView> tree_;
  boost::intrusive_ptr<MediaBrowserListView> list_;
  boost::intrusive_ptr<yului::controls::UI_SplitterView> splitter_;
};

}  // namespace MediaBrowser
