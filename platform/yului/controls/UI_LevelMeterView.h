#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yului/controls/UI_ControlView.h"

namespace yului::controls {

// Audio level meters: one or more meters of one or more channels, drawn as
// vertical bars (horizontal when the view is wider than tall) on a dB scale
// from the minimum dB value to 0 dB. Levels are linear peak amplitudes
// (1.0 = full scale). Each channel keeps its peak, falling back by the
// decay factor at each new level, and a clip mark once a level reached
// full scale, until reset.
class UI_LevelMeterView : public UI_ControlView {
 public:
  const char* UI_GetClassName() const override { return "yului::controls::UI_LevelMeterView"; }

  // Adds a meter of `channels` channels; returns its id.
  std::uint32_t AddMeter(int channels, int type, std::u16string name);
  // New levels of a meter's channels; `updatePeaks` moves the peak holds.
  void SetLevel(std::uint32_t meter, const std::vector<float>& levels, bool updatePeaks = true);
  void ResetMeters();
  void ResetClippedStates();
  void SetMinDBValue(float db);
  float GetMinDBValue() const { return minDb_; }
  void SetShowPeakHold(bool show);
  // A vertical meter at least kScaleMinWidth wide shows its dB scale in a
  // column at its left: a mark every 6 dB from 0 dB down to the floor.
  void SetShowScale(bool show);
  static constexpr float kScaleWidth = 22;
  static constexpr float kScaleMinWidth = 50;
  // Where the channels' bars start across the meter (after the scale).
  float BarsLeft() const;
  // The factor a held peak keeps at each new level (0.99997: slow fall).
  void SetPeakDecay(float factor) { decay_ = factor; }

  float GetLevel(std::uint32_t meter, int channel) const;
  float GetPeak(std::uint32_t meter, int channel) const;
  bool IsClipped(std::uint32_t meter, int channel) const;

  void UI_Draw(drawbot::DrawContext& context) override;

 private:
  struct Channel {
    float level = 0;
    float peak = 0;
    bool clipped = false;
  };
  struct Meter {
    std::uint32_t id;
    int type;
    std::u16string name;
    std::vector<Channel> channels;
  };
  const Channel* Find(std::uint32_t meter, int channel) const;
  float Fraction(float amplitude) const;

  std::vector<Meter> meters_;
  std::uint32_t nextId_ = 1;
  float minDb_ = -60;
  float decay_ = 0.99f;
  bool showPeaks_ = true;
  bool showScale_ = true;
};

}  // namespace yului::controls
