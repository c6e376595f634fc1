#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Importer/IMediaModule.h"
#include "ImporterSDK.h"
#include "IngesthubExport.h"
#include "com/Guid.h"

namespace QV {

// Where a module announces its formats: the importer factory, which maps
// extensions and file types to modules.
class ImporterFormatSink {
 public:
  virtual ~ImporterFormatSink() = default;
  // `filter` is a ";"-separated list of "*.ext" patterns.
  virtual void RegisterExtensionList(std::int32_t fileType, const std::u16string& filter) = 0;
  virtual void RegisterCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                                      IMediaModule* module) = 0;
};

// The host's object for one importer: its capability record, the formats it
// reads, and the answers to every capability question. The words no longer
// change once the module is initialised or restored from the cache, so the
// answers read them without a lock.
class INGESTHUB_API ImporterModule : public IMediaModule {
 public:
  ImporterModule();
  ~ImporterModule() override;
  ImporterModule(const ImporterModule&) = delete;
  ImporterModule& operator=(const ImporterModule&) = delete;

  std::uint32_t GetImporterID() override { return importerID_; }
  std::int32_t GetPriority() override { return info_.priority; }
  bool CheckPriority(std::int32_t priority) override { return priority == info_.priority; }
  bool HasSetup() override { return info_.hasSetup != 0; }
  bool CanValidatePrefs() override { return info_.canValidatePrefs != 0; }
  bool NoFile() override { return info_.noFile != 0; }
  bool CanSetupOnDblClick() const { return info_.setupOnDblClk != 0; }
  bool CanCreate() const { return info_.canCreate != 0; }
  bool CanCopy() const { return info_.canCopy != 0; }
  bool CanCalcSizes() const { return info_.canCalcSizes != 0; }
  bool CanSave() const { return info_.canSave != 0; }
  bool CanDelete() const { return info_.canDelete != 0; }
  bool CanTrim() const { return info_.canTrim != 0; }
  bool AvoidAudioConform() const { return info_.avoidAudioConform != 0; }
  bool CanDoContinuousTime() const { return info_.canDoContinuousTime != 0; }
  bool TakesInfoText() const { return info_.takesInfoText != 0; }

  virtual bool GetSupportsVersion7() = 0;
  virtual bool GetSupportsVersion8() = 0;

  void GetSupportedFileTypes(std::vector<FileDesc>* formats) override { *formats = formats_; }
  // One text per format: its file type as a signed decimal number.
  std::vector<std::u16string> GetSupportedInstanceStrings() override;

  // Selectors that concern the plug-in as a whole and carry no instance.
  static bool SelectorIsStatic(std::int32_t selector);
  virtual std::int32_t CallStaticSelector(std::int32_t selector, std::intptr_t param1,
                                          std::intptr_t param2) = 0;
  // `resultBuffer` and `client` serve other module kinds behind the same
  // interface.
  virtual std::int32_t CallInstanceSelector(std::vector<std::uint8_t>* resultBuffer, std::int32_t selector,
                                            std::intptr_t param1, std::intptr_t param2, com::GUID client) = 0;

  // An instance's open and reopen: OpenFile, the plug-in storing its file
  // reference at `fileRef`.
  virtual std::int32_t OpenFile(std::int32_t* fileRef, ImporterOpenRecord* record) = 0;
  // An instance's information record of its file: GetInfo.
  virtual std::int32_t GetFileInfo(ImporterFileAccessRecord* access, void* infoRecord) = 0;
  // The open of an instance whose module opens files itself.
  virtual std::int32_t OpenThroughModule(const std::array<std::intptr_t, 5>& arguments) = 0;

  // The capability record as the plug-in and the cache left it.
  const ImporterInfoRecord& InfoRecord() const { return info_; }

  // A file importer, unless the module synthesises media and the caller
  // does not insist on a file; the setup step when the module has one, the
  // caller brought no settings and did not skip it; then the open.
  std::int32_t CreateMediaInfo(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo,
                               const std::u16string& path, std::int32_t fileType, YW::BinaryData& data,
                               ImporterOptions& options, const ImporterInterpretation& interpretation,
                               bool numberedStills, std::uint8_t* outByte, bool noSetup,
                               bool alwaysReadFile) override;

 protected:
  std::uint32_t importerID_ = 0;
  ImporterInfoRecord info_;
  std::vector<FileDesc> formats_;
  bool supportsVersion7_ = false;
  bool supportsVersion8_ = false;
};

}  // namespace QV
