#include "Source/UI/PreferencesPages.h"

#include "model/Localize.h"

namespace kelvra::ui {

std::vector<boost::intrusive_ptr<yului::dialogs::UI_PageBase>> MakePreferencesPages() {
  struct Page {
    std::uint32_t id;
    const char* nameKey;
  };
  static const Page kPages[] = {
      {35211, "$$$/AppSettingsDialog/Pages/Appearance=Appearance"},
      {35206, "$$$/AppSettingsDialog/Pages/FileHandling=File Handling"},
      {35205, "$$$/AppSettingsDialog/Pages/QualityMonitoring=Quality Monitoring"},
      {35204, "$$$/AppSettingsDialog/Pages/RecordingAndPlayback=Recording and Playback"},
      {35210, "$$$/AppSettingsDialog/Pages/StillImages=Still Images"},
  };
  std::vector<boost::intrusive_ptr<yului::dialogs::UI_PageBase>> pages;
  for (const Page& p : kPages) {
    boost::intrusive_ptr<yului::dialogs::UI_PageBase> page(
        new yului::dialogs::UI_PageBase(p.id, Localize(p.nameKey)));
    page->UI_SetLocalRectF({0, 0, 420, 300});
    pages.push_back(page);
  }
  return pages;
}

}  // namespace kelvra::ui
