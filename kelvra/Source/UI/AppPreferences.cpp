// The preferences file and the binding of the application's properties to it.
#include <filesystem>
#include <system_error>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "model/StringUtility.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

using appProps::Store;

// The child set of the preferences that a row's member binds to.
qd::property::IPropertySet* SetFor(appProps::CAppProps& preferences, Store store) {
  switch (store) {
    case Store::kApplication:
      return preferences.application.Get();
    case Store::kAnalyzer:
      return preferences.analyzer.Get();
    case Store::kClipList:
      return preferences.clipList.Get();
    case Store::kRoot:
      return preferences.Root();
    case Store::kNotBound:
      break;
  }
  return nullptr;
}

// The sets whose every change the application hears.
constexpr std::uint32_t kSetWide = 2;

}  // namespace

appProps::CAppProps& App::Preferences() {
  if (preferences_ == nullptr) preferences_ = appProps::CAppProps::Get();
  return *preferences_;
}

std::u16string App::PreferencesPath() {
  const std::u16string path = services_->PrefDir() + u"/" + appProps::CAppProps::kFileName;
  char16_t buffer[utility::kPathBufferUnits];
  utility::CopyStringToBuffer(path, buffer, utility::kPathBufferUnits);
  return buffer;
}

void App::LoadPreferences() {
  const std::u16string path = PreferencesPath();
  // The result is not looked at: whatever the file gave is kept and every
  // missing key takes its default when the properties bind.
  Preferences().Load(path.c_str());
}

void App::SavePreferences() {
  if (preferences_ == nullptr) return;
  const std::u16string path = PreferencesPath();
  const std::filesystem::path file(yulcore::ToUTF8(path));
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  // A file that could not be read is kept for whoever wants to know why,
  // rather than overwritten with the defaults that replaced it.
  if (preferences_->LoadFailed() && !badPreferencesMoved_) {
    badPreferencesMoved_ = true;
    std::filesystem::path bad = file;
    bad += ".bad";
    std::filesystem::rename(file, bad, ignored);
  }
  preferences_->Save(path.c_str());
}

std::int32_t App::BindPreferences() {
  Preferences();
  for (std::size_t row = 0; row < appProps::kDefaultCount; ++row) {
    AppPropertyTable::Entry* member = properties_.At(row);
    const Store store = appProps::kDefaults[row].store;
    if (member == nullptr || store == Store::kNotBound) continue;
    member->BindTo(SetFor(*preferences_, store));
    if (store == Store::kRoot) member->EnsureChildSet();
  }
  for (qd::property::IPropertySet* set : {preferences_->application.Get(), preferences_->videoPanel.Get()})
    if (set != nullptr) set->Advise(this, 0, 0, kSetWide);
  preferencesBound_ = true;
  return 0;
}

void App::UnbindPreferences() {
  if (!preferencesBound_) return;
  preferencesBound_ = false;
  if (preferences_ != nullptr) {
    for (qd::property::IPropertySet* set : {preferences_->application.Get(), preferences_->videoPanel.Get()})
      if (set != nullptr) set->Unadvise(this, 0, kSetWide);
  }
  for (std::size_t row = 0; row < appProps::kDefaultCount; ++row) {
    AppPropertyTable::Entry* member = properties_.At(row);
    if (member != nullptr && appProps::kDefaults[row].store != Store::kNotBound) member->Unbind();
  }
}

void App::GetAnalyzerSettings(qd::property::IPropertySet** settings) {
  if (settings == nullptr) return;
  appProps::CAppProps& preferences = Preferences();
  if (preferences.analyzer.Get() == nullptr) {
    // Whoever asks never owns the set: one made here stays with the
    // preferences like the one it stands in for.
    qd::property::IPropertySet* fresh = services_->QDCoCreateInstance();
    preferences.analyzer = fresh;
    if (fresh != nullptr) fresh->Release();
  }
  *settings = preferences.analyzer.Get();
}

qd::property::IPropertySet* App::GetVectorScopePanelSettings() {
  return Preferences().vectorScopePanel.Get();
}

qd::property::IPropertySet* App::NextWaveformPanelSettings() {
  return Preferences().NextWaveformPanelSettings();
}

qd::property::IPropertySet* App::NextHistogramPanelSettings() {
  return Preferences().NextHistogramPanelSettings();
}

void App::ReleaseWaveformPanelSettings(qd::property::IPropertySet* settings) {
  Preferences().ReleaseWaveformPanelSettings(settings);
}

void App::ReleaseHistogramPanelSettings(qd::property::IPropertySet* settings) {
  Preferences().ReleaseHistogramPanelSettings(settings);
}

}  // namespace kelvra::ui
