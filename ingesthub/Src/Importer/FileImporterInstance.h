#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "ImporterInstanceLink.h"
#include "KWBFoundation/InterfaceRef.h"

namespace QV {

// The plug-in instance of one file of a file importer: opened once through
// the module (OpenFile), closed at the end (CloseFile). It never quiets, so
// an unquiet period only checks that the file is open, and holds the
// instance's lock while it lasts. The importer pool's
// instances, which quiet and reopen files, answer the same link.
class FileImporterInstance final : public ImporterInstanceLink {
 public:
  static KWB::InterfaceRef<FileImporterInstance> Create(const KWB::InterfaceRef<ImporterModule>& module,
                                                        std::uint32_t fileType);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // Opens `path` in the plug-in: its result mapped.
  std::int32_t Open(const std::u16string& path);
  void Close();

  KWB::CriticalSection& GetLock() override { return lock_; }
  std::int32_t UnquietPeriodBegin() override;
  void UnquietPeriodEnd() override;
  std::int32_t CallSelector(std::int32_t selector, std::intptr_t param) override;
  std::int32_t CallGetInfo(void* fileInformation) override;
  void* GetInstanceData() override { return privateData_; }
  void SetInstanceData(void* data) override { privateData_ = data; }
  std::u16string GetFilePath() override { return path_; }
  void SetFileName(const std::u16string& name) override { fileName_ = name; }
  std::uint32_t GetFileType() override { return fileType_; }
  bool HasOpenFile() override { return open_; }
  ImporterModule* GetModule() override { return module_.Get(); }

 private:
  FileImporterInstance(const KWB::InterfaceRef<ImporterModule>& module, std::uint32_t fileType)
      : module_(module), fileType_(fileType) {}
  ~FileImporterInstance() override { Close(); }

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<ImporterModule> module_;
  std::uint32_t fileType_;
  KWB::CriticalSection lock_;
  std::u16string path_;
  std::u16string fileName_;
  std::int32_t fileRef_ = -1;
  void* privateData_ = nullptr;
  bool open_ = false;
};

}  // namespace QV
