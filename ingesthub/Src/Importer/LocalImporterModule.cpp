/*
 * Runs one importer plug-in inside this process and describes it to the host. Calls reach the
 * plug-in through CallImportModule, which loads it on first need, sends Init, learns the supported
 * versions and then passes the selector on. The description in info_, formats_ and accelerator_ is
 * filled in two ways: SaveToPluginCache starts the plug-in, asks it and writes the answers to a
 * registry key, while LoadFromPluginCache restores them from that key without starting it. A
 * plug-in must be attached before it can be called, and the destructor sends the closing Shutdown
 * if it is still due.
 */
#include "Importer/LocalImporterModule.h"

#include <cstring>

#include "CVM/CVM.h"
#include "Heapwell/Heapwell.h"
#include "Hookwell/PluginGuard.h"
#include "Hookwell/PluginResources.h"
#include "Hookwell/PluginSuites.h"
#include "Importer/FormatRecordReader.h"
#include "Importer/Importer.h"
#include "Reelkit/ClassData.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

// {4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}
constexpr com::GUID kIID_KWBUnknown{
    0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

constexpr std::int32_t kSelInit = static_cast<std::int32_t>(ImportSelector::Init);
constexpr std::int32_t kSelShutdown = static_cast<std::int32_t>(ImportSelector::Shutdown);
constexpr std::int32_t kSelGetIndFormat = static_cast<std::int32_t>(ImportSelector::GetIndFormat);
constexpr std::int32_t kSelVersion7 = static_cast<std::int32_t>(ImportSelector::QuerySupportsVersion7);
constexpr std::int32_t kSelVersion8 = static_cast<std::int32_t>(ImportSelector::QuerySupportsVersion8);
constexpr std::int32_t kSelGetSubTypeNames = static_cast<std::int32_t>(ImportSelector::GetSubTypeNames);
constexpr std::int32_t kSelReattach = static_cast<std::int32_t>(ImportSelector::ReattachAccelerator);

constexpr std::size_t kAcceleratorUnits = 256;

const ClassDataFuncs kClassDataFuncs{&Reelkit::SetClassData, &Reelkit::GetClassData};
const ImportHostFuncs kHostFuncs{&kClassDataFuncs, nullptr, nullptr};

// The capability words of the cache in the order they are written, with
// the record word each holds. Those the load takes back are marked; all but
// the priority are restored as 0 or 1.
struct CacheWord {
  const char16_t* name;
  std::uint32_t ImporterInfoRecord::*word;
  bool restored;
};

constexpr CacheWord kCacheWords[] = {
    {u"ImpCanAsync", &ImporterInfoRecord::canAsync, true},
    {u"ImpKeepLoaded", &ImporterInfoRecord::keepLoaded, true},
    {u"ImpHasSetup", &ImporterInfoRecord::hasSetup, true},
    {u"ImpCanCreate", &ImporterInfoRecord::canCreate, true},
    {u"ImpCanSave", &ImporterInfoRecord::canSave, true},
    {u"ImpCanDelete", &ImporterInfoRecord::canDelete, true},
    {u"ImpCanCalcSizes", &ImporterInfoRecord::canCalcSizes, true},
    {u"ImpCanResize", &ImporterInfoRecord::canResize, true},
    {u"ImpAddToMenu", &ImporterInfoRecord::addToMenu, false},
    {u"ImpNoFile", &ImporterInfoRecord::noFile, true},
    {u"ImpCanDoSubsize", &ImporterInfoRecord::canDoSubsize, true},
    {u"ImpCanDoContinuousTime", &ImporterInfoRecord::canDoContinuousTime, true},
    {u"ImpCanSetupOnDblClick", &ImporterInfoRecord::setupOnDblClk, true},
    {nullptr, nullptr, true},  // ImpPriority, signed: handled on its own
    {u"ImpCanTrim", &ImporterInfoRecord::canTrim, true},
    {u"ImpAvoidAudioConform", &ImporterInfoRecord::avoidAudioConform, true},
};

// Save and load must agree on these names: 0 gives ImpDesc0 and 12 gives ImpDesc12.
std::u16string ChunkName(std::uint32_t index) {
  const std::string digits = std::to_string(index);
  return u"ImpDesc" + std::u16string(digits.begin(), digits.end());
}

std::uint32_t ReverseBytes(std::uint32_t value) { return __builtin_bswap32(value); }

}  // namespace

