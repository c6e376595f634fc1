#pragma once

#include <string>

namespace yulworkspace::workspace {

class Workspace;
class Frame;
class TabPanel;

// Makes the panels of one kind, named by its tab type key. The program
// registers one per panel kind with Workspace::RegisterTabCreator; the
// workspace owns it.
class TabCreator {
 public:
  explicit TabCreator(std::string tabType) : tabType_(std::move(tabType)) {}
  explicit TabCreator(const std::u16string& tabType);
  virtual ~TabCreator();

  const std::string& GetTabType() const { return tabType_; }

  // A new panel for `frame` (the caller takes the reference), or null.
  virtual TabPanel* CreateTabPanel(Workspace* workspace, Frame* frame) = 0;
  // Further questions of the workspace about the kind; the base answers no.
  virtual bool IsSingleton() const { return false; }
  virtual bool IsHiddenFromMenus() const { return false; }
  virtual bool SupportsFloating() const { return false; }

 private:
  std::string tabType_;
};

}  // namespace yulworkspace::workspace
