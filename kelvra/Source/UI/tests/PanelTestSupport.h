#pragma once
// What the tests of the program's panels and dialogs share: an application
// object on fresh preferences whose usage events land in a file of the test
// case's own, and a listener that writes down every change of a preference
// group.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Tracebook/Tracebook.h"
#include "framework/property/Atom.h"
#include "framework/property/IPropertySet.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui::testsupport {

// The application object of a test: fresh, empty preferences (as on a first
// start), the application's own properties bound to them, and a usage log
// of its own. Build it after the test's UiPump.
class PanelApp {
 public:
  PanelApp()
      : PanelApp([](const std::string& package) { return std::make_unique<RecordingServices>(package); }) {}
  // With services of the test's own kind, made for the package folder.
  template <class Make>
  explicit PanelApp(Make makeServices) {
    setenv("KELVRA_CACHE_DIR", cache_.c_str(), 1);
    // The folder is the process's: a case run after another starts a new log.
    std::filesystem::remove(cache_ + "/usage.jsonl");
    appProps::CAppProps::Destroy();
    appProps::CAppProps::Get()->Load(yulcore::ToUTF16(home_.prefs + "/none.xml").c_str());
    app_ = std::make_unique<App>(makeServices(home_.package));
    app_->BindPreferences();
    log_ = UTOpenLog("Kelvra");
    app_->SetUsageLogHandle(log_);
  }
  ~PanelApp() {
    app_->SetUsageLogHandle(nullptr);
    UTCloseLog(log_);
    app_->UnbindPreferences();
    app_.reset();
    appProps::CAppProps::Destroy();
  }
  PanelApp(const PanelApp&) = delete;
  PanelApp& operator=(const PanelApp&) = delete;

  App& operator*() { return *app_; }
  App* operator->() { return app_.get(); }
  appProps::CAppProps& Preferences() { return *appProps::CAppProps::Get(); }

  // The usage events logged so far, each as "category / action / label".
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    std::ifstream in(cache_ + "/usage.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (line.find("\"kind\":\"event\"") == std::string::npos) continue;
      events.push_back(Field(line, "category") + " / " + Field(line, "action") + " / " +
                       Field(line, "label"));
    }
    return events;
  }
  // The items of the data groups logged so far, as "key = value".
  std::vector<std::string> GroupItems() const {
    std::vector<std::string> items;
    std::ifstream in(cache_ + "/usage.jsonl");
    for (std::string line; std::getline(in, line);)
      if (line.find("\"kind\":\"item\"") != std::string::npos)
        items.push_back(Field(line, "key") + " = " + Field(line, "value"));
    return items;
  }

 private:
  static std::string Field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    std::size_t at = line.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    return line.substr(at, line.find('"', at) - at);
  }

  std::string cache_ = testkit::TempPath("cache");
  AppHome home_;
  std::unique_ptr<App> app_;
  void* log_ = nullptr;
};

// Every change of a set's keys, as "Key=value" with the value read as the
// given type when the change arrives (what a listener such as the monitor's
// video view sees).
class ChangeLog : public qd::property::PropertyNotification {
 public:
  explicit ChangeLog(qd::property::IPropertySet* set) : set_(set) { set_->Advise(this, 0, 0, 2); }
  ~ChangeLog() override { set_->Unadvise(this, 0, 2); }
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  void OnPropertyChanged(qd::property::IPropertySet*, qd::property::QDAtom atom, std::int32_t,
                         std::uint32_t) override {
    changes.push_back(QDAtomName(atom));
  }
  // The changes of one key.
  int Count(const std::string& key) const {
    int n = 0;
    for (const std::string& c : changes) n += c == key;
    return n;
  }

  std::vector<std::string> changes;

 private:
  qd::property::IPropertySet* set_;
};

// A float or 32-bit value of a set.
template <class T>
T Value(qd::property::IPropertySet* set, const char* key) {
  T value{};
  qd::property::QDAtom type = 0;
  std::int32_t size = sizeof(T);
  set->GetProp(&type, 0, QDGetAtom(key), &value, &size);
  return value;
}

}  // namespace kelvra::ui::testsupport
