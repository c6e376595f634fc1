#include "Source/UI/CommentMarkers/PellnoteCreator.h"

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CommentMarkers/CommentMarkerRules.h"
#include "model/DefectVector.h"
#include "model/Localize.h"
#include "model/UndoRedoClipAddUserNote.h"
#include "model/UndoRedoMgr.h"
#include "yulmediatypes/FrameRate.h"

namespace kelvra::ui {

namespace {

std::string PresetKey(int n) { return "Pellnote" + std::to_string(n); }

}  // namespace

PellnoteCreator::PellnoteCreator() {
  qd::property::IPropertySet* group = appProps != nullptr ? appProps->application.Get() : nullptr;
  for (int n = 1; n <= kPresetCount; ++n)
    presets_[static_cast<std::size_t>(n - 1)] =
        std::make_unique<qd::property::WideStringMember>(QDGetAtom(PresetKey(n).c_str(), true), u"", group);
  if (App* app = App::Get()) {
    app->AddAttachment(this);
    app->AddClipUIListener(this);
    app->AddTimecodeUIListener(this);
  }
}

PellnoteCreator::~PellnoteCreator() {
  if (App* app = App::Get()) {
    app->RemoveAttachment(this);
    app->RemoveTimecodeUIListener(this);
    app->RemoveClipUIListener(this);
  }
}

std::u16string PellnoteCreator::GetPresetText(int n) const {
  if (n < 1 || n > kPresetCount) return {};
  return presets_[static_cast<std::size_t>(n - 1)]->Get();
}

bool PellnoteCreator::DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool&,
                                          std::u16string&) {
  if (command < kFirstCommand || command >= kFirstCommand + kPresetCount) return false;
  enabled = true;
  return true;
}

bool PellnoteCreator::DoCommand(zul::uisupport::CommandID command) {
  if (command < kFirstCommand || command >= kFirstCommand + kPresetCount) return false;
  AddPellnoteMarker(GetPresetText(static_cast<int>(command - kFirstCommand) + 1));
  return true;
}

void PellnoteCreator::CurrentTime(App*, std::int64_t playerPosition, std::int64_t) {
  currentTime_ = playerPosition;
}

void PellnoteCreator::SelectionChanged(App*, std::vector<CClipInfoPtr> clips) {
  clip_ = clips.size() == 1 ? clips.front() : CClipInfoPtr();
}

std::int64_t PellnoteCreator::FindPresetTime(const CClipInfo& clip, std::int64_t current) {
  const std::int64_t frame = clip.GetFrameDuration();
  std::int64_t t0 = current;
  if (clip.IsTimestampedPlaceholder()) {
    t0 = TicksSinceRecordDate(clip);
  } else {
    // Aligned first, so that the time searched is the one the marker gets:
    // a time between two frames whose frame holds a marker is taken.
    t0 = yulmediatypes::AlignToFrame(t0, yulmediatypes::FrameRate::Create(frame));
  }
  // A record date ahead of the clock (the clock set back) gives no time
  // before the clip's start.
  t0 = std::max<std::int64_t>(t0, 0);
  std::u16string note;
  if (!clip.FindUserDefectAt(t0, note)) return t0;
  // Three frames back at a time, then forwards from the start time once the
  // next step back would reach the clip's start; without a frame duration
  // there is nothing to step by.
  std::int64_t step = -3 * frame;
  if (step == 0) return -1;
  std::int64_t t = t0;
  while (clip.FindUserDefectAt(t, note)) {
    t += step;
    if (t + step <= 0) {
      t = t0;
      step = -step;
    }
    if (t + step > clip.GetDuration()) return -1;
  }
  return t;
}

void PellnoteCreator::AddPellnoteMarker(const std::u16string& text) {
  if (!clip_) return;
  const CClipInfoPtr clip = clip_;
  const std::int64_t t = FindPresetTime(*clip, currentTime_);
  if (t < 0) return;
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(
      Localize("$$$/UndoRedo/ClipEvent/PellnoteView/AddPellnoteMarker=Add Pell Note Marker"));
  undo->Execute(new UndoRedoClipAddUserNote(App::Get(), clip, t, std::u16string(CutUTF16(text, kMaxNote))));
  undo->EndUndoGroup();
  if (App* app = App::Get()) app->LogUsageEvent("Metadata", "Comment Markers", "Add Pell Note Marker", 0, 0);
}

}  // namespace kelvra::ui

namespace kelvra::ui {

std::shared_ptr<PellnoteCreator> App::GetPellnoteCreator() const {
  return std::static_pointer_cast<PellnoteCreator>(pellnoteCreator_);
}

}  // namespace kelvra::ui
