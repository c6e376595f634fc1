#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/CClipInfo.h"
#include "model/ClipModelHost.h"

namespace kelvra::ui {

class CClipBin;

// Finds the media of clips whose files have moved: first in the folders the
// user pointed to earlier in the run, then by asking with the Locate Missing
// Clips dialog; each link is one undo step "Link Media". One locator serves
// one run over one or several clips; its folders and the user's "apply to
// all" decision carry from clip to clip within the run.
class ClipLocator {
 public:
  // A null `host` stands for the registered application.
  explicit ClipLocator(ClipModelHost* host = nullptr) : host_(host) {}

  // The dialog's answers.
  enum Answer : std::int32_t {
    kLink = 0,
    kLinkAll = 1,
    kSkip = 2,
    kSkipAll = 3,
    kOffline = 4,
    kOfflineAll = 5,
  };

  // `several`: part of a run (the remembered folders are searched and the
  // dialog offers apply-to-all); `askAlways`: ask even a clip marked never
  // to be asked for; `force`: ask even for a placeholder or a clip whose
  // media is there, going straight to the file browser.
  void Locate(const CClipInfoPtr& clip, bool several, bool askAlways, bool force);
  // Every clip of every bin, as after a project opened.
  void LocateAll(const std::vector<CClipBin*>& bins);
  void LocateClips(const std::vector<CClipInfoPtr>& clips, bool askAlways, bool force);

  const std::vector<std::u16string>& GetFolders() const { return folders_; }

 private:
  ClipModelHost& Host() const { return host_ != nullptr ? *host_ : GetClipModelHost(); }
  // Whether another clip of the project has the file name `name`.
  bool NameTakenByAnotherClip(const std::u16string& name, const CClipInfo* clip);
  void Link(const CClipInfoPtr& clip, const std::u16string& path);
  void StartRun();

  ClipModelHost* host_;
  std::int32_t decision_ = -1;
  bool applyToAll_ = false;
  std::vector<std::u16string> folders_;
};

}  // namespace kelvra::ui