const ImporterStdParms& LocalImporterModule::StdParms() {
  // Filled once, by the first module: every thread sees the same record.
  static const ImporterStdParms parms{CV_IMPORTER_INTERFACE_VERSION, &kHostFuncs, GetPluginSuitePtr()};
  return parms;
}

KWB::InterfaceRef<LocalImporterModule> LocalImporterModule::Create(ImporterFormatSink* sink) {
  return KWB::InterfaceRef<LocalImporterModule>::Adopt(new LocalImporterModule(sink));
}

// The plug-in writes its accelerator extension straight into accelerator_ through info_, so that
// buffer must not be resized or replaced afterwards.
LocalImporterModule::LocalImporterModule(ImporterFormatSink* sink)
    : sink_(sink), accelerator_(kAcceleratorUnits, u'\0') {
  StdParms();
  info_.acceleratorExt = accelerator_.data();
}

// CallImportModule does nothing with this when the plug-in was never loaded or has been shut down
// already.
LocalImporterModule::~LocalImporterModule() { CallImportModule(kSelShutdown, 0, 0); }

std::int32_t LocalImporterModule::AddRef() { return ++references_; }

std::int32_t LocalImporterModule::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t LocalImporterModule::QueryInterface(const com::GUID& iid, void** object) {
  *object = nullptr;
  if (iid == kIID_KWBUnknown || iid == kIID_IPluginModule || iid == kIID_IPluginModuleAlternate)
    *object = static_cast<IPluginModule*>(this);
  else if (iid == kIID_IMediaAcceleratorCopy)
    *object = static_cast<IMediaAcceleratorCopy*>(this);
  else if (iid == kIID_IMediaModule || iid == kIID_IImporterModulePrivate)
    *object = static_cast<IMediaModule*>(this);
  if (*object == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

KWB::InterfaceRef<KWB::KWBUnknown> LocalImporterModule::GetModuleRef() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<IPluginModule*>(this));
}

void LocalImporterModule::AttachPlugin(const KWB::InterfaceRef<IPlugin>& plugin) {
  plugin_ = plugin;
  plugin_->SetDrawType(importerID_);
}

std::u16string LocalImporterModule::GetFullPath() {
  return plugin_ ? plugin_->GetFullPath() : std::u16string();
}

// Reads up to the first zero unit, or to the end of the buffer when there is no terminator.
std::u16string LocalImporterModule::GetAcceleratorExtension() const {
  std::size_t length = 0;
  while (length < accelerator_.size() && accelerator_[length] != 0) ++length;
  return std::u16string(accelerator_.data(), length);
}

// Calls to entry_ are made here, so entry_ must be set first. kImportResult_Fault is handed over
// as the result to report when the plug-in faults.
std::int32_t LocalImporterModule::CallEntryFiltered(std::int32_t selector, std::intptr_t param1,
                                                    std::intptr_t param2, const std::u16string& pluginName) {
  return CallImportEntryGuarded(entry_, selector, const_cast<ImporterStdParms*>(&StdParms()), param1, param2,
                                u"Importer", pluginName, kImportResult_Fault);
}

