/*
 * Keeps the registered importer modules with their table of file types, and turns a path, a type
 * or a module name into a media object. Modules arrive through ModuleReady, with formats
 * registered through a sink, or through AddImporterModule, which registers the formats itself. One
 * lock guards the table and the module list, but modules are called to create objects without it.
 * CreateMediaInfo searches the pool, takes a creation guard for the path, searches again, tries
 * the modules in priority order, and finally pools and numbers the new object.
 */
#include "Importer/ImporterFactory.h"

#include <algorithm>

#include "Importer/Importer.h"
#include "Importer/ImporterCreationGuard.h"
#include "Importer/ImporterPool.h"
#include "Importer/LocalImporterModule.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/PathUtils.h"
#include "Utilities/CountedSingleton.h"
#include "yulcore/Contract.h"

namespace QV {
namespace {

// {4F9CB3F7-C5DF-4F33-B5A5-784CDF9C3FB9}
constexpr com::GUID kIID_KWBUnknown{
    0x4F9CB3F7, 0xC5DF, 0x4F33, {0xB5, 0xA5, 0x78, 0x4C, 0xDF, 0x9C, 0x3F, 0xB9}};

using Singleton = ingesthub::CountedSingleton<ImporterFactory>;

// The modules' door into the factory while they register their formats.
class FactorySink final : public ImporterFormatSink {
 public:
  void RegisterExtensionList(std::int32_t fileType, const std::u16string& filter) override {
    // Instance() hands out a counted reference, and the temporary gives it back at the end of the
    // statement.
    ImporterFactory::Instance()->RegisterExtensionList(fileType, filter);
  }
  void RegisterCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                              IMediaModule* module) override {
    ImporterFactory::Instance()->AddCrossReference(fileType, importerID, flags,
                                                   KWB::InterfaceRef<IMediaModule>(module));
  }
};

FactorySink& TheSink() {
  static FactorySink sink;
  return sink;
}

std::int32_t DecimalFileType(const std::u16string& text) {
  if (text.empty()) return 0;
  long long value = 0;
  std::size_t at = 0;
  const bool negative = text[0] == u'-';
  if (negative) ++at;
  if (at == text.size()) return 0;
  for (; at < text.size(); ++at) {
    if (text[at] < u'0' || text[at] > u'9') return 0;
    value = value * 10 + (text[at] - u'0');
    if (value > 0xFFFFFFFFLL) return 0;
  }
  // The cast through 32 bits makes the signed and unsigned spellings of a code equal: "2147483648"
  // and "-2147483648" both give -2147483648. Text that is no decimal number, such as "12a" or
  // "+5", gives 0.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -value : value));
}

template <class T>
KWB::InterfaceRef<T> Query(KWB::KWBUnknown* object, const com::GUID& iid) {
  void* found = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &found) != 0 || found == nullptr) return {};
  // QueryInterface has already added a reference for the caller, so the pointer is adopted;
  // wrapping it in the ordinary way would count it twice.
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(found));
}

// A pooled object of `path` that reads it as the caller asks (still
// sequence or not). Only a match hands the pooled settings to the caller:
// an object that is not used leaves the caller's settings as they came.
KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> FindPooled(ImporterPool& pool, const std::u16string& path,
                                                         bool numberedStills, YW::BinaryData& data,
                                                         ImporterOptions& options, std::uint8_t* outByte) {
  YW::BinaryData foundData = data;
  ImporterOptions foundOptions = options;
  std::uint8_t foundByte = outByte != nullptr ? *outByte : 0;
  // A miss needs no test of its own: Query takes a null object and gives back an empty reference,
  // which the next check turns into an empty result.
  const KWB::InterfaceRef<KWB::KWBUnknown> object = pool.Find(path, &foundData, &foundOptions, &foundByte);
  const auto importer = Query<IImporterObject>(object.Get(), kIID_IImporterObject);
  if (!importer || importer->IsNumberedStillSequence() != numberedStills) return {};
  auto info = Query<JQ::Deprecated::IMediaInfo>(object.Get(), JQ::Deprecated::kIID_IMediaInfo);
  if (!info) return {};
  data = std::move(foundData);
  options = std::move(foundOptions);
  if (outByte != nullptr) *outByte = foundByte;
  return info;
}

}  // namespace

KWB::CriticalSection& ImporterFactory::FactoryLock() {
  // Being local to the function, the lock is made on first use and exists before any caller can
  // take it, whatever the order of static initialization.
  static KWB::CriticalSection lock;
  return lock;
}

