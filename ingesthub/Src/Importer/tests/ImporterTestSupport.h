/*
 * Gives importer tests a private, scriptable copy of a harness plug-in and a wrapper that can
 * replace its entry point. A test makes a copy, calls Script to load it and fetch its exports,
 * sets answers through them, and after running host code reads back the logged selectors. The
 * wrapper takes a real plug-in and forwards to it, apart from its own reference count, the import
 * entry point and, if set, the resource table.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "Hookwell/PluginImpl.h"
#include "Importer/LocalImporterModule.h"
#include "LoggingImporter.h"
#include "PluginSupportShutdownAtEnd.h"
#include "testing/TempFiles.h"

namespace ingesthub_test {

inline std::string HarnessPath(const std::string& name) {
  return std::string(KELVRA_HARNESS_DIR) + "/" + name + ".cvm";
}

// Searches the process's memory map as text, so it works only where /proc exists. The match is on
// a substring: pass the full path, as a shorter one also matches longer names.
inline bool IsMapped(const std::string& path) {
  return kelvra::testkit::ReadFile("/proc/self/maps").find(path) != std::string::npos;
}

// A copy of a logging importer of the test's own (its state is its own) and
// its scripting exports.
struct HarnessCopy {
  // Must run inside a test, since the file name is built from the current test's suite and name.
  // The serial number keeps several copies in one test apart, and a distinct file is what makes
  // the loader give each copy its own globals. A file left by an earlier run is overwritten.
  explicit HarnessCopy(const std::string& harness = "LoggingImporterA") {
    static std::atomic<int> serial{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = kelvra::testkit::TempPath(std::string("harness-") + info->test_suite_name() + "-" + info->name() +
                                     "-" + std::to_string(serial++) + ".cvm");
    std::filesystem::copy_file(HarnessPath(harness), path, std::filesystem::copy_options::overwrite_existing);
    plugin = QV::PluginImpl::Create(path);
  }
  // Loads the copy (as the host's first call would) and finds the exports.
  void Script() {
    reset = reinterpret_cast<HarnessResetFunc>(plugin->GetEntryPoint(u"HarnessReset"));
    setAnswer = reinterpret_cast<HarnessSetAnswerFunc>(plugin->GetEntryPoint(u"HarnessSetAnswer"));
    setRecord = reinterpret_cast<HarnessSetRecordFunc>(plugin->GetEntryPoint(u"HarnessSetRecord"));
    setFault = reinterpret_cast<HarnessSetFaultFunc>(plugin->GetEntryPoint(u"HarnessSetFault"));
    callCount = reinterpret_cast<HarnessCallCountFunc>(plugin->GetEntryPoint(u"HarnessCallCount"));
    logEntry = reinterpret_cast<HarnessLogEntryFunc>(plugin->GetEntryPoint(u"HarnessLogEntry"));
    // A missing export ends only this function, before reset is called; the calling test runs on
    // unless it checks for the failure itself.
    ASSERT_TRUE(reset && setAnswer && setRecord && setFault && callCount && logEntry);
    reset();
  }
  // Needs Script first. Reads entries from index 0 until the export answers something other than
  // 1: with three calls logged, indexes 0 to 2 are kept and index 3 ends the loop.
  std::vector<std::int32_t> Selectors() const {
    std::vector<std::int32_t> selectors;
    HarnessCall call;
    for (std::int32_t i = 0; logEntry(i, &call) == 1; ++i) selectors.push_back(call.selector);
    return selectors;
  }
  // Does not look at the export's answer, so an index past the end of the log is not reported
  // here.
  HarnessCall Call(std::int32_t index) const {
    HarnessCall call{};
    logEntry(index, &call);
    return call;
  }

  std::string path;
  KWB::InterfaceRef<QV::IPlugin> plugin;
  // Null until Script has run, and pointing into the loaded library afterwards, so they must not
  // be called once it is unmapped.
  HarnessResetFunc reset = nullptr;
  HarnessSetAnswerFunc setAnswer = nullptr;
  HarnessSetRecordFunc setRecord = nullptr;
  HarnessSetFaultFunc setFault = nullptr;
  HarnessCallCountFunc callCount = nullptr;
  HarnessLogEntryFunc logEntry = nullptr;
};

// A plug-in object that is a real harness copy in everything but its entry
// point, which a test chooses (null: a plug-in without one).
class EntryPlugin final : public QV::IPlugin {
 public:
  // The count starts at 1 and Adopt takes over that reference, so the returned one is the only
  // owner.
  static KWB::InterfaceRef<QV::IPlugin> Create(KWB::InterfaceRef<QV::IPlugin> real, xImportEntryFunc entry) {
    return KWB::InterfaceRef<QV::IPlugin>::Adopt(new EntryPlugin(std::move(real), entry));
  }
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The count is kept in a local because the member is gone after the delete.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Answered by the real plug-in, so an interface obtained here need not lead back to this wrapper
  // and its replaced entry point.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    return real_->QueryInterface(iid, object);
  }
  std::shared_ptr<KWB::Module> Load() override { return real_->Load(); }
  void Free() override { real_->Free(); }
  std::u16string GetFullPath() override { return real_->GetFullPath(); }
  std::u16string GetTitle() override { return real_->GetTitle(); }
  std::uint32_t GetType() override { return real_->GetType(); }
  std::uint32_t GetDrawType() override { return real_->GetDrawType(); }
  std::uint32_t GetVersion() override { return real_->GetVersion(); }
  std::u16string GetMatchName() override { return real_->GetMatchName(); }
  std::u16string GetCategory() override { return real_->GetCategory(); }
  void* GetEntryPoint(const std::u16string& name) override {
    // A null entry is returned as it is, without falling back to the real export.
    return name == u"xImportEntry" ? reinterpret_cast<void*>(entry_) : real_->GetEntryPoint(name);
  }
  const CvPiPLRecord* GetPiPL() override { return real_->GetPiPL(); }
  const QV::PluginResources* GetResModule() override {
    return resources_ != nullptr ? resources_ : real_->GetResModule();
  }
  void ReleaseResModule(const QV::PluginResources* resources) override {
    // The replacement table belongs to the test and must not reach the real plug-in's release.
    // Keep the same table set between getting and releasing, because the comparison uses the
    // current one.
    if (resources != resources_) real_->ReleaseResModule(resources);
  }
  std::int32_t LoadPiPL() override { return real_->LoadPiPL(); }
  void SetDrawType(std::uint32_t drawType) override { real_->SetDrawType(drawType); }

  // Stands in for the file's resource table (not owned).
  void SetResources(const QV::PluginResources* resources) { resources_ = resources; }

 private:
  EntryPlugin(KWB::InterfaceRef<QV::IPlugin> real, xImportEntryFunc entry)
      : real_(std::move(real)), entry_(entry) {}
  KWB::InterfaceRef<QV::IPlugin> real_;
  xImportEntryFunc entry_;
  // Null means that the real plug-in's table is used.
  const QV::PluginResources* resources_ = nullptr;
  std::atomic<std::int32_t> references_{1};
};

}  // namespace ingesthub_test
