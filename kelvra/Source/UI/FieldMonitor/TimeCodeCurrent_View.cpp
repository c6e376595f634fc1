/*
 * Shows the current timecode in an editable field and turns edits of that field into scrubs of the
 * player. Time, clip, input and frame rate events come in from the application, the crossbar and
 * the property set, and update the field's value, range and enabled state. In the other direction,
 * drags and typed times reach OnTimecodeEdited(), which sets scrubbing_ so that CurrentTime() does
 * not overwrite the value under the user's hand. The field exists only after BuildTimecodeField();
 * until then the event handlers leave it out.
 */
#include "Source/UI/FieldMonitor/TimeCodeCurrent_View.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Source/UI/CAppProps.h"
#include "Source/UI/FieldMonitor/TimeCodeDuration_View.h"
#include "Source/UI/FieldMonitor/TimeDisplayValues.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/Atom.h"
#include "yulcore/CheckedCast.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

constexpr double kTicksPerSecond = static_cast<double>(yulmediatypes::kTicksPerSecond);
// Serves as the upper limit when no single clip bounds the field.
constexpr std::int64_t kTimeMax = std::numeric_limits<std::int64_t>::max();

// Null without application properties; the constructor and destructor then skip their registration
// with the set.
qd::property::IPropertySet* Application(kelvra::appProps::CAppProps* props) {
  return props != nullptr ? props->application.Get() : nullptr;
}

double Seconds(std::int64_t ticks) { return static_cast<double>(ticks) / kTicksPerSecond; }

}  // namespace

TimeCodeCurrent_View::TimeCodeCurrent_View()
    : services_(TransportServices::Get()),
      frameDuration_(QDGetAtom("FrameDuration2", true),
                     static_cast<std::int64_t>(kelvra::appProps::Default("FrameDuration2").integer),
                     Application(appProps)) {
  layout_ = BuildTimecodeLayout(services_.GetResourceManager());
  if (qd::property::IPropertySet* set = Application(appProps)) set->Advise(this, 0, 0, 2);
  services_.AddListeners(this, this, this);
  services_.AddCrossbarListener(this);
}

// Each registration of the constructor is undone here, because the services and the property set
// outlive this view and would otherwise call a destroyed object.
TimeCodeCurrent_View::~TimeCodeCurrent_View() {
  services_.RemoveCrossbarListener(this);
  services_.RemoveListeners(this, this, this);
  if (qd::property::IPropertySet* set = Application(appProps)) set->Unadvise(this, 0, 2);
}

void TimeCodeCurrent_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  // The field fills the slot, whatever size the layout gave it.
  if (layout_ && field_ && field_->UI_GetParent() == layout_.get()) layout_->UI_SetLocalRectF(localRect);
  if (field_) {
    field_->UI_SetLocalRectF({0, 0, localRect.width, localRect.height});
    FitTimecodeText(*field_, localRect.width);
  }
  UI_Invalidate();
}

// A loaded clip is not enough: the player must also be the current input. The field is editable
// only while both hold.
bool TimeCodeCurrent_View::Playing() {
  return services_.ActiveSource() == TransportServices::Source::kPlayer && services_.IsClipLoaded();
}

void TimeCodeCurrent_View::SetRate(std::int64_t frameDuration) {
  if (!field_) return;
  const yulmediatypes::FrameRate rate = yulmediatypes::FrameRate::Create(frameDuration);
  field_->SetFrameRate(rate);
  const double fps = rate.GetFramesPerSecond();
  // At 25 frames a second the increment is 0.04, one frame in seconds. The test avoids a division
  // by zero when the rate yields no frames.
  field_->SetIncrement(fps > 0 ? 1.0 / fps : 0.0);
  field_->SetShiftModifierIncrement(fps);
  // The same time reads differently at another rate, so the shown text is published again.
  Publish();
}

// Passes on the text as the field formats it, so call it after the value or the rate has been set.
void TimeCodeCurrent_View::Publish() {
  if (field_) TimeDisplayValues::Show(TimeDisplayValues::Display::kCurrent, field_->GetShownText());
}

void TimeCodeCurrent_View::BuildTimecodeField() {
  const yului::ui::RectF local = UI_GetLocalRectF();
  field_ = new yului::controls::UI_HotTextTimecode();
  field_->NotifyWhenChangedInteractively(
      [this](const yului::controls::UI_InteractiveControlChangedMessage& message) {
        // A drag that moved the value is committed once more when it ends; that
        // commit is no new seek.
        if (message.GetChangeMessage() == 0) dragStart_ = field_->GetTime();
        if (message.GetChangeMessage() == 2) dragCommit_ = field_->GetTime() != dragStart_;
        OnTimecodeEdited(message);
      });
  // A typed time is a completed change of its own.
  field_->NotifyWhenChanged([this](const yului::controls::UI_ControlChangedMessage& message) {
    // The exchange clears the flag while reading it, so just one notification is swallowed. After
    // a drag from 100 to 150 the closing commit is ignored, and a time typed later gets through.
    if (std::exchange(dragCommit_, false)) return;
    OnTimecodeEdited(yului::controls::UI_InteractiveControlChangedMessage(message.GetNode().get(), 2));
  });
  // The stored duration is snapped for this first rate only; OnPropertyChanged() uses the value as
  // it stands.
  SetRate(SnappedFrameDuration(frameDuration_.Get()));
  field_->SetMinValue(0);
  field_->SetMaxValue(Seconds(kTimeMax));
  field_->SetTime(0);
  field_->UI_SetLocalRectF(local);
  FitTimecodeText(*field_, local.width);
  field_->UI_Show(true);
  field_->UI_SetDisabled(!Playing());
  // Without the layout the field stands in the view itself.
  if (layout_) {
    layout_->ChildPushBack(field_);
    layout_->UI_SetLocalRectF(local);
    layout_->UI_Show(true);
    ChildPushBack(layout_);
  } else {
    ChildPushBack(field_);
  }
  UI_Invalidate();
}

