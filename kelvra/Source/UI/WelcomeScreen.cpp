/*
 * Prepares the list of recent projects, runs the welcome dialog and returns the result it ended
 * with. An entry pairs a title with its path; without recent paths, one pair of localised texts
 * takes their place and is recognised later by comparing both. While the dialog runs, a shared
 * pointer variable refers to it, through which EndWelcomeScreen can close it.
 */
#include "Source/UI/WelcomeScreen.h"

#include "Source/UI/WorkspaceAccess.h"
#include "base/Paths.h"
#include "model/Localize.h"
#include "yului/sharedui/YULWelcomeDlog.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

constexpr const char* kPlaceholderTitle = "$$$/App/MRUList/Entry/NoEntries=<No Projects Loaded>";
constexpr const char* kPlaceholderTip =
    "$$$/App/MRUList/Tooltip/NoEntries=Projects loaded will be loaded into this list.";

// The welcome screen while it runs (on the UI thread).
yului::sharedui::YULWelcomeDlog*& RunningWelcome() {
  // Does not own the dialog; it is set just around ExecDlog and null otherwise.
  static yului::sharedui::YULWelcomeDlog* running = nullptr;
  return running;
}

}  // namespace

std::u16string ProjectTitle(const std::u16string& path) {
  std::string name = base::FileNameOf(yulcore::ToUTF8(path));
  std::size_t dot = name.rfind('.');
  // Cuts at the last dot only, so "Clip.v2.prj" becomes "Clip.v2". A name whose only dot comes
  // first, such as ".prj", stays whole instead of becoming empty.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return yulcore::ToUTF16(name);
}

std::vector<WelcomeEntry> WelcomeEntries(const std::vector<std::u16string>& recentPaths, std::size_t limit) {
  std::vector<WelcomeEntry> entries;
  for (const std::u16string& path : recentPaths) {
    // A limit of 0 stops at once, and the result is then the placeholder even if there are recent
    // paths.
    if (entries.size() >= limit) break;
    entries.emplace_back(ProjectTitle(path), path);
  }
  if (entries.empty()) entries.emplace_back(Localize(kPlaceholderTitle), Localize(kPlaceholderTip));
  return entries;
}

bool IsWelcomePlaceholder(const std::vector<WelcomeEntry>& entries) {
  // Compares with the texts as localised now, so the entries must have been built under the same
  // UI language. The second text of a placeholder is a hint, not a path to open.
  return entries.size() == 1 && entries[0].first == Localize(kPlaceholderTitle) &&
         entries[0].second == Localize(kPlaceholderTip);
}

int RunWelcomeScreen(yului::ui::UI_Node* parent, const std::vector<WelcomeEntry>& entries,
                     std::u16string& selectedPath, const std::function<void()>& whatsNew) {
  using yului::sharedui::YULWelcomeDlog;
  namespace kc = yului::ui::keycode;
  boost::intrusive_ptr<YULWelcomeDlog> dialog(
      new YULWelcomeDlog(zul::utility::GetResourceManager(), DialogSupplier(),
                         Localize("$$$/WelcomeScreen/OpenanKelvraProject=Welcome to Vostrel Kelvra"),
                         "KV_QSTop", "KV_QSBottom", Localize("$$$/WelcomeScreen/Exit=Exit"),
                         Localize("$$$/WelcomeScreen/RecentProjects=Recent Projects"), parent));
  dialog->AddAction(kWelcomeNewProject, Localize("$$$/WelcomeScreen/NewProject=New Project"),
                    "KV_QSNewPro_N");
  dialog->AddAction(kWelcomeOpenProject, Localize("$$$/WelcomeScreen/OpenProject=Open Project"),
                    "KV_QSOpenPro_N");
  dialog->AddAction(Localize("$$$/WelcomeScreen/WhatNew=What's New?"), "KV_QSHelp_N", whatsNew);
  dialog->SetExitAction(kWelcomeExit);
  const yului::ui::Modifiers command(yului::ui::modifier::kCommand), none;
  // Binds each letter twice, with and without the command modifier: N alone and command+N both
  // give kWelcomeNewProject.
  for (auto [letter, action] : {std::pair{u'Q', kWelcomeExit}, std::pair{u'N', kWelcomeNewProject},
                                std::pair{u'O', kWelcomeOpenProject}}) {
    dialog->AddKeyCommand(kc::Character(letter), YULWelcomeDlog::kKeyPressed, command, action);
    dialog->AddKeyCommand(kc::Character(letter), YULWelcomeDlog::kKeyPressed, none, action);
  }
  dialog->SetMRUList(entries, kWelcomeRecentProject, YULWelcomeDlog::kTruncateMiddle);
  // Set before ExecDlog, because that call returns only when the dialog has ended.
  RunningWelcome() = dialog.get();
  int result = dialog->ExecDlog();
  // Cleared before `dialog` lets go of its reference on return; EndWelcomeScreen would otherwise
  // reach a destroyed dialog.
  RunningWelcome() = nullptr;
  // With any other result the caller's `selectedPath` is left as it was.
  if (result == kWelcomeRecentProject) selectedPath = dialog->GetSelectedMRUItem();
  return result;
}

bool EndWelcomeScreen(int action) {
  yului::sharedui::YULWelcomeDlog* running = RunningWelcome();
  // No welcome screen is running: false tells the caller that nothing was ended.
  if (running == nullptr) return false;
  running->EndDialog(action);
  return true;
}

}  // namespace kelvra::ui
