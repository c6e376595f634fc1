#pragma once

#include <atomic>
#include <string>

#include "Importer/ImporterInstance.h"
#include "ImporterInstanceLink.h"

namespace QV {

// An importer instance of the pool as the importer objects and their
// streams reach it: its file quiets while nobody reads it and opens again
// for the next period of use.
class PooledInstanceLink final : public ImporterInstanceLink {
 public:
  // `callbackInstanceID`: the importer's id, handed to the plug-in with
  // every open of the file. `openThroughModule`: the module opens the
  // instance itself (media it makes has no file), no selector is sent.
  static KWB::InterfaceRef<PooledInstanceLink> Create(const KWB::InterfaceRef<ImporterModule>& module,
                                                      std::uint32_t fileType,
                                                      std::int32_t callbackInstanceID = 0,
                                                      bool openThroughModule = false);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // Opens `path` in the plug-in: its result mapped.
  std::int32_t Open(const std::u16string& path);
  // The open of an instance the module opens: its result mapped.
  std::int32_t OpenThroughModule(const ImporterInstance::ModuleOpenArguments& arguments) {
    return instance_->Open(arguments);
  }
  void Close() { instance_->Close(); }
  const KWB::InterfaceRef<ImporterInstance>& Instance() const { return instance_; }

  KWB::CriticalSection& GetLock() override { return instance_->GetLock(); }
  std::int32_t UnquietPeriodBegin() override;
  void UnquietPeriodEnd() override { instance_->UnquietPeriodEnd(); }
  std::int32_t CallSelector(std::int32_t selector, std::intptr_t param) override {
    return instance_->CallSelector(nullptr, selector, param, {});
  }
  std::int32_t CallGetInfo(void* fileInformation) override { return instance_->GetInfo(fileInformation); }
  std::int32_t CallAsyncModule(std::int32_t kind, void* record,
                               const std::vector<std::uint8_t>& settings) override {
    return instance_->CallAsyncModule(kind, record, &settings, {});
  }
  std::int32_t GetRecordTime(std::int64_t* date, yulmediatypes::TickTime* timeOfDay) override {
    return instance_->GetRecordTime(date, timeOfDay);
  }
  void* GetInstanceData() override { return instance_->GetPrivateData(); }
  void SetInstanceData(void* data) override { instance_->SetPrivateData(data); }
  std::u16string GetFilePath() override { return instance_->GetPath(); }
  void SetFileName(const std::u16string& name) override { instance_->SetFileName(name); }
  std::uint32_t GetFileType() override { return static_cast<std::uint32_t>(instance_->GetFileType()); }
  bool HasOpenFile() override { return !instance_->NoFileOpen(); }
  ImporterModule* GetModule() override { return instance_->GetModule().Get(); }
  std::int32_t SetFileCount(std::int32_t count) override { return instance_->SetFileCount(count); }

 private:
  explicit PooledInstanceLink(KWB::InterfaceRef<ImporterInstance> instance)
      : instance_(std::move(instance)) {}
  ~PooledInstanceLink() override = default;

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<ImporterInstance> instance_;
};

}  // namespace QV
