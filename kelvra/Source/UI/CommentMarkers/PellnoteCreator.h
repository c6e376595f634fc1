#pragma once
// The nine preset comments: commands 35281 to 35289 (Ctrl+1 to Ctrl+9 in
// every default key map) and the Insert buttons of the preset view add a
// comment marker with preset text N to the one selected clip, at the
// current time (at the time since its record date for a timestamped
// placeholder), as one undo step "Add Pell Note Marker". The texts are the
// "Application" preferences "Pellnote1" to "Pellnote9". One instance, made
// by the application's start-up. UI thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/CommandIds.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/property/Property.h"
#include "zul/uisupport/CommandAttachment.h"

namespace kelvra::ui {

class PellnoteCreator : public kelvra::appProps::CAppPropsManager,
                        public TimecodeUIListener,
                        public ClipUIListener,
                        public zul::uisupport::CommandAttachment {
 public:
  static constexpr zul::uisupport::CommandID kFirstCommand = kelvra::command::kPellnotePellnote1;
  static constexpr int kPresetCount = 9;
  // What a marker's note holds.
  static constexpr std::size_t kMaxNote = 131;

  PellnoteCreator();
  ~PellnoteCreator() override;
  PellnoteCreator(const PellnoteCreator&) = delete;
  PellnoteCreator& operator=(const PellnoteCreator&) = delete;

  // Adds one marker with `text` to the held clip (nothing without one).
  void AddPellnoteMarker(const std::u16string& text);
  // Preset text `n` (1 to 9), read under the group's lock.
  std::u16string GetPresetText(int n) const;

  bool DoCommand(zul::uisupport::CommandID command) override;
  bool DoCommandEnablement(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                           std::u16string& text) override;

  void CurrentTime(App*, std::int64_t playerPosition, std::int64_t liveTime) override;
  void SelectionChanged(App*, std::vector<CClipInfoPtr> clips) override;

  // The start a preset marker gets on `clip` at `current` (ticks), or -1
  // when every candidate is taken (or the clip has no frame duration to
  // step by).
  static std::int64_t FindPresetTime(const CClipInfo& clip, std::int64_t current);

 private:
  std::array<std::unique_ptr<qd::property::WideStringMember>, kPresetCount> presets_;
  CClipInfoPtr clip_;
  std::int64_t currentTime_ = 0;
};

}  // namespace kelvra::ui
