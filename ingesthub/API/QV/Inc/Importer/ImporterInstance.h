#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ImporterSDK.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "ManualResetEvent.h"
#include "Tapewell/FileManager.h"
#include "Tapewell/Rect.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

class ImporterModule;

// {1E4236F7-FF7B-4D1B-BF30-16C41FBBA50B}
inline constexpr com::GUID kIID_IImporterInstance{
    0x1E4236F7, 0xFF7B, 0x4D1B, {0xBF, 0x30, 0x16, 0xC4, 0x1F, 0xBB, 0xA5, 0x0B}};
// {CDE52427-27B6-4257-AF27-4CC429CF3C1D}
inline constexpr com::GUID kIID_ImporterInstance{
    0xCDE52427, 0x27B6, 0x4257, {0xAF, 0x27, 0x4C, 0xC4, 0x29, 0xCF, 0x3C, 0x1D}};

// The host's side of one plug-in instance: one open file of an importer
// object. It keeps the plug-in's file reference and private data, and lets
// the file be closed ("quiet") while nobody reads it and opened again on
// demand, so that a card of hundreds of clips holds only a few files open.
// The file manager, the memory budget of open files and the list of the
// five instances used last ask idle instances to quiet.
//
// States (QuietCount): -10000 quiet (no file open), 0 open and idle, n > 0
// n periods of use in progress (UnquietPeriodBegin/End), -20000 a quiet in
// progress; a failed reopen takes 2 off the negative value.
//
// Threads: any. The instance lock guards open, reopen, quiet and the
// asynchronous importer's creation; a period of use on an open file begins
// without it. Lock order: the list of instances used last is never held
// while an instance is called; the file manager's close request only tries
// the instance lock.
class INGESTHUB_API ImporterInstance final : public KWB::IWeakReferenceCapable, public YW::IOpenFileOwner {
 public:
  static constexpr std::int32_t kQuiet = -10000;
  static constexpr std::int32_t kQuieting = -20000;
  // How long a quiet waits for the periods of use to end.
  static constexpr std::int32_t kQuietWaitMilliseconds = 1000;
  // Where the plug-in says, in its information record, that the file stays
  // open, and where a module with the info-text capability finds the text.
  static constexpr std::size_t kKeepsFileOpenOffset = 729;
  static constexpr std::size_t kInfoTextOffset = 212;
  static constexpr std::size_t kInfoTextUnits = 256;
  // The information record holds at least this much.
  static constexpr std::size_t kMinInfoRecordBytes = kKeepsFileOpenOffset + 1;
  // The instances that keep files open and stay on the list of those used
  // last.
  static constexpr std::size_t kMostRecentlyUsed = 5;
  static constexpr std::int32_t kMaxFileCount = 1000;
  // The settings block a new file is described in holds at least this much.
  static constexpr std::size_t kMinNewFileSettingsBytes = 61;

  // The five values that only a module which opens files itself receives.
  using ModuleOpenArguments = std::array<std::intptr_t, 5>;

  // A new instance (one reference), quiet, before Initialize.
  static KWB::InterfaceRef<ImporterInstance> Create();

