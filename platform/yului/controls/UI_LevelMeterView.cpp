/*
 * Keeps level, peak and clip state for the channels of several meters and draws them side by side
 * as bars on a decibel scale. SetLevel feeds linear amplitudes in, and Fraction maps them to bar
 * lengths at drawing time, so a new minimum applies to levels already stored. The bars run along
 * the longer side of the control, and the numbered scale appears only in the upright form.
 */
#include "yului/controls/UI_LevelMeterView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "yului/ui/Theme.h"

namespace yului::controls {

std::uint32_t UI_LevelMeterView::AddMeter(int channels, int type, std::u16string name) {
  Meter meter{nextId_++, type, std::move(name),
              std::vector<Channel>(static_cast<std::size_t>(std::clamp(channels, 1, 16)))};
  meters_.push_back(std::move(meter));
  UI_Invalidate();
  return meters_.back().id;
}

void UI_LevelMeterView::SetLevel(std::uint32_t id, const std::vector<float>& levels, bool updatePeaks) {
  for (Meter& meter : meters_) {
    if (meter.id != id) continue;
    // If fewer levels than channels arrive, the remaining channels keep their old state; surplus
    // levels are ignored.
    for (std::size_t i = 0; i < meter.channels.size() && i < levels.size(); ++i) {
      Channel& c = meter.channels[i];
      // NaN and infinity count as silence, the sign is dropped, and 4 (about +12 dB) is the cap.
      float level = std::isfinite(levels[i]) ? std::clamp(std::fabs(levels[i]), 0.f, 4.f) : 0.f;
      c.level = level;
      // The peak decays once per call, so its fall depends on how often levels arrive. With a
      // decay of 0.9, a peak of 1 followed by a level of 0.2 becomes 0.9.
      if (updatePeaks) c.peak = std::max(level, c.peak * decay_);
      // Stays set when the level falls again, until ResetClippedStates; ResetMeters does not clear
      // it.
      if (level >= 1.0f) c.clipped = true;
    }
    UI_Invalidate();
    return;
  }
}

void UI_LevelMeterView::ResetMeters() {
  for (Meter& meter : meters_)
    for (Channel& c : meter.channels) c.level = c.peak = 0;
  UI_Invalidate();
}

void UI_LevelMeterView::ResetClippedStates() {
  for (Meter& meter : meters_)
    for (Channel& c : meter.channels) c.clipped = false;
  UI_Invalidate();
}

void UI_LevelMeterView::SetMinDBValue(float db) {
  // Staying at -1 or below keeps the division in Fraction away from zero.
  minDb_ = std::min(db, -1.f);
  UI_Invalidate();
}

void UI_LevelMeterView::SetShowPeakHold(bool show) {
  showPeaks_ = show;
  UI_Invalidate();
}

void UI_LevelMeterView::SetShowScale(bool show) {
  showScale_ = show;
  UI_Invalidate();
}

float UI_LevelMeterView::BarsLeft() const {
  const ui::RectF r = UI_GetLocalRectF(false);
  return showScale_ && r.height >= r.width && r.width >= kScaleMinWidth ? kScaleWidth : 0;
}

// Null for an unknown id or a channel out of range, which the getters turn into 0 or false.
const UI_LevelMeterView::Channel* UI_LevelMeterView::Find(std::uint32_t id, int channel) const {
  for (const Meter& meter : meters_)
    if (meter.id == id && channel >= 0 && channel < static_cast<int>(meter.channels.size()))
      return &meter.channels[static_cast<std::size_t>(channel)];
  return nullptr;
}

float UI_LevelMeterView::GetLevel(std::uint32_t id, int channel) const {
  const Channel* c = Find(id, channel);
  return c ? c->level : 0;
}

float UI_LevelMeterView::GetPeak(std::uint32_t id, int channel) const {
  const Channel* c = Find(id, channel);
  return c ? c->peak : 0;
}

bool UI_LevelMeterView::IsClipped(std::uint32_t id, int channel) const {
  const Channel* c = Find(id, channel);
  return c && c->clipped;
}

float UI_LevelMeterView::Fraction(float amplitude) const {
  // The logarithm has no finite value at zero, so silence is answered first.
  if (amplitude <= 0) return 0;
  float db = 20 * std::log10(amplitude);
  // With a minimum of -60, an amplitude of 0.5 is about -6.02 dB and gives 53.98 / 60, or 0.90.
  // Anything above 0 dB stops at 1.
  return std::clamp((db - minDb_) / -minDb_, 0.f, 1.f);
}

void UI_LevelMeterView::UI_Draw(drawbot::DrawContext& context) {
  ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect(r, ui::GetColor(1003));
  std::size_t total = 0;
  for (const Meter& meter : meters_) total += meter.channels.size();
  // Also protects the division by `total` below.
  if (total == 0) return;
  bool vertical = r.height >= r.width;
  const float clipBand = 6, gap = 2;
  const float scale = BarsLeft();
  float across = (vertical ? r.width - scale : r.height) - gap;
  // A 116 by 42 control with two channels lies flat: 40 across makes lanes of 20, the bars are 18
  // thick and start at 2 and 22, and their full length is 116 - 6 - 4 = 106.
  float lane = across / static_cast<float>(total);
  float length = (vertical ? r.height : r.width) - clipBand - 2 * gap;
  float warnAt = Fraction(std::pow(10.f, -6.f / 20));  // -6 dBFS
  std::size_t index = 0;
  for (const Meter& meter : meters_) {
    for (const Channel& c : meter.channels) {
      // The index runs on across meters, so their channels share one row of lanes.
      float a0 = scale + gap + lane * static_cast<float>(index++);
      float w = std::max(1.f, lane - gap);
      auto bar = [&](float from, float to) -> ui::RectF {
        // `from` and `to` are fractions of the scale, 0 at the bottom (left).
        if (vertical) return {a0, clipBand + gap + length * (1 - to), w, length * (to - from)};
        return {gap + length * from, a0, length * (to - from), w};
      };
      float f = Fraction(c.level);
      context.FillRect(bar(0, std::min(f, warnAt)), ui::GetColor(281));
      // The part above -6 dB is a second rectangle that starts where the first ends.
      if (f > warnAt) context.FillRect(bar(warnAt, f), ui::GetColor(1001));
      if (showPeaks_ && c.peak > 0) {
        float p = Fraction(c.peak);
        // The marker is the top hundredth of the scale below the peak, in another colour once the
        // peak reaches full scale.
        context.FillRect(bar(std::max(0.f, p - 0.01f), p), ui::GetColor(p >= 1 ? 282 : 24));
      }
      ui::RectF clip =
          vertical ? ui::RectF{a0, gap, w, clipBand - 1} : ui::RectF{r.width - clipBand, a0, clipBand - 1, w};
      context.FillRect(clip, c.clipped ? ui::GetColor(282) : ui::GetColor(279));
    }
  }
  // A nonzero scale width implies the upright form, so the code below can count on vertical bars.
  if (scale <= 0) return;
  // The scale: a mark and its number every 6 dB, 0 dB at the top of the bars.
  drawbot::FontP font = UI_GetDrawSupplier()->NewFont(ui::GetFontName(0), 9, 0);
  const ui::UI_Color ink = ui::GetColor(232);
  // The small tolerance keeps the last mark when the minimum is a multiple of 6: -60 gives eleven
  // marks, 0 to -60.
  for (int db = 0; static_cast<float>(db) >= minDb_ - 0.01f; db -= 6) {
    // Goes through Fraction like the bars, so marks and levels line up.
    const float y = clipBand + gap + length * (1 - Fraction(std::pow(10.f, static_cast<float>(db) / 20)));
    context.DrawLine({scale - 4, y}, {scale, y}, ink, 1);
    const std::string label = std::to_string(db);
    context.DrawText(std::u16string(label.begin(), label.end()), {0, y - 6, scale - 5, 12}, font, ink,
                     drawbot::kAlignRight, drawbot::kTruncateNone);
  }
}

}  // namespace yului::controls