// Loads on first use with a double check: a fast read of loaded_, then another under moduleLock_,
// so that only one thread starts the plug-in. A failure before loaded_ is set leaves it at 0, and
// the next call tries again. Once loaded, Init and a repeated Shutdown return 0 here, and other
// selectors go on to the plug-in.
std::int32_t LocalImporterModule::CallImportModule(std::int32_t selector, std::intptr_t param1,
                                                   std::intptr_t param2) {
  if (loaded_.load(std::memory_order_acquire) == 0) {
    KWB::CriticalSection::Lock hold(moduleLock_, "LocalImporterModule load");
    if (loaded_.load(std::memory_order_relaxed) == 0) {
      // A plug-in that was never loaded is not loaded just to be shut down.
      if (selector == kSelShutdown) return 0;
      if (!plugin_) return kImportResult_CannotLoad;
      std::shared_ptr<KWB::Module> code = plugin_->Load();
      if (!code) return kImportResult_CannotLoad;
      entry_ = reinterpret_cast<xImportEntryFunc>(plugin_->GetEntryPoint(u"xImportEntry"));
      if (entry_ == nullptr) return kImportResult_CannotLoad;
      const std::u16string title = plugin_->GetTitle();
      // Init is sent with info_ whichever selector brought the call here; the caller's parameters
      // belong to its own selector.
      const std::int32_t init =
          CallEntryFiltered(kSelInit, reinterpret_cast<std::intptr_t>(&info_), 0, title);
      if (init != 0 && init != kImportResult_InitCacheable) return init;
      RegisterAcceleratorHandler();
      // The version questions use CallEntryFiltered directly, since loaded_ is still 0 and
      // CallImportModule would start the load over. Support for version 8 counts as support for
      // version 7 too.
      if (CallEntryFiltered(kSelVersion8, 0, 0, title) == kImportResult_SupportsVersion8) {
        supportsVersion7_ = supportsVersion8_ = true;
      } else {
        supportsVersion8_ = false;
        supportsVersion7_ = CallEntryFiltered(kSelVersion7, 0, 0, title) == kImportResult_SupportsVersion7;
      }
      shutDown_.store(false);
      // Set last: another thread may pass the fast check as soon as this is 1, and must then find
      // entry_, info_ and the version flags complete.
      loaded_.store(1, std::memory_order_release);
      // Only the call that really sent Init sees its result, including the cacheable one; later
      // Init calls get 0.
      if (selector == kSelInit) return init;
    }
  }
  if (selector == kSelInit) return 0;
  // One Shutdown answers one Init: a module that already shut its plug-in
  // down (a failed version check) does not send it again.
  if (selector == kSelShutdown && shutDown_.exchange(true)) return 0;
  const std::int32_t stressed = ModuleStressTester::DoStressTest(selector, 0, 0);
  if (stressed != 0) return stressed;
  return CallEntryFiltered(selector, param1, param2, plugin_->GetTitle());
}

std::int32_t LocalImporterModule::OpenFile(std::int32_t* fileRef, ImporterOpenRecord* record) {
  return CallImportModule(static_cast<std::int32_t>(ImportSelector::OpenFile),
                          reinterpret_cast<std::intptr_t>(fileRef), reinterpret_cast<std::intptr_t>(record));
}

std::int32_t LocalImporterModule::GetFileInfo(ImporterFileAccessRecord* access, void* infoRecord) {
  return CallImportModule(static_cast<std::int32_t>(ImportSelector::GetInfo),
                          reinterpret_cast<std::intptr_t>(access),
                          reinterpret_cast<std::intptr_t>(infoRecord));
}

std::int32_t LocalImporterModule::CallStaticSelector(std::int32_t selector, std::intptr_t param1,
                                                     std::intptr_t param2) {
  if (!SelectorIsStatic(selector))
    yulcore::debug::ThrowInputContractViolation("SelectorIsStatic(inSelector)", "LocalImporterModule",
                                                __LINE__);
  return CallImportModule(selector, param1, param2);
}

