#pragma once

// An importer module and an importer instance for tests of the importer
// objects: every selector goes to one function the test chooses, which sees
// the raw parameters and answers a plug-in result; the instance maps it as
// the real one does, counts its unquiet periods and can refuse them.

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Importer/FileInformation.h"
#include "Importer/Importer.h"
#include "Importer/ImporterInstanceLink.h"

namespace ingesthub_test {

using SelectorHandler =
    std::function<std::int32_t(std::int32_t selector, std::intptr_t p1, std::intptr_t p2)>;

class FakeModule final : public QV::ImporterModule {
 public:
  static KWB::InterfaceRef<FakeModule> Make() { return KWB::InterfaceRef<FakeModule>::Adopt(new FakeModule); }
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::u16string GetMatchName() override { return u"fake"; }
  std::u16string GetTitle() override { return u"Fake"; }
  bool GetSupportsVersion7() override { return version7; }
  bool GetSupportsVersion8() override { return version8; }
  std::int32_t CallStaticSelector(std::int32_t selector, std::intptr_t p1, std::intptr_t p2) override {
    return Call(selector, p1, p2);
  }
  std::int32_t CallInstanceSelector(std::vector<std::uint8_t>*, std::int32_t selector, std::intptr_t p1,
                                    std::intptr_t p2, com::GUID) override {
    return Call(selector, p1, p2);
  }
  // A file the handler opens gets a file reference and private data of the
  // module's when the handler gives none.
  std::int32_t OpenFile(std::int32_t* fileRef, ImporterOpenRecord* record) override {
    const std::int32_t answer =
        Call(39, reinterpret_cast<std::intptr_t>(fileRef), reinterpret_cast<std::intptr_t>(record));
    if (answer == 0 && *fileRef == -1) *fileRef = 1;
    if (answer == 0 && record->privatedata == nullptr) record->privatedata = &openData;
    return answer;
  }
  std::int32_t GetFileInfo(ImporterFileAccessRecord* access, void* infoRecord) override {
    return Call(37, reinterpret_cast<std::intptr_t>(access), reinterpret_cast<std::intptr_t>(infoRecord));
  }
  std::int32_t OpenThroughModule(const std::array<std::intptr_t, 5>&) override { return 0; }
  std::int32_t Call(std::int32_t selector, std::intptr_t p1, std::intptr_t p2) {
    {
      KWB::CriticalSection::Lock hold(callsLock);
      calls.push_back(selector);
    }
    return handler ? handler(selector, p1, p2) : 0;
  }
  ImporterInfoRecord& Info() { return info_; }
  void AddFormat(QV::FileDesc format) { formats_.push_back(std::move(format)); }

  SelectorHandler handler;
  int openData = 0;
  KWB::CriticalSection callsLock;
  std::vector<std::int32_t> calls;
  bool version7 = true;
  bool version8 = true;

 private:
  FakeModule() = default;
  std::atomic<std::int32_t> references_{1};
};

class FakeInstance final : public QV::ImporterInstanceLink {
 public:
  static KWB::InterfaceRef<FakeInstance> Make(KWB::InterfaceRef<FakeModule> module,
                                              std::u16string path = u"/clip.mov") {
    auto* instance = new FakeInstance;
    instance->module = std::move(module);
    instance->path = std::move(path);
    return KWB::InterfaceRef<FakeInstance>::Adopt(instance);
  }
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  KWB::CriticalSection& GetLock() override { return lock; }
  std::int32_t UnquietPeriodBegin() override {
    if (unquietResult >= 0) ++openPeriods;
    // A quiet file opened again: the plug-in's private data of the reopening.
    if (reopenData != nullptr) privateData = std::exchange(reopenData, nullptr);
    return unquietResult;
  }
  void UnquietPeriodEnd() override { --openPeriods; }
  // The file reference (here the instance itself) goes first, as a real
  // instance sends it.
  std::int32_t CallSelector(std::int32_t selector, std::intptr_t param) override {
    return QV::Importer::ImporterErrorToKWBResult(
        module->Call(selector, reinterpret_cast<std::intptr_t>(this), param));
  }
  std::int32_t CallGetInfo(void* record) override {
    return QV::Importer::ImporterErrorToKWBResult(
        module->Call(37, 0, reinterpret_cast<std::intptr_t>(record)));
  }
  void* GetInstanceData() override { return privateData; }
  void SetInstanceData(void* data) override { privateData = data; }
  std::u16string GetFilePath() override { return path; }
  void SetFileName(const std::u16string& name) override { fileName = name; }
  std::uint32_t GetFileType() override { return fileType; }
  bool HasOpenFile() override { return hasOpenFile; }
  QV::ImporterModule* GetModule() override { return module.Get(); }
  std::int32_t SetFileCount(std::int32_t count) override {
    fileCount = count;
    return fileCountResult;
  }

  KWB::InterfaceRef<FakeModule> module;
  std::int32_t fileCount = 0;
  std::int32_t fileCountResult = 0;
  KWB::CriticalSection lock;
  std::int32_t unquietResult = 0;
  std::atomic<std::int32_t> openPeriods{0};
  void* privateData = reinterpret_cast<void*>(0x1234);
  void* reopenData = nullptr;
  std::u16string path;
  std::u16string fileName;
  std::uint32_t fileType = 0x4D6F6F56u;
  bool hasOpenFile = true;

 private:
  FakeInstance() = default;
  std::atomic<std::int32_t> references_{1};
};

// File information of a movie: `frames` frames of 25 fps at 720 x 576 with
// stereo sound at 48 kHz, as a plug-in would fill it.
inline QV::FileInformation MovieInfo(std::int32_t frames = 100, bool audio = true) {
  QV::FileInformation info;
  info.Set8(kFileInfo_HasVideo, 1);
  info.Set8(kFileInfo_HasAudio, audio ? 1 : 0);
  info.Set32(kFileInfo_Width, 720);
  info.Set32(kFileInfo_Height, 576);
  info.Set32(kFileInfo_TimeBaseRate, 25);
  info.Set32(kFileInfo_TimeBaseSample, 1);
  info.Set32(kFileInfo_Length, static_cast<std::uint32_t>(frames));
  info.Set8(kFileInfo_FieldType, 0);
  info.Set32(kFileInfo_Channels, 2);
  info.SetFloat(kFileInfo_AudioRate, 48000.0f);
  info.SetInt64(kFileInfo_SampleCount, frames * 1920);
  return info;
}

// File information of a file of stereo sound only: `samples` at `rate`.
inline QV::FileInformation AudioOnly(std::int64_t samples, float rate = 48000.0f) {
  QV::FileInformation info;
  info.Set8(kFileInfo_HasAudio, 1);
  info.Set32(kFileInfo_Channels, 2);
  info.SetFloat(kFileInfo_AudioRate, rate);
  info.SetInt64(kFileInfo_SampleCount, samples);
  return info;
}

}  // namespace ingesthub_test