KWB::InterfaceRef<ImporterFactory> ImporterFactory::Instance() {
  return KWB::InterfaceRef<ImporterFactory>::Adopt(Singleton::Instance());
}

KWB::InterfaceRef<IPluginModuleFactory> ImporterFactory::Create() {
  return KWB::InterfaceRef<IPluginModuleFactory>::Adopt(Singleton::Instance());
}

ImporterFactory::ImporterFactory() = default;
ImporterFactory::~ImporterFactory() = default;

// The count is kept by the singleton holder, so references from Instance(), Create() and
// QueryInterface all go into the same count.
std::int32_t ImporterFactory::AddRef() { return Singleton::AddRef(); }
std::int32_t ImporterFactory::Release() { return Singleton::Release(); }

std::int32_t ImporterFactory::QueryInterface(const com::GUID& iid, void** object) {
  *object = nullptr;
  // All three ids are answered with the IPluginModuleFactory pointer, so a caller has to cast the
  // result to that type or to a base of it, not to ImporterFactory.
  if (iid == kIID_IPluginModuleFactory || iid == kImporterPluginModuleFactoryID || iid == kIID_KWBUnknown) {
    *object = static_cast<IPluginModuleFactory*>(this);
    AddRef();
    return 0;
  }
  return KWB::kResult_NoInterface;
}

KWB::InterfaceRef<KWB::KWBUnknown> ImporterFactory::GetFactoryRef() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(this);
}

std::int32_t ImporterFactory::CreateModule(KWB::InterfaceRef<IPluginModule>* module,
                                           const KWB::InterfaceRef<IPlugin>& plugin) {
  *module = {};
  // A result of 0 does not mean that a module was made: when importers are loaded in a separate
  // process, the module stays empty. Callers have to test it.
  if (GetLoadImportersInSeparateProcess()) return 0;
  KWB::InterfaceRef<LocalImporterModule> made = LocalImporterModule::Create(&TheSink());
  made->AttachPlugin(plugin);
  *module = KWB::InterfaceRef<IPluginModule>(static_cast<IPluginModule*>(made.Get()));
  return 0;
}

std::int32_t ImporterFactory::CreateModuleIfSupported(KWB::InterfaceRef<IPluginModule>* module,
                                                      const KWB::InterfaceRef<IPlugin>& plugin, std::intptr_t,
                                                      std::int32_t* score) {
  *module = {};
  *score = 0;
  // A plug-in counts as supported when it exports xImportEntry. Otherwise the result is still 0,
  // and the score of 0 with an empty module tells the caller that the plug-in was not taken.
  if (GetLoadImportersInSeparateProcess() || !plugin || plugin->GetEntryPoint(u"xImportEntry") == nullptr)
    return 0;
  CreateModule(module, plugin);
  *score = 2;
  return 0;
}

std::int32_t ImporterFactory::ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) {
  if (!module) return 0;
  void* found = nullptr;
  // Modules that do not answer this id are left alone and also give 0. The downcast below relies
  // on the id being answered by LocalImporterModule objects alone.
  if (module->QueryInterface(kIID_IPluginModuleAlternate, &found) != 0 || found == nullptr) return 0;
  auto local = KWB::InterfaceRef<IPluginModule>::Adopt(static_cast<IPluginModule*>(found));
  auto* classic = static_cast<LocalImporterModule*>(local.Get());
  // A module whose initialization failed stays out of modules_, so the searches that walk that
  // list do not meet it. The result gives no hint of this.
  if (classic->InitializationFailed()) return 0;
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::ModuleReady");
  modules_.emplace_back(static_cast<IMediaModule*>(classic));
  return 0;
}

void ImporterFactory::AddImporterModule(const KWB::InterfaceRef<IMediaModule>& module) {
  std::vector<FileDesc> formats;
  // The module is asked before the lock is taken. The registration below then happens under one
  // hold of the lock, so a search from another thread sees either none of the module's formats or
  // all of them.
  module->GetSupportedFileTypes(&formats);
  const std::uint32_t importerID = module->GetImporterID();
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::AddImporterModule");
  for (const FileDesc& format : formats) {
    // RegisterExtensionList takes FactoryLock again on the same thread, so that lock has to be
    // re-entrant. A format without a filter gets no extension, but still its cross-reference, and
    // can be found by file type.
    if (!format.filter.empty()) RegisterExtensionList(format.fileType, format.filter);
    fileTypes_.AddCrossReference(format.fileType, importerID, format.flags, module);
  }
  modules_.push_back(module);
}