void TimeCodeCurrent_View::UpdateRange() {
  if (!field_) return;
  // Limits make sense for one clip alone. A clip starting at 3600 seconds and lasting 10 allows
  // 3600 to 3610; with several clips, or none, the field accepts anything from 0 up.
  if (Playing() && currentClip_ && clipCount_ == 1) {
    field_->SetMinValue(Seconds(currentClip_->GetStartTime()));
    field_->SetMaxValue(Seconds(currentClip_->GetStartTime() + currentClip_->GetDuration()));
  } else {
    field_->SetMinValue(0);
    field_->SetMaxValue(Seconds(kTimeMax));
  }
}

void TimeCodeCurrent_View::UpdateEnabled() {
  if (field_) field_->UI_SetDisabled(!Playing());
}

// A device shows its live time. For other inputs the player's position is relative, so the clip's
// start is added: start 500 and position 20 show 520. With neither a device nor a clip the field
// keeps its last value.
void TimeCodeCurrent_View::CurrentTime(App*, std::int64_t playerPosition, std::int64_t liveTime) {
  if (!scrubbing_ && field_) {
    if (services_.ActiveSource() == TransportServices::Source::kDevice) {
      lastShown_ = liveTime;
      field_->SetTime(lastShown_);
    } else if (currentClip_) {
      lastShown_ = currentClip_->GetStartTime() + playerPosition;
      field_->SetTime(lastShown_);
    }
  }
  Publish();
  UpdateEnabled();
}

void TimeCodeCurrent_View::RecordingStarted(App*, std::uint32_t) { UpdateEnabled(); }

void TimeCodeCurrent_View::RecordingStopped(App*) { UpdateEnabled(); }

void TimeCodeCurrent_View::CurrentClipChanged(App*, CClipInfoPtr clip, std::int32_t count) {
  currentClip_ = clip;
  // A placeholder counts as no clip: the range opens up and the field goes back to zero.
  clipCount_ = clip && clip->IsPlaceholder() ? 0 : count;
  // The range first: the field keeps its value inside it.
  UpdateRange();
  if (clipCount_ == 0 && field_) field_->SetTime(0);
  Publish();
  UpdateEnabled();
}

void TimeCodeCurrent_View::ClipChanged(App*, CClipInfoPtr clip) {
  // Changes to clips other than the current one do not matter here. For the current one, a new
  // start or duration moves the field's limits.
  if (!clip || clip != currentClip_) return;
  UpdateRange();
  UpdateEnabled();
}

void TimeCodeCurrent_View::OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t, std::u16string) {
  UpdateRange();
  if (field_ && !Playing()) field_->SetTime(0);
  Publish();
  UpdateEnabled();
}

void TimeCodeCurrent_View::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                             std::int32_t, std::uint32_t) {
  // The set reports other properties too, so everything but the frame duration is filtered out.
  if (set != Application(appProps) || atom != QDGetAtom("FrameDuration2", true)) return;
  // A new rate is taken as the application set it.
  SetRate(frameDuration_.Get());
}

void TimeCodeCurrent_View::OnTimecodeEdited(
    const yului::controls::UI_InteractiveControlChangedMessage& message) {
  // A node of another kind reports the toolkit's conversion failure.
  auto* field = yulcore::utility::CheckedCast<yului::controls::UI_HotTextTimecode>(message.GetNode().get());
  if (field == nullptr) return;
  std::int64_t value = field->GetTime();
  // Without a clip there is no start to measure from, and without a player control there is
  // nothing to move.
  if (!currentClip_ || !services_.HasPlayerControl()) return;
  const std::int64_t start = currentClip_->GetStartTime();
  // For a clip starting at 1000 and lasting 500, an entry of 1700 becomes 1500 and gives position
  // 500. An entry of 800 is raised to 1000 by the next step and gives position 0.
  value = std::min(value, start + currentClip_->GetDuration());
  // Never before the clip's start: the player takes no negative position.
  value = std::max(value, start);
  if (value == lastShown_) return;
  const std::int64_t position = value - start;
  const int kind = message.GetChangeMessage();
  // Kind 1 is a move within a drag and kind 2 a completed change. The start of a drag, kind 0,
  // seeks nothing.
  if (kind != 1 && kind != 2) return;
  // The first move opens the scrub and later ones continue it. A typed time arrives as kind 2 with
  // no scrub open, so it begins and ends one within this single call.
  if (!scrubbing_) {
    services_.BeginScrub(position);
    scrubbing_ = true;
  } else {
    services_.ScrubTo(position);
  }
  if (kind == 2) {
    services_.EndScrub();
    scrubbing_ = false;
  }
}

}  // namespace kelvra::ui
