#include "mezzanine/medialayer/CBInitializer.h"

#include <filesystem>
#include <system_error>

#include "KWBFoundation/DirectoryRegistry.h"
#include "KWBFoundation/PathUtils.h"
#include "base/Paths.h"
#include "mezzanine/medialayer/MediaLayerHost.h"
#include "mezzanine/medialayer/QVListener.h"
#include "shell/Dir.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {

namespace {

using KWB::PathUtils;
using yulcore::filesupport::Dir;

// Makes every folder of `path`; a folder that cannot be made is left out
// without a word, as the shell's folder calls do.
void MakeFolders(const std::u16string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(yulcore::ToUTF8(path)), ignored);
}

std::u16string WithoutTrailingSlash(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// The starts and stops, as members built in this order and taken down in
// the reverse order.
struct DirectoryStage {
  DirectoryStage() { CBInitializer::RegisterDirectories(); }
};

struct FoundationStage {
  FoundationStage() { MediaLayerHost::Get().FoundationInitialize(); }
  ~FoundationStage() { MediaLayerHost::Get().FoundationTerminate(); }
};

struct BackendStage {
  BackendStage() {
    MediaLayerHost& host = MediaLayerHost::Get();
    host.BackendInitialize();
    host.BackendPreferencesOpen(false);
    // Both cache folders default to the shared documents folder.
    const std::u16string shared =
        PathUtils::AddTrailingSlash(KWB::DirectoryRegistry::FindDirectory("yulshared.documents"));
    for (MediaLayerHost::CacheFolder which :
         {MediaLayerHost::kFirstCacheFolder, MediaLayerHost::kMediaCacheFolder}) {
      std::u16string folder;
      if (host.GetCacheFolder(which, &folder) < 0) host.SetCacheFolder(which, shared, false);
    }
  }
  ~BackendStage() { MediaLayerHost::Get().BackendShutdown(); }
};

struct MediaLayerStage {
  MediaLayerStage() {
    MediaLayerHost& host = MediaLayerHost::Get();
    host.SuiteRegistryInitialize();
    host.ImporterHostInitialize();
    host.PluginSupportInitialize();
    host.LoadAllPlugins();
  }
  ~MediaLayerStage() {
    MediaLayerHost& host = MediaLayerHost::Get();
    host.PluginSupportShutdown();
    host.ImporterHostShutdown();
    host.SuiteRegistryShutdown();
  }
  QVListener listener;  // leaves the station after the libraries stopped
};

}  // namespace

class CBInitializer::PrivateImpl {
 public:
  virtual ~PrivateImpl() = default;
  DirectoryStage directories;
  FoundationStage foundation;
  BackendStage backend;
  MediaLayerStage mediaLayer;
};

CBInitializer::CBInitializer() : impl_(std::make_unique<PrivateImpl>()) {
  MediaLayerHost::Get().SuppressPeakFileGeneration(true);
}

CBInitializer::~CBInitializer() = default;

void CBInitializer::RegisterDirectories() {
  const std::u16string name = MediaLayerHost::GetApplicationName();
  const std::u16string version = MediaLayerHost::GetApplicationVersion();
  const std::u16string application = WithoutTrailingSlash(Dir::PackageDir().FullPath());
  KWB::DirectoryRegistry::RegisterDirectory(application, "application");

  // The user's documents: Vostrel/<name>/<version>, made folder by folder.
  std::u16string documents = Dir::UserDocsDir().FullPath();
  if (!documents.empty()) {
    documents = WithoutTrailingSlash(documents) + u"/Vostrel";
    MakeFolders(documents);
    documents += u"/" + name;
    MakeFolders(documents);
    documents += u"/" + version;
    MakeFolders(documents);
    documents = PathUtils::AddTrailingSlash(documents);
  }
  KWB::DirectoryRegistry::RegisterDirectory(documents, "userdocuments");

  // The roaming application data is the preferences folder here.
  const std::u16string roaming = PathUtils::AddTrailingSlash(Dir::PrefDir().FullPath());
  const std::u16string corvane = roaming + u"Vostrel/" + name + u"/" + version + u"/";
  MakeFolders(corvane);
  KWB::DirectoryRegistry::RegisterDirectory(corvane, "corvanedocuments");
  const std::u16string common = roaming + u"Vostrel/Common/";
  MakeFolders(common);
  KWB::DirectoryRegistry::RegisterDirectory(common, "yulshared.documents");

  KWB::DirectoryRegistry::RegisterDirectory(PathUtils::AddTrailingSlash(application) + u"Dictionaries/",
                                            "dictionaries");
  KWB::DirectoryRegistry::RegisterDirectory(documents, "corebay.base.intermediate.path");
  // The plug-ins folder (KELVRA_PLUGINS_DIR redirects it) stands where the
  // application folder's "Plug-ins" would.
  const std::u16string plugins =
      PathUtils::AddTrailingSlash(WithoutTrailingSlash(yulcore::ToUTF16(base::PluginsDir())));
  KWB::DirectoryRegistry::RegisterDirectory(plugins + MediaLayerHost::Get().GetLanguageString(),
                                            "plugins.localized");
  KWB::DirectoryRegistry::RegisterDirectory(plugins + u"Common/", "plugins.nonlocalized");
}

}  // namespace kelvra::mezzanine
