/*
 * Plays a media module from a few stored values and one function supplied by the test. Make builds
 * a module with at most one format, MakeListing one with a ready list, and both return it through
 * the interface type. GetSupportedFileTypes, GetPriority and NoFile report the stored values,
 * while CreateMediaInfo counts the call and forwards it to the test's function.
 */
#pragma once

// A media module for tests and benchmarks of the file-type tables and the
// factory: a priority, one format with a filter text (none when empty), the
// no-file capability, and a creation the test scripts.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Importer/IMediaModule.h"
#include "KWBFoundation/InterfaceRef.h"

namespace ingesthub_testing {

class FakeMediaModule final : public QV::IMediaModule {
 public:
  using Creation = std::function<std::int32_t(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>*,
                                              const std::u16string& path, std::int32_t fileType,
                                              YW::BinaryData&, QV::ImporterOptions&, std::uint8_t*)>;
  // With an empty filter no format is added, so fileType and flags have no effect: Make(100) gives
  // a module of priority 100 that lists nothing.
  static KWB::InterfaceRef<QV::IMediaModule> Make(std::int32_t priority, std::u16string filter = u"",
                                                  bool noFile = false, std::int32_t fileType = 1,
                                                  std::uint32_t flags = 0) {
    auto* module = new FakeMediaModule;
    module->priority_ = priority;
    module->noFile_ = noFile;
    if (!filter.empty())
      module->formats_.push_back(QV::FileDesc{fileType, u"Fake", std::move(filter), flags, {}});
    return KWB::InterfaceRef<QV::IMediaModule>::Adopt(module);
  }
  // A module of the given formats (descriptions, patterns, kinds).
  static KWB::InterfaceRef<QV::IMediaModule> MakeListing(std::vector<QV::FileDesc> formats,
                                                         std::int32_t priority = 100) {
    auto* module = new FakeMediaModule;
    module->priority_ = priority;
    module->formats_ = std::move(formats);
    return KWB::InterfaceRef<QV::IMediaModule>::Adopt(module);
  }
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Offers no interface at all, not even its own, and clears the output so the caller is not left
  // with an old pointer.
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::u16string GetMatchName() override { return u"fake"; }
  std::u16string GetTitle() override { return u"Fake"; }
  void GetSupportedFileTypes(std::vector<QV::FileDesc>* formats) override { *formats = formats_; }
  std::vector<std::u16string> GetSupportedInstanceStrings() override { return {}; }
  std::int32_t GetPriority() override { return priority_; }
  // True on equality only: a module of priority 100 accepts 100 and refuses 99.
  bool CheckPriority(std::int32_t priority) override { return priority == priority_; }
  std::uint32_t GetImporterID() override { return 0; }
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool NoFile() override { return noFile_; }
  std::int32_t CreateMediaInfo(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo,
                               const std::u16string& path, std::int32_t fileType, YW::BinaryData& data,
                               QV::ImporterOptions& options, const QV::ImporterInterpretation&, bool,
                               std::uint8_t* outByte, bool, bool) override {
    // Counted before the function runs, so failed creations and calls without a function are
    // included.
    ++creations;
    *mediaInfo = {};
    // With no function set the call fails: the constant has its top bit set, so the cast makes it
    // negative.
    return creation ? creation(mediaInfo, path, fileType, data, options, outByte)
                    : static_cast<std::int32_t>(0xA0070077u);
  }

  // Assigned through a pointer to this class, as Make returns the interface. It does not receive
  // the interpretation or the three bool arguments of CreateMediaInfo.
  Creation creation;
  std::atomic<int> creations{0};

 private:
  // Starts at one for the reference that Adopt takes over in Make and MakeListing.
  std::atomic<std::int32_t> references_{1};
  std::int32_t priority_ = 0;
  bool noFile_ = false;
  std::vector<QV::FileDesc> formats_;
};

}  // namespace ingesthub_testing
