/*
 * Keeps named workspace layouts on disk and switches the Workspace between them. Initialize must
 * run first, because only there are the user's files scanned and the last session's layout
 * applied. A switch takes the target layout from SourceLayout, stores the outgoing one through
 * OwnFile and WriteLayoutFile, then hands the new one to the Workspace through Apply. Initialize
 * and the successful switches, saves, deletions and reverts end in Notify, while read failures
 * collect in problems_ instead of stopping the work.
 */
#include "yulworkspace/workspace/ManagerBase.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "yulcore/Utf16.h"
#include "yulcore/WholeFileWriter.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceBuilder.h"

namespace yulworkspace::workspace {

using yulcore::proplist::PropList;
using yulcore::proplist::PropListP;

namespace {

constexpr char16_t kLastUsedFile[] = u"LastUsed.xml";

std::string Utf8(const std::u16string& s) { return yulcore::ToUTF8(s); }

}  // namespace

// Escapes each UTF-16 unit outside the plain set as four hex digits, so "A/B" becomes
// "A%002FB.xml". "%" is itself escaped, which keeps different names from producing the same text.
std::u16string ManagerBase::FileNameForWorkspace(const std::u16string& name) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  for (char16_t c : name) {
    bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                 c == u' ' || c == u'-' || c == u'_';
    if (plain) {
      out += c;
    } else {
      out += u'%';
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  return out + u".xml";
}

ManagerBase::ManagerBase(Workspace* workspace, std::u16string userDir, std::u16string modifiedDir,
                         std::u16string lastUsedDir, BuiltInWorkspaceProviderBase* provider, int)
    : workspace_(workspace),
      userDir_(std::move(userDir)),
      modifiedDir_(std::move(modifiedDir)),
      lastUsedDir_(std::move(lastUsedDir)),
      provider_(provider) {
  // The built-in names are read once here and stay fixed, but SourceLayout asks the provider again
  // later, so the provider must outlive the manager.
  if (provider_) provider_->GetBuiltInWorkspaceNames(builtIn_);
}

ManagerBase::~ManagerBase() = default;

int ManagerBase::AddChangeListener(std::function<void()> listener) {
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void ManagerBase::RemoveChangeListener(int id) {
  listeners_.erase(
      std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; }),
      listeners_.end());
}

void ManagerBase::Notify() {
  // Iterates over a copy, so a listener may add or remove listeners while it runs. One removed
  // during the round is still called in that round.
  auto listeners = listeners_;
  for (auto& [id, listener] : listeners) listener();
}

std::optional<PropList> ManagerBase::ReadLayoutFile(const std::string& path, std::u16string* name) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is not recorded as a problem, since a first start has no
  // last-used file. Unreadable contents or a missing "layout" list are recorded.
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PropList file;
  std::string error;
  if (!yulcore::proplist::utils::ReadPropList(
          {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, file, &error)) {
    problems_.push_back(path + ": " + error);
    return std::nullopt;
  }
  PropListP layout = file.GetList("layout");
  if (!layout) {
    problems_.push_back(path + ": no layout");
    return std::nullopt;
  }
  if (name) *name = file.GetUString("workspaceName").value_or(u"");
  return *layout;
}

bool ManagerBase::WriteLayoutFile(const std::string& path, const std::u16string& name) {
  if (!workspace_) return false;
  PropList file;
  file.SetUString("workspaceName", name);
  workspace_->SaveLayout(file.SetList("layout"));
  return yulcore::filesupport::WholeFileWriter::Write(path, yulcore::proplist::utils::WritePropList(file));
}

void ManagerBase::ScanUserWorkspaces() {
  user_.clear();
  std::error_code ec;
  std::filesystem::path dir(Utf8(userDir_));
  // With the error code passed, a folder that cannot be opened gives an empty loop rather than an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".xml") continue;
    std::u16string name;
    // The name comes from inside the file, not from the file name. A file claiming a built-in name
    // is skipped, and of two files with one name the first met is kept, so a name finds one
    // workspace.
    if (!ReadLayoutFile(entry.path().string(), &name) || name.empty() || IsBuiltInWorkspace(name)) continue;
    if (HasNamedWorkspace(name)) continue;
    user_.push_back({name, entry.path().string()});
  }
  std::sort(user_.begin(), user_.end(),
            [](const UserWorkspace& a, const UserWorkspace& b) { return a.name < b.name; });
}