std::int32_t LocalImporterModule::CallInstanceSelector(std::vector<std::uint8_t>*, std::int32_t selector,
                                                       std::intptr_t param1, std::intptr_t param2,
                                                       com::GUID) {
  if (SelectorIsStatic(selector))
    yulcore::debug::ThrowInputContractViolation("!SelectorIsStatic(inSelector)", "LocalImporterModule",
                                                __LINE__);
  return CallImportModule(selector, param1, param2);
}

bool LocalImporterModule::GetSupportsVersion7() {
  // The answer is ignored; the call is made because loading sets both version flags. If the load
  // fails, they keep their earlier values.
  if (loaded_.load(std::memory_order_acquire) == 0) CallImportModule(kSelVersion8, 0, 0);
  return supportsVersion7_;
}

bool LocalImporterModule::GetSupportsVersion8() {
  if (loaded_.load(std::memory_order_acquire) == 0) CallImportModule(kSelVersion8, 0, 0);
  return supportsVersion8_;
}

// Finds the plug-in's id in its resources and then sends Init through CallImportModule. Throws
// ImporterPluginFailure when the plug-in cannot load or has no usable id. Other outcomes come back
// as a result code, with kUnsupported for a plug-in that answers Init with 0 but supports neither
// version 7 nor 8.
std::int32_t LocalImporterModule::InitFromPlugin() {
  std::memset(&info_, 0, sizeof info_);
  if (!plugin_ || !plugin_->Load()) throw ImporterPluginFailure();
  const PluginResources* resources = plugin_->GetResModule();
  const PluginResources::Resource* impt =
      resources != nullptr ? resources->Find(CV_IMPT_TYPE, CV_IMPT_ID) : nullptr;
  std::uint32_t id = 0;
  // The id is the 4-byte resource itself, or follows two zero bytes in the
  // 6-byte form; any other length is no id at all.
  const bool found = impt != nullptr && (impt->bytes.size() == 4 || impt->bytes.size() >= 6);
  // Six bytes 00 00 41 42 43 44 give the id from 41 42 43 44, while four bytes are taken from the
  // start. Longer resources are also read at offset 2.
  if (found) std::memcpy(&id, impt->bytes.data() + (impt->bytes.size() == 4 ? 0 : 2), sizeof id);
  // Given back before the throw below, so that the failing path does not keep the resources.
  if (resources != nullptr) plugin_->ReleaseResModule(resources);
  if (!found) throw ImporterPluginFailure();

  importerID_ = id;
  info_.importerID = id;
  info_.keepLoaded = 1;
  // The memset above wiped this pointer, so it has to be set again before Init lets the plug-in
  // write through it.
  info_.acceleratorExt = accelerator_.data();
  const std::int32_t result = CallImportModule(kSelInit, reinterpret_cast<std::intptr_t>(&info_), 0);
  if (result == 0 && !supportsVersion7_ && !supportsVersion8_) {
    CallImportModule(kSelShutdown, 0, 0);
    return ImporterResult::kUnsupported;
  }
  return result;
}

// Returns 0 with an empty format when the plug-in leaves the file type at 0, and the caller skips
// such an index. A nonzero result means no format, whether the format question or the one for sub
// types failed.
std::int32_t LocalImporterModule::ReadFormat(std::int32_t index, FileDesc* format) {
  *format = FileDesc();
  ImporterIndFormatRecord record;
  std::memset(&record, 0, sizeof record);
  std::int32_t result = CallStaticSelector(kSelGetIndFormat, index, reinterpret_cast<std::intptr_t>(&record));
  if (result != 0 || record.filetype == 0) return result;

  void* block = nullptr;
  result = CallStaticSelector(kSelGetSubTypeNames, static_cast<std::intptr_t>(record.filetype),
                              reinterpret_cast<std::intptr_t>(&block));
  std::vector<std::pair<std::uint32_t, std::u16string>> subTypes;
  if (block != nullptr) {
    // Read, then freed whatever its size: the block is the host's now.
    const std::int32_t size = CvGetPtrSize(block);
    if (result == 0 && size > 0)
      subTypes = FormatRecordReader::ReadSubTypes(block, static_cast<std::size_t>(size));
    CvDisposePtr(block);
  }
  if (result != 0) return result;
  *format = FormatRecordReader::ReadFormat(record, plugin_->GetTitle());
  format->subTypes = std::move(subTypes);
  return 0;
}

