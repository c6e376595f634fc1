// The application's usage events: single events of every part through
// LogUsageEvent, and the groups the application itself reports. Nothing is
// sent unless the usage-data programme runs (its log handle is not null).
#include <cstdio>

#include "Source/UI/App.h"
#include "Tracebook/Tracebook.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"

namespace kelvra::ui {

namespace {

// `format` must consume exactly one double. With "%f", 29.97 becomes "29.970000". Text longer than
// 63 characters is cut, and snprintf still terminates it.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Integer(std::int64_t value) { return std::to_string(value); }

// A group's keys and values, sent in order under one group.
class Group {
 public:
  // Opens the group in the log at once and stores its id in group_, which Add needs. The handle is
  // used without a null test here, so callers check it before they make a Group.
  Group(void* log, const char* category, const char* action, const char* label) : log_(log) {
    UTNewDataGroup(log_, category, action, label, &group_, 0, 0);
  }
  // Returns the same object so that calls can be chained on a temporary Group, which lives until
  // the end of the full statement. Keys are sent in the order of the chain.
  Group& Add(const char* key, const std::string& value) {
    UTAddToGroup(log_, group_, key, value.c_str());
    return *this;
  }

 private:
  void* log_;
  UTGroup group_ = 0;
};

}  // namespace

std::int32_t App::LogUsageEvent(const char* category, const char* action, const char* label,
                                std::int32_t value1, std::int32_t value2) {
  // Without a running programme the event is dropped and 0 returned, so callers need no test of
  // their own for a single event.
  if (usageLogHandle_ == nullptr) return 0;
  return UTLogEvent(usageLogHandle_, category, action, label, value1, value2);
}

// Coming to the front refreshes the clips; going to the back saves them only while a project is
// open. The usage event follows that work in both directions.
void App::OnActivate(bool active) {
  if (active) {
    RefreshClipsOnActivation();
    LogUsageEvent("Application", "", "Activated", 0, 0);
  } else {
    if (IsProjectOpen()) services_->SaveClipsOnDeactivate();
    LogUsageEvent("Application", "", "Lost Focus", 0, 0);
  }
}

void App::LogRecordingUsage(const CClipInfo& clip, bool intoPlaceholder, bool startedByCamera) {
  // Leaves before any value is gathered, and keeps the null handle away from Group.
  if (usageLogHandle_ == nullptr) return;
  const std::uint32_t mode = RecordingMode;
  // Modes other than 0 and 1 are sent as empty text; the key itself still goes out.
  const char* modeText = mode == 0 ? "Shot-Recording Mode" : mode == 1 ? "Take-Recording Mode" : "";
  const char* format = "";
  // A format code not listed here leaves the text empty, so a new file format needs its own case
  // to be told apart in the log.
  switch (clip.GetFileFormat()) {
    case 0:
      format = "AVI Type 1";
      break;
    case 1:
      format = "AVI Type 2";
      break;
    case 2:
      format = "Quicktime";
      break;
    case 200:
      format = "MPEG2Transport";
      break;
    default:
      break;
  }
  std::u16string duration = clip.GetDurationDisplayString();
  // The limit counts UTF-16 units. The UTF-8 text sent later can be longer than 79 bytes if it
  // holds characters outside ASCII.
  if (duration.size() > 79) duration.resize(79);
  // Both sides become double before the division, which keeps the fraction: one and a half times
  // kTicksPerSecond gives 1.5, sent as "1.500000".
  const double seconds =
      static_cast<double>(clip.GetDuration()) / static_cast<double>(yulmediatypes::kTicksPerSecond);
  const double rate = yulmediatypes::FrameRate::Create(clip.GetFrameDuration()).GetFramesPerSecond();
  Group(usageLogHandle_, "Recording", "", "Record Clip")
      .Add("ProjectID", yulcore::ToUTF8(ProjectGuid.Get()))
      .Add("Recording Mode", modeText)
      .Add("Recorded Into", intoPlaceholder ? "Placeholder" : "New Clip")
      .Add("File Format", format)
      .Add("Flagged Frames", RemoveFlaggedFrames != 0u ? "Removed" : "All Frames")
      .Add("Slave Recording Mode", startedByCamera ? "Recording Mode - Camera" : "Recording Mode - Kel")
      .Add("Take Number", "Take " + Integer(clip.GetTake()))
      .Add("Duration_Formatted", yulcore::ToUTF8(duration))
      .Add("Duration_Raw_Seconds", Format("%f", seconds))
      .Add("Width", Integer(clip.GetImageWidth()))
      .Add("Height", Integer(clip.GetImageHeight()))
      .Add("Framerate", Format("%f", rate));
}

void App::LogZebraSettingsUsage() {
  // LogUsageEvent tests the handle itself, but Group does not, so this check has to stay ahead of
  // the group.
  if (usageLogHandle_ == nullptr) return;
  LogUsageEvent("Field Monitor", "Zebra", "Save Zebra Settings", 0, 0);
  // The group repeats the category, action and label of the single event before it and adds the
  // values. Any nonzero mode is reported as Dark, and the brightness and darkness are both sent
  // whichever mode is set.
  Group(usageLogHandle_, "Field Monitor", "Zebra", "Save Zebra Settings")
      .Add("Zebra 1 Mode", Zebra1Mode != 0u ? "Zebra 1 Mode - Dark" : "Zebra 1 Mode - Light")
      .Add("Zebra 1 Brightness", Format("%f", Zebra1Bright.Get()))
      .Add("Zebra 1 Darkness", Format("%f", Zebra1Dark.Get()))
      .Add("Zebra 2 Mode", Zebra2Mode != 0u ? "Zebra 2 Mode - Dark" : "Zebra 2 Mode - Light")
      .Add("Zebra 2 Brightness", Format("%f", Zebra2Bright.Get()))
      .Add("Zebra 2 Darkness", Format("%f", Zebra2Dark.Get()));
}

void App::LogColorBarsSettingsUsage() {
  // Needed for the Group below, as in LogZebraSettingsUsage. The values are read from the settings
  // at this moment, so new ones must be stored before the call.
  if (usageLogHandle_ == nullptr) return;
  LogUsageEvent("Field Monitor", "Color Bars", "Save Color Bars Settings", 0, 0);
  Group(usageLogHandle_, "Field Monitor", "Color Bars", "Save Color Bars Settings")
      .Add("Color Bars Brightness", Format("%f", Brightness.Get()))
      .Add("Color Bars Chroma", Format("%f", Chroma.Get()))
      .Add("Color Bars Phase", Format("%f", Phase.Get()))
      .Add("Color Bars Contrast", Format("%f", Contrast.Get()))
      .Add("Color Bars Blue Filter",
           BlueFilterEnabled != 0u ? "Blue Bars - Enabled" : "Blue Bars - Disabled");
}

}  // namespace kelvra::ui