  std::int32_t AddRef() override;
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return holder_; }

  // Right after creation: the module that serves it, the file type, whether
  // the module opens files itself, the value handed to the plug-in at every
  // open. The path starts as the module's title.
  void Initialize(const KWB::InterfaceRef<ImporterModule>& module, std::int32_t fileType,
                  bool openThroughModule, std::int32_t openValue);

  KWB::CriticalSection& GetLock() { return lock_; }
  KWB::InterfaceRef<ImporterModule> GetModule() { return module_; }
  std::int32_t GetFileType() const { return fileType_; }
  bool NoFileOpen() const { return fileRef_ == -1; }
  void* GetPrivateData() const { return privateData_; }
  void SetPrivateData(void* data) { privateData_ = data; }
  std::u16string GetFileName() const { return fileName_; }
  void SetFileName(const std::u16string& name) { fileName_ = name; }
  std::u16string GetPath() const { return path_; }
  std::u16string GetNormalizedPath() const { return normalizedPath_; }
  void SetPath(const std::u16string& path);
  bool KeepsFileOpen() const { return keepsFileOpen_; }
  std::int32_t GetFileCount() const { return fileCount_.load(); }
  std::int32_t QuietCount() const { return quietCount_.load(); }
  bool RegisteredOpenFile() const { return registeredOpenFile_; }
  std::int32_t ExtraMemory() const { return extraMemory_; }

  // Opens the file (OpenFile with a fresh open record) and registers it.
  std::int32_t Open(const ModuleOpenArguments& moduleArguments = {});
  // Opens a quieted file again; the caller holds the instance lock.
  std::int32_t Reopen(bool reopening);
  // Ends the plug-in instance (quiet, then CloseFile); also run by the
  // destructor. Answers 0x20070000.
  std::int32_t Close();

  // A selector with the file reference as param1: mapped; 39, 43 and 44
  // have their own operations and answer 0x20070000 unsent; a throw during
  // the call comes to plug-in result 2.
  std::int32_t CallSelector(std::vector<std::uint8_t>* resultBuffer, std::int32_t selector,
                            std::intptr_t param, com::GUID client);
  // A selector within a period of use (SaveFile without one); the plug-in's
  // answer unmapped.
  std::int32_t UnquietAndCallImportModuleInstance(std::int32_t selector, std::intptr_t param1,
                                                  std::intptr_t param2, bool useOwnFileRef,
                                                  std::int32_t unquietValue);
  // A call of the plug-in's asynchronous importer (made at the first call),
  // within a period of use. `record` is the caller's: for kinds 0 and 1 an
  // ImporterAsyncRequestRecord, for kind 3 an ImporterSourceVideoRecord; the
  // importer and `buffer` (null when empty) are put into it, and for kinds 0
  // and 1 the private data. Other kinds hand it on unchanged.
  std::int32_t CallAsyncModule(std::int32_t kind, void* record, const std::vector<std::uint8_t>* buffer,
                               com::GUID client);

  // 0 when quiet already or quieted now; 0xA00F0009 while the file is in
  // use; 0xA00F000B when the periods of use did not end in time.
  std::int32_t QuietIfPossible(void* argument);
  std::int32_t QuietSynchronous(void* argument, std::int32_t timeoutMilliseconds);
  // Opens and at once closes a period of use: the open's result.
  std::int32_t TestUnquiet(std::int32_t value);
  // A period of use: the file is open until the matching end (reopened
  // first when quiet). 0x20070000, or the reopen's failure (no period then).
  std::int32_t UnquietPeriodBegin(std::int32_t value);
  std::int32_t UnquietPeriodEnd();

  // When the clip was recorded: the date as seconds since 1970 UTC
  // (midnight) and the time of day in ticks. 0, or 0xA0070077 when the
  // plug-in has none or names no real calendar moment.
  std::int32_t GetRecordTime(std::int64_t* date, yulmediatypes::TickTime* timeOfDay);
  std::int32_t CheckTrim(void* record);
  std::int32_t Trim(void* record);
  std::int32_t CalcTrimmedSize(void* record);
  std::int32_t DeferredProcessing(void* record);
  // A new file for the plug-in to make (CreateNewFile): the frame size,
  // pixel shape, frame rate (as scale and sample size) and `value` go into
  // the caller's settings block at bytes 33 to 60 first; a path the plug-in
  // hands back becomes the instance's. Mapped answer.
  std::int32_t NewFile(void* settings, const yulmediatypes::FrameRate& frameRate, float value,
                       const YW::Rect& frame, const yulmediatypes::PixelAspectRatio& pixelAspectRatio);
  // The plug-in's information record of the file (at least
  // kMinInfoRecordBytes long): mapped answer.
  std::int32_t GetInfo(void* infoRecord);
  // How many files the instance holds open, as told to the file manager:
  // -1 for a count below 0 or above 1000, else 0.
  std::int32_t SetFileCount(std::int32_t count);

  // YW::IOpenFileOwner: the file manager wants the file closed.
  std::int32_t RequestCloseFile(std::int32_t flag) override;

 private:
  explicit ImporterInstance(KWB::WeakReference holder);
  ~ImporterInstance() override;

  ImporterFileAccessRecord AccessRecord(std::int32_t fileType);
  std::int32_t SendOpen(bool reopening);
  void RegisterOpenFile();
  void RegisterExtraMemory();
  void QuietExtraMemoryItem();
  void AddToMostRecentlyUsed();
  std::int32_t BeginAndEnd(std::int32_t value, std::int32_t selector, std::intptr_t param1,
                           std::intptr_t param2);

  KWB::WeakReference holder_;
  KWB::InterfaceRef<ImporterModule> module_;
  std::int32_t fileType_ = 0;
  bool openThroughModule_ = false;
  std::int32_t fileRef_ = -1;
  std::u16string path_;
  std::u16string normalizedPath_;
  std::u16string fileName_;
  void* privateData_ = nullptr;
  std::int32_t openValue_ = 0;
  KWB::CriticalSection lock_;
  std::atomic<std::int32_t> quietCount_{kQuiet};
  ManualResetEvent idleEvent_{true};
  std::atomic<std::int32_t> fileCount_{1};
  bool keepsFileOpen_ = false;
  std::int32_t extraMemory_ = 0;
  std::uint32_t memoryItemId_ = 0;
  // Made under the lock, read by callers without it: the importer is stored
  // before its entry, and read after it.
  std::atomic<ImporterAsyncEntryFunc> asyncEntry_{nullptr};
  std::atomic<void*> asyncImporter_{nullptr};
  bool registeredOpenFile_ = false;
  std::u16string infoText_;
};

// A period of use of an instance for the length of a scope: begun on
// construction (the file is reopened when quiet), ended on destruction when
// the begin succeeded. A copy begins a period of its own on the same
// instance. An empty instance gives no period and the result 0x20070000.
class INGESTHUB_API ImporterInstanceUnquietPeriod {
 public:
  explicit ImporterInstanceUnquietPeriod(KWB::InterfaceRef<ImporterInstance> instance,
                                         std::int32_t value = 0);
  ImporterInstanceUnquietPeriod(const ImporterInstanceUnquietPeriod& other);
  ImporterInstanceUnquietPeriod& operator=(const ImporterInstanceUnquietPeriod&) = delete;
  ~ImporterInstanceUnquietPeriod();

  // The begin's result: 0x20070000, or the reopen's failure.
  std::int32_t Result() const { return result_; }
  bool Succeeded() const { return result_ >= 0; }

 private:
  KWB::InterfaceRef<ImporterInstance> instance_;
  std::int32_t value_;
  std::int32_t result_;
};

}  // namespace QV
