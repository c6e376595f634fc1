#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace kelvra::mezzanine {

// The libraries the media layer start-up starts and stops, and the media
// manager call of the player and the media bin, behind one narrow
// interface: the foundation and backend libraries, the suite registry, the
// importer host, the plug-in support library with its plug-in loading, the
// peak-file switch, and the application's identity. The built-in host starts
// and stops the foundation library and the back end (platform/Stackroot),
// whose preferences keep the two cache-folder settings, the suite registry
// (Sprigwell, with the host's outside suites) and the plug-in support library
// (Hookwell, which loads the plug-ins) and the importer host (ingesthub).
// Tests install a recording one.
class MediaLayerHost {
 public:
  // The backend's cache-folder settings.
  enum CacheFolder : std::int32_t { kFirstCacheFolder = 0, kMediaCacheFolder = 1 };

  virtual ~MediaLayerHost();

  // The installed host, or the built-in one.
  static MediaLayerHost& Get();
  // Installs `host` (not owned; null: the built-in one again).
  static void Install(MediaLayerHost* host);

  virtual void FoundationInitialize();
  virtual void FoundationTerminate();
  virtual void BackendInitialize();
  virtual void BackendShutdown();
  // The first call the start-up makes on the backend's preferences.
  virtual void BackendPreferencesOpen(bool readOnly);
  // 0 with the folder, or a negative result when the setting has no value.
  virtual std::int32_t GetCacheFolder(CacheFolder which, std::u16string* folder);
  virtual void SetCacheFolder(CacheFolder which, const std::u16string& folder, bool flag);
  virtual void SuiteRegistryInitialize();
  virtual void SuiteRegistryShutdown();
  // The importer host's counted start and stop (ingesthub).
  virtual void ImporterHostInitialize();
  virtual void ImporterHostShutdown();
  virtual void PluginSupportInitialize();
  // Loads every plug-in, posting status texts to the about-dialog station.
  virtual void LoadAllPlugins();
  virtual void PluginSupportShutdown();
  virtual void SuppressPeakFileGeneration(bool suppress);
  bool GetSuppressPeakFileGeneration();
  // The call the player makes when it closes a clip and the media bin after
  // each analysis, with a null argument.
  virtual void MediaManagerCall(void*) {}
  // The user-interface language, as "en_US".
  virtual std::u16string GetLanguageString() { return u"en_US"; }

  // The application's name and version, as the application announced them.
  static void SetApplicationIdentity(const std::u16string& name, const std::u16string& version);
  static std::u16string GetApplicationName();
  static std::u16string GetApplicationVersion();
};

}  // namespace kelvra::mezzanine
