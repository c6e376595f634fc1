#include "Importer/ImporterFactory.h"

#include <algorithm>

#include "Importer/LocalImporterModule.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/PathUtils.h"
#include "Utilities/CountedSingleton.h"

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
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? -value : value));
}

}  // namespace

KWB::CriticalSection& ImporterFactory::FactoryLock() {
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

std::int32_t ImporterFactory::AddRef() { return Singleton::AddRef(); }
std::int32_t ImporterFactory::Release() { return Singleton::Release(); }

std::int32_t ImporterFactory::QueryInterface(const com::GUID& iid, void** object) {
  *object = nullptr;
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
  if (GetLoadImportersInSeparateProcess() || !plugin || plugin->GetEntryPoint(u"xImportEntry") == nullptr)
    return 0;
  CreateModule(module, plugin);
  *score = 2;
  return 0;
}

std::int32_t ImporterFactory::ModuleReady(const KWB::InterfaceRef<IPluginModule>& module) {
  if (!module) return 0;
  void* found = nullptr;
  if (module->QueryInterface(kIID_IPluginModuleAlternate, &found) != 0 || found == nullptr) return 0;
  auto local = KWB::InterfaceRef<IPluginModule>::Adopt(static_cast<IPluginModule*>(found));
  auto* classic = static_cast<LocalImporterModule*>(local.Get());
  if (classic->InitializationFailed()) return 0;
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::ModuleReady");
  modules_.emplace_back(static_cast<IMediaModule*>(classic));
  return 0;
}

void ImporterFactory::AddImporterModule(const KWB::InterfaceRef<IMediaModule>& module) {
  std::vector<FileDesc> formats;
  module->GetSupportedFileTypes(&formats);
  const std::uint32_t importerID = module->GetImporterID();
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::AddImporterModule");
  for (const FileDesc& format : formats) {
    if (!format.filter.empty()) RegisterExtensionList(format.fileType, format.filter);
    fileTypes_.AddCrossReference(format.fileType, importerID, format.flags, module);
  }
  modules_.push_back(module);
}

void ImporterFactory::RegisterExtensionList(std::int32_t fileType, const std::u16string& filter) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::RegisterExtensionList");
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
  for (auto& [type, module] : typed) modules->push_back(module);
}

void ImporterFactory::GetAllModules(std::vector<KWB::InterfaceRef<IMediaModule>>* modules) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::GetAllModules");
  modules->insert(modules->end(), modules_.begin(), modules_.end());
}

KWB::InterfaceRef<IMediaModule> ImporterFactory::GetModuleForFileType(const std::u16string& fileType) {
  const std::int32_t type = DecimalFileType(fileType);
  const std::uint32_t id = static_cast<std::uint32_t>(type);
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::GetModuleForFileType");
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
  return type != 0 && fileTypes_.ImporterIsStill(type);
}

bool ImporterFactory::CanWriteMetaData(std::int32_t fileType) {
  KWB::CriticalSection::Lock hold(FactoryLock(), "ImporterFactory::CanWriteMetaData");
  return fileTypes_.ImporterCanWriteMetaData(fileType);
}

}  // namespace QV
