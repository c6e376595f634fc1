/*
 * Passes the start, stop and settings calls of the media layer on to the libraries behind them.
 * Callers reach these through Get, which returns the host last given to Install or else a built-in
 * one made on first use. No order is enforced here: CBInitializer's stages supply it, and the
 * preference calls need a back end that is there. The application's identity is static and shared
 * by whichever host is installed.
 */
#include "mezzanine/medialayer/MediaLayerHost.h"

#include <atomic>

#include "Hookwell/Hookwell.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/Foundation.h"
#include "KWBFoundation/InterfaceRef.h"
#include "PeakFiles.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/Backend.h"
#include "hostsuites/HostSuites.h"

namespace kelvra::mezzanine {

namespace {

MediaLayerHost& BuiltIn() {
  // Allocated and never deleted, so calls made while statics are destroyed at exit still find a
  // host.
  static MediaLayerHost* host = new MediaLayerHost();
  return *host;
}

// As a function-local static, the pointer is ready even when another file's static initializer
// calls Install.
std::atomic<MediaLayerHost*>& Installed() {
  static std::atomic<MediaLayerHost*> installed{nullptr};
  return installed;
}

struct Identity {
  std::mutex lock;
  std::u16string name = u"Kelvra";
  std::u16string version = u"5.0";
};

Identity& TheIdentity() {
  static Identity identity;
  return identity;
}

}  // namespace

MediaLayerHost::~MediaLayerHost() = default;

MediaLayerHost& MediaLayerHost::Get() {
  // Loaded once, so an Install(nullptr) between the test and the use cannot yield a null
  // reference.
  MediaLayerHost* host = Installed().load();
  return host != nullptr ? *host : BuiltIn();
}

// The previous host is not deleted, and references from earlier Get calls still point to it, so it
// must outlive their use.
void MediaLayerHost::Install(MediaLayerHost* host) { Installed().store(host); }

namespace {

// The back end's preferences; a missing back end or preferences object is
// an empty reference, and using it throws KWB::NullInterfaceException.
KWB::InterfaceRef<JQ::IBackendPreferences> BackendPreferences() {
  KWB::InterfaceRef<JQ::IBackend> backend = JQ::GetBackend();
  return backend->GetPreferences();
}

JQ::PreferenceFolder FolderOf(MediaLayerHost::CacheFolder which) {
  return which == MediaLayerHost::kMediaCacheFolder ? JQ::kPrefsFolder_MediaCache : JQ::kPrefsFolder_Cache;
}

}  // namespace

void MediaLayerHost::FoundationInitialize() { KWB::Foundation::Initialize(); }

void MediaLayerHost::FoundationTerminate() { KWB::Foundation::Terminate(); }

void MediaLayerHost::BackendInitialize() { JQ::Initialize(); }

void MediaLayerHost::BackendShutdown() { JQ::Shutdown(); }

void MediaLayerHost::BackendPreferencesOpen(bool readOnly) { BackendPreferences()->SetReadOnly(readOnly); }

std::int32_t MediaLayerHost::GetCacheFolder(CacheFolder which, std::u16string* folder) {
  // BackendStage takes a negative result as "no value" and then sets the shared documents folder.
  return BackendPreferences()->GetFolder(FolderOf(which), folder);
}

void MediaLayerHost::SetCacheFolder(CacheFolder which, const std::u16string& folder, bool persist) {
  BackendPreferences()->SetFolder(FolderOf(which), folder, persist);
}

void MediaLayerHost::SuiteRegistryInitialize() {
  QV::SprigwellSupport::Initialize();
  // A suite that cannot be registered is missing for the plug-ins that ask;
  // the start goes on.
  hostsuites::RegisterHostSuites();
}

void MediaLayerHost::SuiteRegistryShutdown() { QV::SprigwellSupport::Shutdown(); }

void MediaLayerHost::ImporterHostInitialize() { ingesthub::Initialize(); }

void MediaLayerHost::ImporterHostShutdown() { ingesthub::Shutdown(); }

void MediaLayerHost::PluginSupportInitialize() { QV::Hookwell::Initialize(); }

void MediaLayerHost::LoadAllPlugins() { QV::Hookwell::LoadAllPlugins(); }

void MediaLayerHost::PluginSupportShutdown() { QV::Hookwell::Shutdown(); }

// The importer host's own switch, which its audio sources read.
void MediaLayerHost::SuppressPeakFileGeneration(bool suppress) { QV::SuppressPeakFileGeneration(suppress); }

bool MediaLayerHost::GetSuppressPeakFileGeneration() { return QV::GetSuppressPeakFileGeneration(); }

// RegisterDirectories builds folder paths from these, so set them before it runs; with the
// defaults the user's documents path ends in Kelvra/5.0/.
void MediaLayerHost::SetApplicationIdentity(const std::u16string& name, const std::u16string& version) {
  Identity& identity = TheIdentity();
  std::lock_guard<std::mutex> hold(identity.lock);
  identity.name = name;
  identity.version = version;
}

std::u16string MediaLayerHost::GetApplicationName() {
  Identity& identity = TheIdentity();
  std::lock_guard<std::mutex> hold(identity.lock);
  // The copy is made before the guard unlocks, so a concurrent SetApplicationIdentity cannot
  // change it midway.
  return identity.name;
}

std::u16string MediaLayerHost::GetApplicationVersion() {
  Identity& identity = TheIdentity();
  std::lock_guard<std::mutex> hold(identity.lock);
  return identity.version;
}

}  // namespace kelvra::mezzanine