void ManagerBase::Initialize() {
  ScanUserWorkspaces();
  std::u16string name;
  std::optional<PropList> layout = ReadLayoutFile(Utf8(lastUsedDir_ + u"/" + kLastUsedFile), &name);
  if (layout && workspace_) {
    workspace_->ApplyLayout(*layout, &problems_);
    current_ = name;
    // Marks that the workspace already shows this layout, so SetCurrentWorkspace with the same
    // name can return without rebuilding it from the stored file.
    restored_ = true;
    if (layout->Has("mainWindow")) lastUsedWindow_ = *layout;
  }
  Notify();
}

void ManagerBase::ApplyDefaultMainWindowSize() {
  TopLevelWindow* window = workspace_ ? workspace_->GetMainTopLevelWindow() : nullptr;
  if (!window) return;
  // Filled by Initialize, so a call before it falls through to the monitor-based size.
  if (lastUsedWindow_) {
    PropListP win = lastUsedWindow_->GetList("mainWindow");
    // The last window rectangle was checked when the layout was applied.
    double w = win->GetFloat("width").value_or(0), h = win->GetFloat("height").value_or(0);
    // A missing width or height reads as 0 and fails the lower bound, which leads to the default
    // below.
    if (w >= 100 && h >= 100 && w <= 100000 && h <= 100000) {
      window->SetGlobalRect({static_cast<float>(win->GetFloat("left").value_or(0)),
                             static_cast<float>(win->GetFloat("top").value_or(0)), static_cast<float>(w),
                             static_cast<float>(h)});
      return;
    }
  }
  yului::ui::RectF monitor = Workspace::GetMonitorRect(0);
  // Takes 80% of each side and centres it: a 1920 x 1080 monitor at (0, 0) gives 1536 x 864 at
  // (192, 108).
  float w = monitor.width * 0.8f, h = monitor.height * 0.8f;
  window->SetGlobalRect({monitor.x + (monitor.width - w) / 2, monitor.y + (monitor.height - h) / 2, w, h});
}

std::vector<std::u16string> ManagerBase::GetWorkspaceNames() const {
  std::vector<std::u16string> names = builtIn_;
  for (const UserWorkspace& u : user_) names.push_back(u.name);
  return names;
}

bool ManagerBase::IsBuiltInWorkspace(const std::u16string& name) const {
  return std::find(builtIn_.begin(), builtIn_.end(), name) != builtIn_.end();
}

bool ManagerBase::HasNamedWorkspace(const std::u16string& name) const {
  return IsBuiltInWorkspace(name) ||
         std::any_of(user_.begin(), user_.end(), [&](const UserWorkspace& u) { return u.name == name; });
}

// A user workspace is written back to the file it was read from. Any other name maps into the
// modified folder, so changes to a built-in workspace never replace the provider's layout.
std::string ManagerBase::OwnFile(const std::u16string& name) const {
  for (const UserWorkspace& u : user_)
    if (u.name == name) return u.path;
  return Utf8(modifiedDir_ + u"/" + FileNameForWorkspace(name));
}