void ImporterFactory::RegisterExtensionList(std::int32_t fileType, const std::u16string& filter) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::RegisterExtensionList");
  // The added semicolon gives the last pattern an end like the others. "*.MOV;*.QT" becomes
  // "*.MOV;*.QT;", with ends at 5 and 10, and registers ".MOV" and ".QT"; the next search starts
  // at 11, past the text, and finds nothing.
  const std::u16string list = filter + u";";
  std::size_t start = 0;
  for (std::size_t end = list.find(u';'); end != std::u16string::npos; end = list.find(u';', start)) {
    const std::u16string pattern = list.substr(start, end - start);
    // "*.mov" is registered as ".mov": the star goes, the dot stays.
    fileTypes_.AddExtension(fileType, pattern.empty() ? pattern : pattern.substr(1));
    start = end + 1;
  }
}

void ImporterFactory::AddCrossReference(std::int32_t fileType, std::uint32_t importerID, std::uint32_t flags,
                                        const KWB::InterfaceRef<IMediaModule>& module) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::AddCrossReference");
  fileTypes_.AddCrossReference(fileType, importerID, flags, module);
}

void ImporterFactory::GetPriorityOrderedModulesByFilePath(const std::u16string& path,
                                                          std::vector<FileTypeServer::TypedModule>* modules) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::GetPriorityOrderedModulesByFilePath");
  fileTypes_.GetPriorityOrderedModulesByFilePath(path, modules);
}

void ImporterFactory::GetModulesForPath(std::vector<KWB::InterfaceRef<IMediaModule>>* modules,
                                        const std::u16string& path) {
  std::vector<FileTypeServer::TypedModule> typed;
  GetPriorityOrderedModulesByFilePath(path, &typed);
  // The priority order is kept and the file types are dropped. Results are added behind whatever
  // the caller's list already holds.
  for (auto& [type, module] : typed) modules->push_back(module);
}

void ImporterFactory::GetAllModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::GetAllModules");
  modules->insert(modules->end(), modules_.begin(), modules_.end());
}

void ImporterFactory::GetNoFileModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::GetNoFileModules");
  // Asks the modules themselves rather than the type table, so a module without any registered
  // format is found too.
  for (const auto& module : modules_)
    if (module->NoFile()) modules->push_back(module);
}

void ImporterFactory::GetModulesOfKind(std::vector<KWB::InterfaceRef<IMediaModule>>* modules,
                                       bool (FileTypeServer::*kind)(std::int32_t) const, const char* scope) {
  KWB::CriticalSection::Lock hold(FactoryLock(), scope);
  std::vector<FileDesc> formats;
  for (const auto& module : modules_) {
    module->GetSupportedFileTypes(&formats);
    // One format of the kind is enough, so a module with formats of several kinds can turn up in
    // more than one of the lists built this way. The order is that of registration, not of
    // priority.
    if (std::any_of(formats.begin(), formats.end(),
                    [&](const FileDesc& format) { return (fileTypes_.*kind)(format.fileType); }))
      modules->push_back(module);
  }
}

void ImporterFactory::GetStillModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules) {
  GetModulesOfKind(modules, &FileTypeServer::ImporterIsStill, "ImporterFactory::GetStillModules");
}

void ImporterFactory::GetAudioOnlyModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules) {
  GetModulesOfKind(modules, &FileTypeServer::ImporterIsAudioOnly, "ImporterFactory::GetAudioOnlyModules");
}

void ImporterFactory::GetAudioVideoModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules) {
  GetModulesOfKind(modules, &FileTypeServer::ImporterIsAudioVideo, "ImporterFactory::GetAudioVideoModules");
}

bool ImporterFactory::FileTypeIsSynthetic(const std::u16string& fileType) {
  const std::int32_t type = DecimalFileType(fileType);
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::FileTypeIsSynthetic");
  // The text may name a module by its importer ID instead of by a file type. A module that works
  // without files is therefore matched by ID first, and the type table is asked only when none
  // fits.
  for (const auto& module : modules_)
    if (module->NoFile() && module->GetImporterID() == static_cast<std::uint32_t>(type)) return true;
  return fileTypes_.ImporterIsSynthetic(type);
}

