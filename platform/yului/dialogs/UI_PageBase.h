#pragma once

#include <cstdint>
#include <string>

#include "yului/ui/UI_Container.h"

namespace yului::dialogs {

// One page of a paged dialog: a view with an id and a name, told when it is
// shown and hidden and when the dialog closes.
class UI_PageBase : public ui::UI_SubView {
 public:
  UI_PageBase(std::uint32_t pageId, std::u16string pageName) : id_(pageId), name_(std::move(pageName)) {}
  const char* UI_GetClassName() const override { return "yului::dialogs::UI_PageBase"; }

  std::uint32_t GetPageID() const { return id_; }
  const std::u16string& GetPageName() const { return name_; }
  // The page's content (the page itself unless a layout gives a root).
  virtual ui::UI_NodeP GetRoot() { return ui::UI_NodeP(this); }
  // The dialog closes with OK: store what the page shows.
  virtual void OnDialogOK() {}
  // The dialog closes with Cancel: undo what the page changed while open.
  virtual void OnDialogCancel() {}
  virtual void OnPageActivated() {}
  virtual void OnPageWillBeDeactivated() {}

 private:
  std::uint32_t id_;
  std::u16string name_;
};

}  // namespace yului::dialogs