// withChanges matters for built-in names only, because a user workspace has a single file that
// already holds its changes.
std::optional<PropList> ManagerBase::SourceLayout(const std::u16string& name, bool withChanges) {
  if (!IsBuiltInWorkspace(name)) {
    for (const UserWorkspace& u : user_)
      if (u.name == name) return ReadLayoutFile(u.path);
    return std::nullopt;
  }
  if (withChanges) {
    std::string modified = OwnFile(name);
    std::error_code ec;
    if (std::filesystem::exists(modified, ec))
      if (std::optional<PropList> layout = ReadLayoutFile(modified)) return layout;
  }
  if (!provider_) return std::nullopt;
  std::unique_ptr<WorkspaceBuilder> builder(provider_->BuildBuiltInWorkspace(name));
  if (!builder) return std::nullopt;
  return builder->GetPropList();
}

bool ManagerBase::Apply(const PropList& layout) {
  if (!workspace_) return false;
  // The main window stays where the user has it.
  PropList copy = layout;
  copy.Remove("mainWindow");
  workspace_->ApplyLayout(copy, &problems_);
  return true;
}

bool ManagerBase::SetCurrentWorkspace(const std::u16string& name) {
  if (!HasNamedWorkspace(name)) return false;
  if (name == current_ && restored_) {
    // The layout last used is this workspace's, as the user left it.
    restored_ = false;
    Notify();
    return true;
  }
  // The target is read before anything is written or applied, so a failure here leaves the current
  // workspace as it was.
  std::optional<PropList> layout = SourceLayout(name, true);
  if (!layout) return false;
  // current_ can hold a name from the last-used file whose workspace no longer exists. Without the
  // check, OwnFile would place a file for it in the modified folder.
  if (!current_.empty() && HasNamedWorkspace(current_)) WriteLayoutFile(OwnFile(current_), current_);
  Apply(*layout);
  current_ = name;
  restored_ = false;
  Notify();
  return true;
}

bool ManagerBase::SaveCurrentWorkspaceAs(const std::u16string& name) {
  if (name.empty() || HasNamedWorkspace(name)) return false;
  std::string path = Utf8(userDir_ + u"/" + FileNameForWorkspace(name));
  // The file is written before the list and current_ change, so a failed write leaves both
  // untouched.
  if (!WriteLayoutFile(path, name)) return false;
  user_.push_back({name, path});
  std::sort(user_.begin(), user_.end(),
            [](const UserWorkspace& a, const UserWorkspace& b) { return a.name < b.name; });
  current_ = name;
  restored_ = false;
  Notify();
  return true;
}

bool ManagerBase::DeleteWorkspace(const std::u16string& name) {
  auto it = std::find_if(user_.begin(), user_.end(), [&](const UserWorkspace& u) { return u.name == name; });
  if (it == user_.end()) return false;
  std::error_code ec;
  std::filesystem::remove(it->path, ec);
  // Erased before the switch below, so that SetCurrentWorkspace does not write the deleted
  // workspace's file again.
  user_.erase(it);
  if (current_ == name) {
    current_.clear();
    restored_ = false;
    // If this switch fails, or there is no built-in workspace, no workspace is current. If it
    // succeeds, listeners are called twice, here and below.
    if (!builtIn_.empty()) SetCurrentWorkspace(builtIn_.front());
  }
  Notify();
  return true;
}

bool ManagerBase::RevertCurrentWorkspace() {
  if (current_.empty() || !HasNamedWorkspace(current_)) return false;
  if (IsBuiltInWorkspace(current_)) {
    std::error_code ec;
    std::filesystem::remove(OwnFile(current_), ec);
  }
  // Passing false skips the modified file, so the provider's layout is used even if the removal
  // above failed.
  std::optional<PropList> layout = SourceLayout(current_, false);
  if (!layout) return false;
  Apply(*layout);
  restored_ = false;
  Notify();
  return true;
}

bool ManagerBase::SaveState() {
  if (!workspace_) return false;
  bool ok = WriteLayoutFile(Utf8(lastUsedDir_ + u"/" + kLastUsedFile), current_);
  if (!current_.empty() && HasNamedWorkspace(current_))
    ok = WriteLayoutFile(OwnFile(current_), current_) && ok;
  return ok;
}

}  // namespace yulworkspace::workspace