KWB::InterfaceRef<IMediaModule> ImporterFactory::GetModuleForFileType(const std::u16string& fileType) {
  const std::int32_t type = DecimalFileType(fileType);
  const std::uint32_t id = static_cast<std::uint32_t>(type);
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::GetModuleForFileType");
  // An importer ID, in either byte order, wins over a registered file type: 0x41424344 also finds
  // the module whose ID is 0x44434241. Among several matches the module registered first is taken.
  for (const auto& module : modules_)
    if (module->GetImporterID() == id || module->GetImporterID() == __builtin_bswap32(id)) return module;
  return fileTypes_.FindModuleByPriority(type, -1);
}

KWB::InterfaceRef<IMediaModule> ImporterFactory::FindImporterModule(std::int32_t fileType) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::FindImporterModule");
  return fileTypes_.FindModuleByPriority(fileType, -1);
}

std::u16string ImporterFactory::FindExtensionFromFileType(std::int32_t fileType) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::FindExtensionFromFileType");
  return fileTypes_.FindExtensionFromFileType(fileType);
}

bool ImporterFactory::FileTypeIsStill(std::int32_t fileType) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::FileTypeIsStill");
  return fileTypes_.ImporterIsStill(fileType);
}

bool ImporterFactory::PathIsStill(const std::u16string& path) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::PathIsStill");
  const std::int32_t type = fileTypes_.FindFileTypeFromExtension(KWB::PathUtils::GetExtensionPart(path));
  // Type 0 stands for an extension that no module registered, so such a path is not a still and
  // the table is not asked about it.
  return type != 0 && fileTypes_.ImporterIsStill(type);
}

bool ImporterFactory::CanWriteMetaData(std::int32_t fileType) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::CanWriteMetaData");
  return fileTypes_.ImporterCanWriteMetaData(fileType);
}

void ImporterFactory::DisablePooling() {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::DisablePooling");
  // This stops new objects from being added, not the search: CreateMediaInfo still hands out
  // objects that are already pooled. A call that has read the flag before this point may still add
  // its object.
  poolDisabled_ = true;
}

void ImporterFactory::Number(const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& mediaInfo) {
  // An empty reference, or an object that is no importer, is passed over and uses up no number.
  // That is why CreateImporter can call this without looking at its result first.
  if (const auto importer = Query<IImporterObject>(mediaInfo.Get(), kIID_IImporterObject))
    importer->SetUniqueID(++nextUniqueId_);
}

std::int32_t ImporterFactory::CreateThroughModule(IMediaModule* module, const std::u16string& instanceString,
                                                  const std::u16string& path,
                                                  const ImporterInterpretation& interpretation,
                                                  YW::BinaryData& data, ImporterOptions& options,
                                                  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo) {
  std::uint8_t outByte = 0;
  // The file type is read from the instance string, so text that is no number asks the module for
  // type 0. The object is requested as something other than a numbered still sequence, the
  // returned byte is dropped, and neither the pool nor the creation guard takes part.
  return module->CreateMediaInfo(mediaInfo, path, DecimalFileType(instanceString), data, options,
                                 interpretation, false, &outByte, false, false);
}

std::int32_t ImporterFactory::CreateImporter(const KWB::InterfaceRef<IMediaModule>& module,
                                             const std::u16string& instanceString, const std::u16string& path,
                                             const ImporterInterpretation& interpretation,
                                             YW::BinaryData& data, ImporterOptions& options,
                                             KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo) {
  if (!module)
    yulcore::debug::ThrowInputContractViolation("inMediaModule != NULL", "ImporterFactory", __LINE__);
  if (instanceString.empty())
    yulcore::debug::ThrowInputContractViolation("inInstanceString.empty() == false", "ImporterFactory",
                                                __LINE__);
  const std::int32_t result =
      CreateThroughModule(module.Get(), instanceString, path, interpretation, data, options, mediaInfo);
  // A cancelled creation counts as a success code for the module, so it is turned into a plain
  // error here. CreateImporterByName differs: it hands the cancelled code back unchanged.
  if (result == ImporterResult::kSuccessCancelled) {
    *mediaInfo = {};
    return ImporterResult::kGeneric;
  }
  Number(*mediaInfo);
  return result;
}

