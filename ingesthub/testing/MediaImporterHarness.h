#pragma once

// A copy of the logging media importer of the test's own (each copy is a
// plug-in file of its own path, so its script and log are its own), its
// scripting exports, and helpers that build the records it answers with.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Hookwell/PluginImpl.h"
#include "LoggingMediaImporter.h"
#include "MediaImporterSDK.h"
#include "Sprigwell/SDKString.h"
#include "testing/TempFiles.h"

namespace ingesthub_test {

inline bool PluginIsMapped(const std::string& path) {
  return kelvra::testkit::ReadFile("/proc/self/maps").find(path) != std::string::npos;
}

struct MediaHarness {
  MediaHarness() {
    static std::atomic<int> serial{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("media-harness-") + (info ? info->test_suite_name() : "none") + "-" +
                       (info ? info->name() : "none") + "-" + std::to_string(serial++) + ".cvm";
    for (char& c : name)
      if (c == '/') c = '_';
    path = kelvra::testkit::TempPath(name);
    std::filesystem::copy_file(std::string(KELVRA_HARNESS_DIR) + "/LoggingMediaImporter.cvm", path,
                               std::filesystem::copy_options::overwrite_existing);
    plugin = QV::PluginImpl::Create(path);
  }

  // Loads the copy and finds the exports (the host's first call would load
  // it too: the code is mapped once).
  void Script() {
    auto find = [&](const char16_t* name) { return plugin->GetEntryPoint(name); };
    reset = reinterpret_cast<HarnessMIResetFunc>(find(u"HarnessMIReset"));
    setAnswer = reinterpret_cast<HarnessMISetAnswerFunc>(find(u"HarnessMISetAnswer"));
    queuePatch = reinterpret_cast<HarnessMIQueuePatchFunc>(find(u"HarnessMIQueuePatch"));
    setCompletion = reinterpret_cast<HarnessMISetCompletionFunc>(find(u"HarnessMISetCompletion"));
    setAudioChannels = reinterpret_cast<HarnessMISetAudioChannelsFunc>(find(u"HarnessMISetAudioChannels"));
    addFile = reinterpret_cast<HarnessMIAddFileFunc>(find(u"HarnessMIAddFile"));
    runHeld = reinterpret_cast<HarnessMIRunHeldFunc>(find(u"HarnessMIRunHeld"));
    heldCount = reinterpret_cast<HarnessMIHeldCountFunc>(find(u"HarnessMIHeldCount"));
    joinThreads = reinterpret_cast<HarnessMIJoinThreadsFunc>(find(u"HarnessMIJoinThreads"));
    callCount = reinterpret_cast<HarnessMICallCountFunc>(find(u"HarnessMICallCount"));
    logEntry = reinterpret_cast<HarnessMILogEntryFunc>(find(u"HarnessMILogEntry"));
    ASSERT_TRUE(reset && setAnswer && queuePatch && setCompletion && setAudioChannels && addFile && runHeld &&
                heldCount && joinThreads && callCount && logEntry);
    reset();
  }

  // Init answers with this priority and file-type list.
  void ScriptInit(std::int32_t priority, std::string_view fileTypes) {
    MediaImporterInitRecord init{};
    init.priority = priority;
    init.fileTypes = QV::SDKString::Allocate(fileTypes);
    queuePatch(kMediaImporterSelector_Init, 1, 0, &init, sizeof init);
  }

  // A text the plug-in writes as a CvSDKString at `offset` of a record.
  void QueueText(std::int32_t selector, std::int32_t which, std::int32_t offset, std::string_view text) {
    const CvSDKString handle = QV::SDKString::Allocate(text);
    queuePatch(selector, which, offset, &handle, sizeof handle);
  }
  // The clip's stream descriptions, in order: each stream's kind and the
  // handle of its name "stream<n>", at offset 4 of the description.
  void QueueStreamDescriptions(const std::vector<std::int32_t>& kinds) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      std::uint8_t bytes[4 + sizeof(CvSDKString)];
      const CvSDKString name = QV::SDKString::Allocate("stream" + std::to_string(i));
      std::memcpy(bytes, &kinds[i], 4);
      std::memcpy(bytes + 4, &name, sizeof name);
      queuePatch(kMediaImporterSelector_GetStreamDescription, 2, 4, bytes, sizeof bytes);
    }
  }
  template <class Record>
  void QueueRecord(std::int32_t selector, std::int32_t which, const Record& record) {
    queuePatch(selector, which, 0, &record, sizeof record);
  }
  template <class Record>
  void Complete(std::int32_t selector, std::int32_t mode, std::int32_t result, const Record& record,
                bool doubled = false) {
    setCompletion(selector, mode, result, doubled ? 1 : 0, &record, sizeof record);
  }

  std::vector<std::int32_t> Selectors() const {
    std::vector<std::int32_t> selectors;
    HarnessMICall call;
    for (std::int32_t i = 0; logEntry(i, &call) == 1; ++i) selectors.push_back(call.selector);
    return selectors;
  }
  // The calls of one selector, in order.
  std::vector<HarnessMICall> Calls(std::int32_t selector) const {
    std::vector<HarnessMICall> found;
    HarnessMICall call;
    for (std::int32_t i = 0; logEntry(i, &call) == 1; ++i)
      if (call.selector == selector) found.push_back(call);
    return found;
  }
  // The records are packed: compare their fields as values (`+field`), as a
  // reference to a packed field may be misaligned.
  template <class Record>
  static Record Param2(const HarnessMICall& call) {
    Record record{};
    std::memcpy(&record, call.record2, sizeof record);
    return record;
  }
  template <class Record>
  static Record Param1(const HarnessMICall& call) {
    Record record{};
    std::memcpy(&record, call.record1, sizeof record);
    return record;
  }

  std::string path;
  KWB::InterfaceRef<QV::IPlugin> plugin;
  HarnessMIResetFunc reset = nullptr;
  HarnessMISetAnswerFunc setAnswer = nullptr;
  HarnessMIQueuePatchFunc queuePatch = nullptr;
  HarnessMISetCompletionFunc setCompletion = nullptr;
  HarnessMISetAudioChannelsFunc setAudioChannels = nullptr;
  HarnessMIAddFileFunc addFile = nullptr;
  HarnessMIRunHeldFunc runHeld = nullptr;
  HarnessMIHeldCountFunc heldCount = nullptr;
  HarnessMIJoinThreadsFunc joinThreads = nullptr;
  HarnessMICallCountFunc callCount = nullptr;
  HarnessMILogEntryFunc logEntry = nullptr;
};

}  // namespace ingesthub_test