// The sink hears of the format first, while its fields are still filled; the move then empties the
// local copy. Without a sink the format is only kept in formats_.
void LocalImporterModule::AddFormat(FileDesc format) {
  if (sink_ != nullptr) {
    if (!format.filter.empty()) sink_->RegisterExtensionList(format.fileType, format.filter);
    sink_->RegisterCrossReference(format.fileType, importerID_, format.flags, this);
  }
  formats_.push_back(std::move(format));
}

void LocalImporterModule::RegisterAcceleratorHandler() {
  const std::u16string extension = GetAcceleratorExtension();
  if (extension.empty()) return;
  MediaAcceleratorDatabase::RegisterAcceleratorHandler(
      extension, KWB::InterfaceRef<IMediaAcceleratorCopy>(static_cast<IMediaAcceleratorCopy*>(this)));
}

std::int32_t LocalImporterModule::ReattachAccelerator(const std::u16string& oldPath,
                                                      const std::u16string& newPath) {
  const char16_t* paths[2] = {oldPath.c_str(), newPath.c_str()};
  return Importer::ImporterErrorToKWBResult(
      CallStaticSelector(kSelReattach, reinterpret_cast<std::intptr_t>(paths), 0));
}

// When true, SaveToPluginCache still asks the plug-in everything, but each write is passed over
// and counts as a success.
bool LocalImporterModule::WritesSkipped() {
  return CVM::GetApplicationType() == CVM::kApplicationTypeEditor && CVM::GetIsHeadless();
}

// Writes the id even when Init fails, then gives up with kSuccessNothingDone and *cacheable at 0.
// A failed write ends the method with that error, and InitFromPlugin may throw before anything is
// written.
std::int32_t LocalImporterModule::SaveToPluginCache(KWB::RegistryKey& key, std::uint8_t* cacheable) {
  const bool skip = WritesSkipped();
  const auto setWord = [&](const char16_t* name, std::uint32_t value) {
    return skip ? 0 : key.SetUInt32(name, value);
  };

  const std::int32_t init = InitFromPlugin();
  std::int32_t result = setWord(u"ImpDrawType", importerID_);
  if (result != 0) return result;
  if (init == kImportResult_InitCacheable) {
    cacheable_ = true;
  } else if (init == 0) {
    cacheable_ = false;
  } else {
    initFailed_ = true;
    *cacheable = 0;
    return ImporterResult::kSuccessNothingDone;
  }
  RegisterAcceleratorHandler();

  for (const CacheWord& word : kCacheWords) {
    // The priority is stored as its unsigned bit pattern: -1 is written as 4294967295 and cast
    // back to -1 by the load.
    result = word.name != nullptr ? setWord(word.name, info_.*word.word)
                                  : setWord(u"ImpPriority", static_cast<std::uint32_t>(info_.priority));
    if (result != 0) return result;
  }

  // The fixed limit ends the scan for a plug-in that never gives an end marker.
  for (std::int32_t index = 0; index < kMaxFormats; ++index) {
    FileDesc format;
    // The list ends at its end marker, and also at any failure: a failed
    // answer fills no record.
    if (ReadFormat(index, &format) != 0) break;
    if (format.fileType == 0) continue;
    AddFormat(std::move(format));
  }
  const std::u16string text = FormatRecordReader::WriteDescription(formats_);
  if (!text.empty()) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Low byte first whatever the machine: the letter A, 0x0041, is stored as 41 00.
    for (char16_t unit : text) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    std::uint32_t chunks = 0;
    // A text two and a half chunks long gives ImpDesc0 to ImpDesc2, the last one short, and a
    // count of 3.
    for (std::size_t at = 0; at < bytes.size(); at += kDescriptionChunkBytes, ++chunks) {
      result =
          skip ? 0
               : key.SetBinary(ChunkName(chunks), std::string_view(bytes).substr(at, kDescriptionChunkBytes));
      if (result != 0) return result;
    }
    // Written after the chunks, so that a failed chunk write does not leave a new count that
    // covers missing data.
    if ((result = setWord(u"ImpHasDescription", chunks)) != 0) return result;
  }
  if ((result = skip ? 0 : key.SetString(u"ImpAcceleratorHandler", GetAcceleratorExtension())) != 0)
    return result;
  if ((result = setWord(u"ImpCanCopy", info_.canCopy)) != 0) return result;
  result = setWord(u"ImpCanValidatePrefs", info_.canValidatePrefs);
  *cacheable = cacheable_ ? 1 : 0;
  return result;
}

