#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "yulcore/proplist/PropList.h"

namespace yulworkspace::workspace {

class Workspace;
class BuiltInWorkspaceProviderBase;

// The named workspaces of the program and which one is current. Built-in
// workspaces come from the provider; the user's own are files in the user
// folder; a built-in workspace the user changed is kept in the modified
// folder until it is reverted; the layout in use at exit is kept in the
// last-used folder and comes back at the next start. Every file is a
// property archive {"workspaceName", "layout"} written whole
// (yulcore::filesupport::WholeFileWriter), so a write cut off leaves the old one.
class ManagerBase {
 public:
  ManagerBase(Workspace* workspace, std::u16string userDir, std::u16string modifiedDir,
              std::u16string lastUsedDir, BuiltInWorkspaceProviderBase* provider, int flags = 0);
  virtual ~ManagerBase();
  ManagerBase(const ManagerBase&) = delete;
  ManagerBase& operator=(const ManagerBase&) = delete;

  // Lists the workspaces and puts the layout last used back into the workspace.
  virtual void Initialize();
  // Gives the main window the size it had when the layout was last used, else
  // most of the first monitor.
  void ApplyDefaultMainWindowSize();

  // Built-in names first (in the provider's order), then the user's own,
  // sorted.
  std::vector<std::u16string> GetWorkspaceNames() const;
  bool HasNamedWorkspace(const std::u16string& name) const;
  bool IsBuiltInWorkspace(const std::u16string& name) const;
  const std::u16string& GetCurrentWorkspaceName() const { return current_; }

  // Makes `name` current: the layout of the workspace left is kept, and that
  // of `name` is built (the user's changes to it included). False when there
  // is no such workspace or its layout cannot be read.
  bool SetCurrentWorkspace(const std::u16string& name);
  // Keeps the current layout as a new workspace of the user and makes it
  // current; false for an empty name, one that exists, or a failed write.
  bool SaveCurrentWorkspaceAs(const std::u16string& name);
  // Deletes a workspace of the user (built-in ones cannot be deleted); when
  // it was current, the first built-in workspace becomes current.
  bool DeleteWorkspace(const std::u16string& name);
  // Drops the user's changes to the current built-in workspace and builds it
  // anew (a user workspace is built again from its file).
  bool RevertCurrentWorkspace();
  // At exit: the current layout into the last-used folder and into the
  // current workspace's own file. False when a write failed.
  bool SaveState();

  // Called after the list of workspaces or the current one changed; the
  // number removes the listener.
  int AddChangeListener(std::function<void()> listener);
  void RemoveChangeListener(int id);
  // What could not be used while reading layouts (for the report of the
  // program's start).
  const std::vector<std::string>& GetProblems() const { return problems_; }

  // The file name that keeps a workspace's name (characters outside letters,
  // digits, blank, "-" and "_" are written as "%XXXX").
  static std::u16string FileNameForWorkspace(const std::u16string& name);

 private:
  struct UserWorkspace {
    std::u16string name;
    std::string path;
  };
  std::optional<yulcore::proplist::PropList> ReadLayoutFile(const std::string& path,
                                                            std::u16string* name = nullptr);
  bool WriteLayoutFile(const std::string& path, const std::u16string& name);
  std::optional<yulcore::proplist::PropList> SourceLayout(const std::u16string& name, bool withChanges);
  std::string OwnFile(const std::u16string& name) const;
  void ScanUserWorkspaces();
  bool Apply(const yulcore::proplist::PropList& layout);
  void Notify();

  Workspace* workspace_;
  std::u16string userDir_, modifiedDir_, lastUsedDir_;
  BuiltInWorkspaceProviderBase* provider_;
  std::vector<std::u16string> builtIn_;
  std::vector<UserWorkspace> user_;
  std::u16string current_;
  bool restored_ = false;
  std::optional<yulcore::proplist::PropList> lastUsedWindow_;
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextListener_ = 1;
  std::vector<std::string> problems_;
};

}  // namespace yulworkspace::workspace