std::int32_t ImporterFactory::CreateImporterByName(const std::u16string& moduleName,
                                                   const std::u16string& instanceString,
                                                   const std::u16string& path,
                                                   const ImporterInterpretation& interpretation,
                                                   YW::BinaryData& data, ImporterOptions& options,
                                                   KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo) {
  if (instanceString.empty())
    yulcore::debug::ThrowInputContractViolation("inInstanceString.empty() == false", "ImporterFactory",
                                                __LINE__);
  KWB::InterfaceRef<IMediaModule> chosen;
  {
    KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::CreateImporterByName");
    // The given name only has to be the start of a module's match name: "AB" also takes a module
    // named "ABC", and an empty name takes the first module. Where several fit, the earliest
    // registered one wins, so longer names are needed to tell such modules apart.
    for (const auto& module : modules_)
      if (module->GetMatchName().starts_with(moduleName)) {
        chosen = module;
        break;
      }
  }
  // The chosen reference keeps the module alive now that the lock is released, so the creation
  // below can take its time without holding up other users of the factory.
  if (!chosen) return ImporterResult::kNoImporter;
  const std::int32_t result =
      CreateThroughModule(chosen.Get(), instanceString, path, interpretation, data, options, mediaInfo);
  // Both codes are returned as they are, but without an object, so a caller cannot go on with one
  // from a creation that was broken off. No number is used up either.
  if (result == ImporterResult::kAborted || result == ImporterResult::kSuccessCancelled) {
    *mediaInfo = {};
    return result;
  }
  if (result < 0) return result;
  Number(*mediaInfo);
  return result;
}

std::int32_t ImporterFactory::CreateMediaInfo(const std::u16string& path,
                                              const ImporterInterpretation& interpretation,
                                              bool numberedStills, std::uint8_t* outByte,
                                              KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>* mediaInfo,
                                              YW::BinaryData& data, ImporterOptions& options, bool noSetup) {
  *mediaInfo = {};
  std::vector<FileTypeServer::TypedModule> modules;
  bool pooling = false;
  {
    KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::CreateMediaInfo");
    // The candidates are copied under the lock together with the pooling flag. The references in
    // the copy keep the modules alive while they are called later without the lock.
    fileTypes_.GetPriorityOrderedModulesByFilePath(path, &modules);
    pooling = !poolDisabled_;
  }
  // This comes before the pool search, so a path that no module handles gets kNoImporter even if
  // an object of it were pooled.
  if (modules.empty()) return ImporterResult::kNoImporter;

  const KWB::InterfaceRef<ImporterPool> pool = ImporterPool::Instance();
  // This first search runs without the guard, so a hit does not wait for another thread that is
  // creating an object of the same path.
  if ((*mediaInfo = FindPooled(*pool, path, numberedStills, data, options, outByte))) return 0;

  // Held until the object is pooled, on every way out: a thread waiting for
  // this path then finds the object, or makes its own.
  const ImporterCreationGuard guard(path);
  // Another thread may have pooled its object while this one waited for the guard. Without this
  // second search both threads would each make an object of the path.
  if ((*mediaInfo = FindPooled(*pool, path, numberedStills, data, options, outByte))) return 0;

  // Kept because the modules get data by reference and may change it. The copy shows below whether
  // that happened, and the pool is given both the requested and the final settings.
  const YW::BinaryData requested = data;
  std::int32_t result = ImporterResult::kNoImporter;
  for (const auto& [fileType, module] : modules) {
    result = module->CreateMediaInfo(mediaInfo, path, fileType, data, options, interpretation, numberedStills,
                                     outByte, noSetup, true);
    // A success ends the search, and so does a module that knows the file but cannot open it: if
    // the second of three modules answers kRecognizedButFailed, the third is not asked. After any
    // other failure the next module gets its turn, and if all fail, the last one's result is
    // returned.
    if (result >= 0 || result == ImporterResult::kRecognizedButFailed) break;
  }

  // The module has changed the settings, so an object with the final ones may already be pooled
  // although the requested ones found none. That object then replaces the one just made and keeps
  // the number it has.
  if (result >= 0 && data.Bytes() != requested.Bytes()) {
    if (auto pooled = FindPooled(*pool, path, numberedStills, data, options, outByte)) {
      *mediaInfo = std::move(pooled);
      return 0;
    }
  }
  if (result < 0) {
    *mediaInfo = {};
    return result;
  }
  // The flag is the one read at the start of the call. A success without an object is not pooled,
  // and a caller that passed no outByte has 0 stored in its place.
  if (pooling && *mediaInfo)
    pool->Add(KWB::InterfaceRef<KWB::KWBUnknown>(mediaInfo->Get()), data, requested, options,
              outByte != nullptr ? *outByte : 0);
  // Reached only by newly made objects: the pool hits above return earlier, so handing out a
  // pooled object again does not change its number.
  Number(*mediaInfo);
  return result;
}

}  // namespace QV
