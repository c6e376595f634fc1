// The usage events the application sends for itself and for its panels.
#include <cstdio>
#include <string>

#include "Source/UI/App.h"
#include "Tracebook/Tracebook.h"

namespace kelvra::ui {

namespace {

std::string Number(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return text;
}

}  // namespace

std::int32_t App::LogUsageEvent(const char* category, const char* action, const char* label,
                                std::int32_t value1, std::int32_t value2) {
  if (usageLogHandle_ == nullptr) return 0;
  return UTLogEvent(usageLogHandle_, category, action, label, value1, value2);
}

void App::LogZebraSettingsUsage() {
  if (usageLogHandle_ == nullptr) return;
  static constexpr char kCategory[] = "Field Monitor", kAction[] = "Zebra", kLabel[] = "Save Zebra Settings";
  UTLogEvent(usageLogHandle_, kCategory, kAction, kLabel, 0, 0);
  UTGroup group = 0;
  if (UTNewDataGroup(usageLogHandle_, kCategory, kAction, kLabel, &group, 0, 0) != 0) return;
  const auto add = [&](const char* key, const std::string& value) {
    UTAddToGroup(usageLogHandle_, group, key, value.c_str());
  };
  add("Zebra 1 Mode", Zebra1Mode.Get() != 0 ? "Zebra 1 Mode - Dark" : "Zebra 1 Mode - Light");
  add("Zebra 1 Brightness", Number(Zebra1Bright.Get()));
  add("Zebra 1 Darkness", Number(Zebra1Dark.Get()));
  add("Zebra 2 Mode", Zebra2Mode.Get() != 0 ? "Zebra 2 Mode - Dark" : "Zebra 2 Mode - Light");
  add("Zebra 2 Brightness", Number(Zebra2Bright.Get()));
  add("Zebra 2 Darkness", Number(Zebra2Dark.Get()));
}

}  // namespace kelvra::ui
