#pragma once

#include <vector>

#include "yului/dialogs/UI_PageBase.h"
#include "yului/ui/UI_Dialog.h"

namespace yului::dialogs {

// A dialog of pages: the page names in a list on the left (a click, or Up
// and Down while the list has the focus, shows another page), the active
// page on the right, OK and Cancel below. As it closes it calls every
// page's OnDialogOK (after OK) or OnDialogCancel (after Cancel).
class UI_PagedDialog : public ui::UI_Dialog {
 public:
  UI_PagedDialog(drawbot::SupplierInterface* supplier, std::u16string title, ui::UI_Node* parent);
  const char* UI_GetClassName() const override { return "yului::dialogs::UI_PagedDialog"; }

  void AddPage(const boost::intrusive_ptr<UI_PageBase>& page);
  // Sizes the dialog to its largest page.
  void UpdateDialogSizes();
  // Shows the page with `pageId`; false when there is none, and the first
  // page shows.
  bool SetActivePage(std::uint32_t pageId);
  UI_PageBase* GetActivePage() const;
  const std::vector<boost::intrusive_ptr<UI_PageBase>>& GetPages() const { return pages_; }
  // Runs the dialog; when it closes, tells the pages (when `process`).
  int RunModalAndProcessResponse(bool process = true);

 private:
  class PageList;
  void Activate(std::size_t index);
  std::vector<boost::intrusive_ptr<UI_PageBase>> pages_;
  boost::intrusive_ptr<PageList> list_;
  std::size_t active_ = 0;
};

}  // namespace yului::dialogs