// Restores the description without loading the plug-in; its code is loaded later, by the first
// call that needs it. An error can leave some fields already changed, so the module's state must
// not be relied on after one.
std::int32_t LocalImporterModule::LoadFromPluginCache(KWB::RegistryKey& key) {
  std::uint32_t value = 0;
  std::int32_t result = key.GetUInt32(u"ImpDrawType", &value);
  if (result != 0) return result;
  importerID_ = value;
  info_.importerID = value;

  for (const CacheWord& word : kCacheWords) {
    // ImpAddToMenu is saved but not read back, so info_ keeps its present value for it.
    if (!word.restored) continue;
    result = key.GetUInt32(word.name != nullptr ? word.name : u"ImpPriority", &value);
    if (result != 0) return result;
    if (word.name != nullptr)
      info_.*word.word = value != 0 ? 1 : 0;
    else
      info_.priority = static_cast<std::int32_t>(value);
  }
  // The stored id comes back with its bytes reversed in the record; the
  // module's own id stays as read.
  info_.importerID = ReverseBytes(importerID_);

  std::uint32_t chunks = 0;
  if ((result = key.GetUInt32(u"ImpHasDescription", &chunks)) != 0) return result;
  // An entry that claims more than it can hold is not restored: the plug-in
  // is scanned again.
  if (chunks > kMaxDescriptionChunks) return ImporterResult::kGeneric;
  std::string bytes;
  for (std::uint32_t index = 0; index < chunks; ++index) {
    std::string chunk;
    if ((result = key.GetBinary(ChunkName(index), &chunk)) != 0) return result;
    if (chunk.size() > kDescriptionChunkBytes) return ImporterResult::kGeneric;
    bytes += chunk;
  }
  std::vector<FileDesc> formats;
  if (!FormatRecordReader::ReadDescription(bytes.data(), bytes.size(), &formats))
    return ImporterResult::kGeneric;
  // Formats are added only after the whole description has been read, so a damaged one registers
  // none with the sink.
  for (FileDesc& format : formats) AddFormat(std::move(format));

  std::u16string accelerator;
  // The strict comparison keeps one unit for the terminator, so at most 255 units fit. A missing
  // value is no error.
  if (key.GetString(u"ImpAcceleratorHandler", &accelerator) == 0 && accelerator.size() < kAcceleratorUnits) {
    // A text that does not fit the buffer with its end is ignored, not cut.
    std::fill(accelerator_.begin(), accelerator_.end(), u'\0');
    // Copied in place, since info_.acceleratorExt points at this buffer.
    std::copy(accelerator.begin(), accelerator.end(), accelerator_.begin());
    RegisterAcceleratorHandler();
  }

  if ((result = key.GetUInt32(u"ImpCanCopy", &value)) != 0) return result;
  info_.canCopy = value != 0 ? 1 : 0;
  result = key.GetUInt32(u"ImpCanValidatePrefs", &value);
  if (result == 0) info_.canValidatePrefs = value != 0 ? 1 : 0;
  return result;
}

}  // namespace QV
