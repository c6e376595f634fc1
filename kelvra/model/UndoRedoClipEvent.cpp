#include "model/UndoRedoClipEvent.h"

#include <cstdio>

#include "com/Result.h"
#include "framework/os/FileSystem.h"
#include "framework/os/Sleep.h"
#include "model/ClipNaming.h"
#include "model/Localize.h"
#include "model/StringUtility.h"

namespace kelvra::ui {

namespace {

constexpr std::int32_t kFail = com::E_FAIL;

bool Exists(const std::u16string& path) { return qd::os::GetFileFlags(path.c_str()) >= 0; }

}  // namespace

UndoRedoClipEvent::UndoRedoClipEvent(ClipModelHost* host, CClipInfoPtr clip)
    : host_(host), clip_(std::move(clip)) {}

UndoRedoClipEvent::~UndoRedoClipEvent() = default;

std::int32_t UndoRedoClipEvent::Do() { return kFail; }
std::int32_t UndoRedoClipEvent::Undo() { return 0; }

std::int32_t UndoRedoClipEvent::RemoveFromProject() {
  ClipModelHost& host = Host();
  if (clip_->IsRecording()) {
    // The recorder finishes the file first; its reports arrive through the
    // idle pass, the last of which gives the clip its size.
    host.StopRecording();
    for (int attempt = 0; attempt < 200 && !clip_->MediaFileExists(clip_->GetMediaFilePath(), true);
         ++attempt) {
      host.RunIdlePass();
      if (!clip_->IsRecording()) break;
      qd::os::Sleep(25);
    }
  }
  host.CancelClipMediaTasks(clip_);
  if (host.HasProjectPanel()) host.RemoveClipRow(clip_);
  host.RemoveClipFromBins(clip_);
  // Without a project folder there is nowhere to keep the media: it stays
  // where it is, as an analysed clip's does ("" + "/Deleted Clips" would be
  // a folder at the root of the disk).
  const std::u16string project = host.GetProjectFolder();
  if (!clip_->IsAnalyzedOrAnalyzing() && !project.empty()) {
    firstFolder_ = clip_->GetImportPath();
    secondFolder_ = project + u"/" + kDeletedClipsFolder;
    MoveClipMedia(firstFolder_, secondFolder_);
  }
  return 0;
}

std::int32_t UndoRedoClipEvent::AddToProject() {
  ClipModelHost& host = Host();
  if (!firstFolder_.empty() && !clip_->IsAnalyzedOrAnalyzing()) MoveClipMedia(secondFolder_, firstFolder_);
  host.AddClipToProjectBin(clip_);
  if (done_) host.RequestClipMediaInfo(clip_);
  if (host.HasProjectPanel() && host.ClipMatchesSearchFilter(clip_)) host.InsertClipRow(clip_, position_);
  return 0;
}

void UndoRedoClipEvent::MoveClipMedia(const std::u16string& from, const std::u16string& to) {
  qd::os::CreateDirectory(to.c_str());
  const std::u16string source = from + u"/" + clip_->GetFileName();
  std::u16string target = to + u"/" + clip_->GetFileName();
  if (Exists(target)) {
    // The clip follows its file: the built name, when that is free, or a
    // copy name.
    const std::u16string name = MakeUniqueFileName(to);
    clip_->SetFileName(name);
    target = to + u"/" + name;
  }
  if (clip_->MediaFileExists(source, true)) {
    // A reader (player, media bin) may still hold the file for a moment.
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (qd::os::MoveFile(target.c_str(), source.c_str()) == 0) break;
      qd::os::Sleep(20);
    }
  }
  if (clip_->HasForeignFileFormat()) {
    std::u16string sidecarSource = source;
    std::u16string sidecarTarget = target;
    utility::SetFileExtension(sidecarSource, u".xmp");
    utility::SetFileExtension(sidecarTarget, u".xmp");
    if (clip_->MediaFileExists(sidecarSource, false))
      qd::os::MoveFile(sidecarTarget.c_str(), sidecarSource.c_str());
  }
}

std::u16string UndoRedoClipEvent::MakeUniqueFileName(const std::u16string& folder) {
  const std::u16string base = BuildClipName(clip_->GetRootName(), clip_->GetTake(), clip_->GetFileCounter(),
                                            clip_->GetDiscontinuity(), Host().GetRecordingMode());
  const std::u16string extension = clip_->GetExtension();
  std::u16string name = base + extension;
  if (!Exists(folder + u"/" + name)) return name;
  std::u16string copy = Localize("$$$/UndoRedo/ClipEvent/UniqueNameCreation/Copy=Copy");
  if (copy.size() > 1023) copy.resize(1023);
  for (int n = 0;; ++n) {
    name = base + u" (" + copy;
    if (n != 0) {
      char digits[16];
      std::snprintf(digits, sizeof digits, " %2.2d", n);
      for (const char* c = digits; *c != '\0'; ++c) name += static_cast<char16_t>(*c);
    }
    name += u")" + extension;
    clip_->SetFileName(name);
    if (!Exists(folder + u"/" + name)) return name;
  }
}

}  // namespace kelvra::ui
