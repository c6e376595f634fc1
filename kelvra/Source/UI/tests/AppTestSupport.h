#pragma once
// What the application object's tests share: folders of their own, and the
// program's services with every call recorded.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/ProductionAppServices.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui::testsupport {

// The preferences and documents folders of this test case alone (test cases
// of one program run side by side).
struct AppHome {
  std::string prefs = testkit::TempPath("prefs");
  std::string docs = testkit::TempPath("docs");
  std::string package = testkit::TempPath("package");
  AppHome() {
    for (const std::string& dir : {prefs, docs, package}) std::filesystem::create_directories(dir);
    setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
    setenv("KELVRA_DOCS_DIR", docs.c_str(), 1);
  }
  std::string PreferencesFile() const { return prefs + "/AppPropsKelv.xml"; }
};

// The running program's services, each call recorded by name. `before`
// runs a check when a call of that name arrives, so a test can look at the
// application's state at that point of the start-up or shut-down.
class RecordingServices : public ProductionAppServices {
 public:
  explicit RecordingServices(std::string packageDir) : packageDir_(std::move(packageDir)) {
    SetObserver([this](std::string_view call) {
      calls.emplace_back(call);
      if (auto it = before.find(std::string(call)); it != before.end()) it->second();
    });
  }

  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> before;
  bool frameworkFails = false;
  bool screenSaverActive = true;
  bool scriptParser = true;

  std::u16string PackageDir() override {
    ProductionAppServices::PackageDir();
    return yulcore::ToUTF16(packageDir_);
  }
  bool FrameworkInitApplication(const std::function<bool()>& frameworkInit) override {
    const bool ok = ProductionAppServices::FrameworkInitApplication(frameworkInit);
    return ok && !frameworkFails;
  }
  bool ScreenSaverOff() override {
    ProductionAppServices::ScreenSaverOff();
    return screenSaverActive;
  }
  bool ScriptParserCreate(qd::ctrl::CallBackDelayer* delayer) override {
    ProductionAppServices::ScriptParserCreate(delayer);
    return scriptParser;
  }

 private:
  std::string packageDir_;
};

// The names of the recorded calls from `first` on (all when empty).
inline std::vector<std::string> CallsFrom(const std::vector<std::string>& calls, const std::string& first) {
  auto it = first.empty() ? calls.begin() : std::find(calls.begin(), calls.end(), first);
  return {it, calls.end()};
}

}  // namespace kelvra::ui::testsupport
