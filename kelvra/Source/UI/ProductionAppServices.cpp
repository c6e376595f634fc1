/*
 * Connects the steps of the application's start, run and shutdown to the libraries that carry them
 * out. Little is kept here between calls, namely the mute flag and the script layer; the rest is
 * fetched afresh through accessors such as App::Get and Crossbar::Peek. Project requests are
 * passed to the App object, and the calls on the live device and the player go mainly through
 * StartedCrossbar, so they do nothing or give a neutral answer until the crossbar has started. The
 * caller decides the order of the steps, and several start steps have a matching step for
 * shutdown.
 */
#include "Source/UI/ProductionAppServices.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "CVM/CVM.h"
#include "Faultpost/Faultpost.h"
#include "Source/TestScripting/IdleMessageBroadcaster.h"
#include "Source/TestScripting/TestScriptLayerInitializer.h"
#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/CommentMarkers/PellnoteCreator.h"
#include "Source/UI/Dialogs/AppSettingsPageUIBrightness.h"
#include "Source/UI/Dialogs/CameraOffsetDialog.h"
#include "Source/UI/StaticImages.h"
#include "Source/UI/UsageDataProgramme.h"
#include "Source/UI/WorkspaceAccess.h"
#include "base/Executor.h"
#include "base/UiQueue.h"
#include "browsefeed/ProviderHost.h"
#include "capture/audio/AsioDriverList.h"
#include "capture/audio/AudioDestination.h"
#include "capture/ctrl/Producer.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManager.h"
#include "capture/recorder/Recorder.h"
#include "framework/property/Framework.h"
#include "framework/property/PropertyLock.h"
#include "framework/property/PropertySet.h"
#include "framework/property/PropertySetCast.h"
#include "framework/property/RefCountedPtr.h"
#include "framework/property/XML.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/medialayer/MediaLayerHost.h"
#include "model/ProjectCache.h"
#include "model/UndoRedoMgr.h"
#include "shell/Dir.h"
#include "shell/ScreenSaverInhibitor.h"
#include "shotlist/MetadataSchemas.h"
#include "shotlist/ScriptParser.h"
#include "simd/Primitives.h"
#include "vhclient/HelpClient.h"
#include "xmp/XMP.h"
#include "yulcore/Locale.h"
#include "yulcore/Utf16.h"
#include "yulcore/XmlParser.h"
#include "yulmediatypes/FrameRate.h"
#include "yului/datatransfer/DefaultCursorSupport.h"
#include "yului/ui/KeyframeThemeParser.h"
#include "yului/ui/PrefManager.h"
#include "yului/ui/Theme.h"

namespace kelvra::ui {

// Defined out of line, so a program that derives from AppServices needs this definition when it
// links.
AppServices::~AppServices() = default;

std::u16string ProductionAppServices::PackageDir() {
  // Note is given the bare method name, so renaming a method also changes what is noted.
  Note(__func__);
  return yulcore::filesupport::Dir::PackageDir().FullPath();
}

void ProductionAppServices::CrossbarGetInstance() {
  Note(__func__);
  // The returned pointer is dropped here; later steps such as CrossbarStartup ask for the instance
  // again.
  mezzanine::Crossbar::GetInstance();
}

void ProductionAppServices::CVMInitialize(int applicationType, const std::u16string& name,
                                          const std::u16string& version, bool headless) {
  Note(__func__);
  // CVM takes the name and version as UTF-8, while the media layer host gets the same two strings
  // in UTF-16.
  CVM::Initialize(applicationType, yulcore::ToUTF8(name), yulcore::ToUTF8(version), headless);
  mezzanine::MediaLayerHost::SetApplicationIdentity(name, version);
}

// The leading :: in the call reaches the global function. The bare name would find this member,
// which takes no arguments.
void ProductionAppServices::VostrelFaultpostInitialize() {
  Note(__func__);
  ::VostrelFaultpostInitialize(nullptr, nullptr, nullptr, nullptr);
}

void ProductionAppServices::StartFramework() {
  Note(__func__);
  // The count passed is 0, yet the array holds one empty string, so code that reads argv[0]
  // without looking at the count still finds a valid pointer. The array itself lives only for the
  // call.
  const char* argv[] = {""};
  QDInitialize(0, argv);
}

void ProductionAppServices::InitDispatch() {
  Note(__func__);
  simd::InitDispatch();
}

void ProductionAppServices::RegisterQDPropertySetCOMFactory() {
  Note(__func__);
  qd::property::RegisterQDPropertySetClass();
}

void ProductionAppServices::RegisterQDPropertySetCastCOMFactory() {
  Note(__func__);
  qd::property::RegisterQDPropertySetCastClass();
}

void ProductionAppServices::RegisterQDPropertyLockCOMFactory() {
  Note(__func__);
  qd::property::RegisterQDPropertyLockClass();
}

void ProductionAppServices::RegisterQDXMLCOMFactory() {
  Note(__func__);
  qd::property::RegisterQDXMLClass();
}

void ProductionAppServices::RegisterImageIOClasses() {
  Note(__func__);
  qd::imageio::RegisterImageIOClasses();
}

qd::property::IPropertySet* ProductionAppServices::QDCoCreateInstance() {
  Note(__func__);
  return qd::property::CreatePropertySet();
}

std::u16string ProductionAppServices::GetDefaultProjectFolder() {
  Note(__func__);
  std::u16string folder = yulcore::filesupport::Dir::UserDocsDir().FullPath() + u"/Vostrel/Kelvra/5.0";
  // The overload with an error code does not throw on a file system error. The path is returned
  // whether or not the folder could be made, so a caller cannot take the result as proof that it
  // exists.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(yulcore::ToUTF8(folder)), ignored);
  return folder;
}

std::int64_t ProductionAppServices::GetTicksPerFrame() {
  Note(__func__);
  // A fixed rate: neither the project nor the live source is asked, so the answer is the same on
  // every call.
  return yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
}

std::u16string ProductionAppServices::PrefDir() {
  Note(__func__);
  return yulcore::filesupport::Dir::PrefDir().FullPath();
}

void ProductionAppServices::SetHostIdentity(const std::u16string& name, const std::u16string& version,
                                            const std::u16string& edition) {
  Note(__func__);
  trovan::device::SetPluginFolderNames(name, version, edition);
}

bool ProductionAppServices::CrossbarStartup(const CrossbarClients& clients) {
  Note(__func__);
  // The listeners go in by position, so their order here must match the parameters of Startup. The
  // result is true as soon as Startup returns.
  mezzanine::Crossbar::GetInstance()->Startup(
      clients.settings, clients.analysisSettings, clients.itemListener, clients.audioListener,
      clients.videoListener, clients.uiListener, clients.recorderListener);
  return true;
}

void ProductionAppServices::XMPInitialize(const std::string&) {
  Note(__func__);
  // SXMPFiles builds on SXMPMeta, so the metadata half is initialised first and XMPTerminate ends
  // the two in reverse. The string argument is not used.
  SXMPMeta::Initialize();
  SXMPFiles::Initialize();
}

void ProductionAppServices::LocaleInitialize(const std::string& uiLocale) {
  Note(__func__);
  yulcore::Locale::Initialize(uiLocale);
}

// The call is qualified with its namespace because the bare name would find this method and
// recurse without end. The same holds for RegisterStaticImages, UnregisterStaticImages and
// StopUsageDataProgramme.
void ProductionAppServices::InitializeMetadata() {
  Note(__func__);
  ::kelvra::ui::InitializeMetadata();
}
void ProductionAppServices::ProviderHostInitialize() {
  Note(__func__);
  QBF::ProviderHost::Initialize();
}
void ProductionAppServices::RegisterStaticImages() {
  Note(__func__);
  ::kelvra::ui::RegisterStaticImages();
}

bool ProductionAppServices::ScriptParserCreate(qd::ctrl::CallBackDelayer* delayer) {
  Note(__func__);
  ScriptParser* parser = nullptr;
  try {
    // Only NullInterfaceException is turned into a false result; another exception from Create
    // passes on to the caller. On failure no listener is added.
    parser = ScriptParser::Create(delayer);
  } catch (const KWB::NullInterfaceException&) {
    return false;
  }
  // The delayer is the application's own: it hears of the parses.
  if (auto* app = dynamic_cast<App*>(delayer)) parser->AddListener(app);
  return true;
}

std::int32_t ProductionAppServices::UserNotificationStart(UserNotification_MessageReceiver* receiver) {
  Note(__func__);
  return CUserNotification::Get()->Start(receiver);
}

void ProductionAppServices::SetUndoLimit(int limit) {
  // The limit is meant to be zero or more, since the cast to unsigned would turn -1 into
  // 4294967295.
  Note(__func__);
  UndoRedoMgr::Get()->SetUndoLimit(static_cast<std::uint32_t>(limit));
}

bool ProductionAppServices::FrameworkInitApplication(const std::function<bool()>& frameworkInit) {
  Note(__func__);
  // The framework's own start is handed in as a callback; its result goes back unchanged.
  return frameworkInit();
}

// Null is a valid answer here, because RegisterASIODevices and AddWaveOutDevices do not touch the
// AudioInputs they are given.
AudioInputs* ProductionAppServices::GetAudioInputs() {
  Note(__func__);
  return nullptr;
}

void ProductionAppServices::RegisterASIODevices(AudioInputs*) {
  Note(__func__);
  trovan::asio::EnumerateASIODrivers();
}

void ProductionAppServices::SetMainWindow(QWidget* window) {
  Note(__func__);
  // The window is set twice: once on the crossbar instance and once through a static setter for
  // the audio device.
  mezzanine::Crossbar::GetInstance()->SetMainWindow(window);
  mezzanine::Crossbar::SetAudioDeviceWindow(window);
}

// The crossbar's list always begins with the default wave-out device.
void ProductionAppServices::AddWaveOutDevices(AudioInputs*) { Note(__func__); }

void ProductionAppServices::SetAudioOutput(const std::u16string& device) {
  Note(__func__);
  // This does not wait for the crossbar to be started, but ApplyAudioMute does. Before the start
  // the device is set and the mute stays stored in audioMuted_ until one of the audio setters runs
  // again.
  mezzanine::Crossbar::GetInstance()->SetAudioOutput(device);
  // A new output device starts unmuted: the speakers stay as the user set
  // them.
  ApplyAudioMute();
}

void ProductionAppServices::PrefManagerInitialize(const std::u16string& folder) {
  Note(__func__);
  yului::ui::PrefManager::Initialize(folder, 0);
}

bool ProductionAppServices::ScreenSaverOff() {
  Note(__func__);
  // The inhibit belongs to this process: it ends with it, also after a crash.
  return shell::ScreenSaverInhibitor::Inhibit(u"Kelvra", u"Monitoring a camera");
}

void ProductionAppServices::LoadColorThemes(yului::utility::ResourceManager* resources, float brightness) {
  Note(__func__);
  yului::ui::Theme& theme = yului::ui::Theme::Get();
  std::vector<std::uint8_t> bytes;
  // If the resource is absent or empty, or no XML parser is available, the theme keeps the colours
  // it has. Brightness is set and the change announced in any case.
  if (resources != nullptr && resources->LoadResource("YULColorThemesV2", "xml", bytes) && !bytes.empty()) {
    yului::ui::KeyframeThemeParser parser(theme);
    if (std::unique_ptr<yulcore::xml::XmlParser> xml = yulcore::xml::GetParser(&parser))
      xml->ParseBuffer(bytes.data(), bytes.size());
  }
  // An edited file may hold any number: the theme takes only 0 .. 1.
  theme.SetBrightness(UsableBrightness(brightness));
  // Comes last, so listeners that redraw on it see the new colours and the new brightness
  // together.
  theme.NotifyThemeChanged();
}

void ProductionAppServices::InstallApplicationActivationChangedFunction(
    std::shared_ptr<yului::ui::UI_NodeManager::ActivationFunction> function) {
  Note(__func__);
  yului::ui::UI_NodeManager::Get().InstallApplicationActivationChangedFunction(std::move(function));
}

void ProductionAppServices::InitializeVostrelHelpClient(const std::string& product,
                                                        const std::string& uiLocale) {
  Note(__func__);
  ::InitializeVostrelHelpClient(product.c_str(), uiLocale.c_str(), 0);
}

// An empty UI locale falls back to en_us. The converted text is held in a named local because the
// start call receives a bare pointer into it, which must stay valid until that call returns.
void* ProductionAppServices::StartUsageDataProgramme(const std::string& uiLocale) {
  Note(__func__);
  // Consent mode 1: the programme runs only after the user opted in.
  std::u16string locale = yulcore::ToUTF16(uiLocale.empty() ? "en_us" : uiLocale);
  ::kelvra::ui::StartUsageDataProgramme(u"MK9", u"Kelvra", u"5.0", nullptr, locale.c_str(), 1,
                                        MainWindowNode(), nullptr, nullptr);
  // The handle comes from a separate query, not from the start call, so the start has to be made
  // first.
  return GetUsageLogHandle();
}

std::shared_ptr<void> ProductionAppServices::CreatePellnoteCreator() {
  Note(__func__);
  // The shared pointer remembers how to delete a PellnoteCreator, so the right destructor runs
  // although the caller holds it as void.
  return std::make_shared<PellnoteCreator>();
}

void ProductionAppServices::SetDefaultCursorSupport(bool on) {
  Note(__func__);
  yului::datatransfer::SetDefaultCursorSupport(on);
}

namespace {
// The script layer while it runs (only with "TestScriptToken.txt" beside the program).
std::unique_ptr<kelvra::TestScriptLayerInitializer>& ScriptLayer() {
  // Returned by reference, so the two methods below can fill and empty this one slot. It starts
  // out null.
  static std::unique_ptr<kelvra::TestScriptLayerInitializer> layer;
  return layer;
}
}  // namespace

void ProductionAppServices::TestScriptLayerInitialize() {
  Note(__func__);
  // A second call while the layer exists does nothing. The layer is stored before Initialize runs,
  // so a nested call made during it also stops at this test.
  if (ScriptLayer()) return;
  ScriptLayer() = std::make_unique<kelvra::TestScriptLayerInitializer>();
  ScriptLayer()->Initialize();
}

void ProductionAppServices::IdleMessageBroadcasterCreate() {
  Note(__func__);
  kelvra::IdleMessageBroadcaster::Start();
}

std::string ProductionAppServices::GetStationName() {
  Note(__func__);
  // Peek may give null when there is no media bin. The name is then empty, which
  // StationAddListener and StationRemoveListener take as nothing to do.
  mezzanine::MediaBin* bin = mezzanine::MediaBin::Peek();
  return bin != nullptr ? bin->GetStationName().str() : std::string();
}

void ProductionAppServices::StationAddListener(const std::string& station, KWB::Listener* listener) {
  Note(__func__);
  if (!station.empty() && listener != nullptr)
    KWB::StationUtils::AddListener(KWB::ImmutableString(station), listener);
}

void ProductionAppServices::IdleMessageBroadcasterDestroy() {
  Note(__func__);
  kelvra::IdleMessageBroadcaster::Stop();
}

void ProductionAppServices::TestScriptLayerTerminate() {
  Note(__func__);
  if (!ScriptLayer()) return;
  // Terminate needs the object alive, so the slot is emptied only afterwards. After that
  // TestScriptLayerInitialize can build a new layer.
  ScriptLayer()->Terminate();
  ScriptLayer().reset();
}
void ProductionAppServices::ScriptParserDestroy() {
  Note(__func__);
  // The listener is taken off before the parser is destroyed. ScriptParserCreate added the App it
  // found behind the delayer, so App::Get must still return that same object here; if it is
  // already null, only the destruction takes place.
  if (ScriptParser* parser = ScriptParser::Get())
    if (App* app = App::Get()) parser->RemoveListener(app);
  ScriptParser::Destroy();
}
void ProductionAppServices::ProjectCacheDestroy() {
  Note(__func__);
  ProjectCache::Destroy();
}
// Nothing is torn down in this step; it is only noted.
void ProductionAppServices::MetadataUITerminate() { Note(__func__); }
void ProductionAppServices::StopUsageDataProgramme() {
  Note(__func__);
  ::kelvra::ui::StopUsageDataProgramme();
}

void ProductionAppServices::PrefManagerFinalize() {
  Note(__func__);
  yului::ui::PrefManager::Finalize();
}

void ProductionAppServices::UserNotificationDestroy() {
  Note(__func__);
  CUserNotification::Destroy();
}

void ProductionAppServices::UndoRedoMgrDestroy() {
  Note(__func__);
  UndoRedoMgr::Destroy();
}

void ProductionAppServices::XMPTerminate() {
  Note(__func__);
  // The reverse of XMPInitialize: the file half goes first, while the metadata half it relies on
  // is still up.
  SXMPFiles::Terminate();
  SXMPMeta::Terminate();
}

void ProductionAppServices::RemoveCrossbarListeners(mezzanine::Crossbar::CrossbarUIListener* uiListener,
                                                    qd::ctrl::ControllerItem::ItemListener* itemListener) {
  Note(__func__);
  // Peek is used because null is an acceptable answer during shutdown: with no crossbar there is
  // nothing to detach from.
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek();
  if (crossbar == nullptr) return;
  crossbar->RemoveUIListener(uiListener);
  crossbar->RemoveItemListener(itemListener);
}

void ProductionAppServices::CrossbarShutdown(qd::ctrl::ControllerItem::ItemListener* itemListener) {
  Note(__func__);
  // Shutdown runs on the live instance before it is destroyed. DestroyInstance is called even when
  // Peek found nothing. Afterwards StartedCrossbar has to look the instance up again, which is why
  // no pointer to it is kept here.
  if (mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek()) crossbar->Shutdown(itemListener);
  mezzanine::Crossbar::DestroyInstance();
}

void ProductionAppServices::UnregisterFunctions() {
  Note(__func__);
  yului::ui::UI_NodeManager::Get().UnregisterFunctions();
}

// The counterpart of ScreenSaverOff: that call takes the inhibit and this one gives it back.
void ProductionAppServices::ScreenSaverOn() {
  Note(__func__);
  shell::ScreenSaverInhibitor::Release();
}

void ProductionAppServices::ProviderHostShutdown() {
  Note(__func__);
  QBF::ProviderHost::Shutdown();
}
void ProductionAppServices::UnregisterStaticImages() {
  Note(__func__);
  ::kelvra::ui::UnregisterStaticImages();
}

void ProductionAppServices::FrameworkTerminateApplication(const std::function<void()>& frameworkTerminate) {
  Note(__func__);
  // The framework's own end is passed in as a callback, like its start in
  // FrameworkInitApplication.
  frameworkTerminate();
}

// Applies the same tests as StationAddListener, so a pair that was skipped there is skipped here
// too. The caller should pass the name it registered with, since GetStationName gives an empty one
// once the media bin is gone.
void ProductionAppServices::StationRemoveListener(const std::string& station, KWB::Listener* listener) {
  Note(__func__);
  if (!station.empty() && listener != nullptr)
    KWB::StationUtils::RemoveListener(KWB::ImmutableString(station), listener);
}

void ProductionAppServices::RefreshCaptureDevice() {
  Note(__func__);
  // Only the existence of the crossbar is tested, not whether it has started, unlike the calls
  // that use StartedCrossbar.
  if (mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek()) crossbar->RefreshCaptureDevice();
}

// ---- the project operations of the application ----

bool ProductionAppServices::NewProjectWithDialog() {
  Note(__func__);
  // False can mean that there is no application object as well as that App::NewProjectWithDialog
  // returned false. The two open calls below work the same way.
  App* app = App::Get();
  return app != nullptr && app->NewProjectWithDialog();
}

bool ProductionAppServices::OpenProjectWithDialog() {
  Note(__func__);
  App* app = App::Get();
  return app != nullptr && app->OpenProjectWithDialog();
}

bool ProductionAppServices::OpenProject(const std::u16string& path) {
  Note(__func__);
  App* app = App::Get();
  return app != nullptr && app->OpenProject(path);
}

// Without an application object no save can be running, so the answer is 0. This query is not
// noted.
int ProductionAppServices::SubprojectSavesInProgress() {
  App* app = App::Get();
  return app != nullptr ? app->GetSubprojectSavesInProgress() : 0;
}

void ProductionAppServices::ExportSubproject() {
  Note(__func__);
  if (App* app = App::Get()) app->SaveSubproject();
}

void ProductionAppServices::ExportShotList(bool selectedOnly) {
  Note(__func__);
  if (App* app = App::Get()) app->ExportShotListAsCSV(selectedOnly);
}

void ProductionAppServices::ImportScriptFile(const std::u16string& path) {
  Note(__func__);
  // No result comes back from here; the App learns of the parse as the listener added in
  // ScriptParserCreate.
  if (App* app = App::Get()) app->RequestScriptParse(path);
}

void ProductionAppServices::ClearClipSelection() {
  Note(__func__);
  if (App* app = App::Get()) app->ClearClipSelection();
}

void ProductionAppServices::StartClipAnalysis() {
  Note(__func__);
  if (App* app = App::Get()) app->StartClipAnalysis();
}

void ProductionAppServices::StopClipAnalysis() {
  Note(__func__);
  if (App* app = App::Get()) app->StopClipAnalysis();
}

// The Project panel's queries go to the panel the application holds.
bool ProductionAppServices::HasClipListPanel() {
  App* app = App::Get();
  return app != nullptr && app->GetClipListPanel() != nullptr;
}

int ProductionAppServices::CountSelectedClips(bool editableOnly) {
  App* app = App::Get();
  // The conditional binds more loosely than &&, so both tests must hold before the clips are
  // counted; otherwise the answer is 0.
  return app != nullptr && app->GetClipListPanel() != nullptr ? app->CountSelectedClips(editableOnly) : 0;
}

bool ProductionAppServices::SelectionHasMedia(bool testMedia) {
  App* app = App::Get();
  return app != nullptr && app->GetClipListPanel() != nullptr && app->SelectionHasMedia(testMedia);
}

bool ProductionAppServices::SelectionHasTimestampedPlaceholder() {
  App* app = App::Get();
  if (app == nullptr || app->GetClipListPanel() == nullptr) return false;
  // Null entries are passed over and an empty selection gives false. With a null entry, an
  // ordinary clip and one timestamped placeholder selected, the third makes the answer true.
  std::vector<CClipInfoPtr> clips;
  app->GetSelectedClips(clips);
  return std::any_of(clips.begin(), clips.end(), [](const CClipInfoPtr& clip) {
    return clip && clip->IsPlaceholder() && clip->IsTimestampedPlaceholder();
  });
}

std::vector<CClipInfoPtr> ProductionAppServices::GetSelectedClips() {
  std::vector<CClipInfoPtr> clips;
  // Unlike the queries above, this does not test for the panel itself. Without an application
  // object the list is empty.
  if (App* app = App::Get()) app->GetSelectedClips(clips);
  return clips;
}

void ProductionAppServices::GetExportRows(std::vector<std::vector<std::u16string>>& rows, bool selectedOnly) {
  Note(__func__);
  App* app = App::Get();
  // Without a panel the caller's rows are left as they were, not cleared.
  if (app != nullptr && app->GetClipListPanel() != nullptr)
    app->GetClipListPanel()->BuildExportTable(rows, selectedOnly);
}

void ProductionAppServices::SaveClipsOnDeactivate() {
  Note(__func__);
  if (App* app = App::Get()) app->SaveModifiedClipsIfProjectOpen();
}

// ---- the crossbar while the program runs ----

namespace {

// The crossbar once it started, else null.
mezzanine::Crossbar* StartedCrossbar() {
  // Ask again for each call and do not store the result, since CrossbarShutdown destroys the
  // instance. Testing IsStarted as well keeps callers away from a crossbar that exists but has not
  // been through its start.
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek();
  return crossbar != nullptr && crossbar->IsStarted() ? crossbar : nullptr;
}

}  // namespace

bool ProductionAppServices::IsLiveSourceActive() {
  // Before the start, this and the two queries below all answer false, the same as for a crossbar
  // with nothing active.
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  return crossbar != nullptr && crossbar->IsDeviceSourceActive();
}

bool ProductionAppServices::IsPlayerSourceActive() {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  return crossbar != nullptr && crossbar->IsPlayerSourceActive();
}

bool ProductionAppServices::HasActiveSource() {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  return crossbar != nullptr && crossbar->GetActiveSource() != nullptr;
}

// The device the live input shows; -1 when none is selected.
std::int32_t ProductionAppServices::GetSelectedInput() {
  // The same -1 is given while the crossbar has not started.
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  return crossbar != nullptr ? crossbar->GetCurrentDeviceId() : -1;
}

bool ProductionAppServices::GetSelectedDeviceName(std::u16string& name) {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  // A result of zero or more counts as success and a negative one as failure. When no crossbar has
  // started, name is not touched.
  return crossbar != nullptr && crossbar->GetLiveDeviceName(&name) >= 0;
}

void ProductionAppServices::AddDeviceKind(std::int32_t kind) {
  Note(__func__);
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->AddDeviceKind(kind);
}

void ProductionAppServices::SelectInput(std::int32_t input) {
  Note(__func__);
  // A choice made before the crossbar has started is not remembered, so it has to be made again
  // afterwards.
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->SelectInput(input);
}

void ProductionAppServices::AddAudioAnalysisRequest(std::uint32_t bits) {
  Note(__func__);
  // The request is dropped if no crossbar has started. Pass the same bits to
  // RemoveAudioAnalysisRequest when the analysis is no longer wanted.
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->AddAudioAnalysisRequest(bits);
}

void ProductionAppServices::RemoveAudioAnalysisRequest(std::uint32_t bits) {
  Note(__func__);
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->RemoveAudioAnalysisRequest(bits);
}

std::int64_t ProductionAppServices::GetAnalysedAudioTime(bool live) {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  // A 0 may be a real time or may mean that no crossbar has started; a caller that must tell them
  // apart has to ask separately. GetAudioPeakEntryAt uses 0 in the same way.
  return crossbar != nullptr ? crossbar->GetAnalysedAudioTime(live) : 0;
}

std::uint32_t ProductionAppServices::GetAudioPeakEntryAt(bool live, std::int64_t time) {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  return crossbar != nullptr ? crossbar->GetAudioAnalysisAt(live, time) : 0;
}

void ProductionAppServices::SetScrubAudio(bool on) {
  Note(__func__);
  // A static setting of the crossbar class, so it is passed on even when no crossbar has started.
  mezzanine::Crossbar::SetScrubAudio(on);
}

namespace {

// Walks from crossbar to device control to recorder and gives null as soon as one link is absent.
// The recording methods below rely on this and do nothing without a recorder.
qd::ctrl::Recorder* LiveRecorder() {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  mezzanine::VideoDeviceControl* device = crossbar != nullptr ? crossbar->GetDeviceControl() : nullptr;
  return device != nullptr ? device->GetRecorder() : nullptr;
}

}  // namespace

bool ProductionAppServices::HasLiveDeviceItem() {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  mezzanine::VideoDeviceControl* device = crossbar != nullptr ? crossbar->GetDeviceControl() : nullptr;
  // A device control can exist without holding an item, so both are tested.
  return device != nullptr && device->HasItem();
}

void ProductionAppServices::ApplyMPEGDecompressionSettings(bool halfResolution, bool skipB, bool skipP,
                                                           bool firstOnly) {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  if (crossbar == nullptr) return;
  // Throttling is turned on only when neither skip flag is set. With skipB true and skipP false
  // the expression is false, so the analysers run unthrottled; with both false it is true. The
  // other two options do not enter into it.
  crossbar->SetDecodeOptions(false, halfResolution, skipB, skipP, firstOnly);
  // The analysers keep up with every frame only while every frame is decoded.
  crossbar->SetAnalysisThrottled(!skipB && !skipP);
}

void ProductionAppServices::ReloadPlayerClip() {
  Note(__func__);
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->ReloadClip();
}

void ProductionAppServices::SeekPlayer(std::int64_t time) {
  Note(__func__);
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->SeekPlayer(time);
}

std::int32_t ProductionAppServices::GetLiveDeviceKind() {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  return crossbar != nullptr ? crossbar->GetCurrentDeviceKind() : -1;
}

void ProductionAppServices::SetRemoveFlaggedFrames(bool remove) {
  Note(__func__);
  // The flag is not stored here. A call made while there is no recorder has no effect on one that
  // appears later.
  if (qd::ctrl::Recorder* recorder = LiveRecorder()) recorder->SetRemovePulldown(remove);
}

std::int32_t ProductionAppServices::ApplyLiveDeviceSettings(std::uint32_t* mask,
                                                            trovan::device::DeviceSettings* settings) {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  // Without a started crossbar the mask and settings stay as the caller filled them, and E_FAIL
  // tells that nothing was applied.
  return crossbar != nullptr ? crossbar->SetDeviceSettings(mask, settings) : com::E_FAIL;
}

// The device is held for the conversation, which runs on a worker thread: a
// camera that takes its time (or never answers) holds that thread only. The
// answer comes back through the UI queue.
void ProductionAppServices::SynchronizeDeviceSettings(std::function<void(const LiveDeviceCall&)> calls,
                                                      std::function<void()> done) {
  Note(__func__);
  // Each link from crossbar to producer may be null, and a null at one step carries through to the
  // end, leaving device empty.
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  mezzanine::VideoDeviceControl* control = crossbar != nullptr ? crossbar->GetDeviceControl() : nullptr;
  qd::ctrl::ControllerItem* item = control != nullptr ? control->GetControllerItem() : nullptr;
  qd::ctrl::Producer* producer = item != nullptr ? item->GetProducer() : nullptr;
  // Takes a counted reference, which is what keeps the device alive on the worker thread if the
  // live input changes meanwhile. The cast is unchecked and relies on the producer's device being
  // a trovan::device::Device.
  qd::RefCountedPtr<trovan::device::Device> device(
      producer != nullptr ? static_cast<trovan::device::Device*>(producer->GetDevice()) : nullptr);
  // Without a device the calls answer at once (E_FAIL).
  if (!device) return AppServices::SynchronizeDeviceSettings(std::move(calls), std::move(done));
  // The lambda copies the counted pointer and takes over both callbacks, so nothing refers to this
  // stack frame once the method has returned. It is mutable so that done can be moved on rather
  // than copied.
  base::SharedExecutor().Post([device, calls = std::move(calls), done = std::move(done)]() mutable {
    // The function handed to calls refers to the captured device by reference, so it may be used
    // only until calls returns and must not be stored.
    calls([&device](std::uint32_t* mask, trovan::device::DeviceSettings* settings) {
      return device->ApplySettings(mask, settings);
    });
    // Posted only after calls has returned, so done can rely on the whole exchange being over.
    base::UiQueue::Get().Post(std::move(done));
  });
}

void ProductionAppServices::RunCameraOffsetDialog(std::string& offset) {
  Note(__func__);
  // The offset is both input and output: the dialog opens with the present text and its result
  // replaces it.
  offset = RunCameraOffsetDialogOver(MainWindowNode(), offset);
}

void ProductionAppServices::SetPreRollDisabled(bool disabled) {
  Note(__func__);
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->SetPreRollDisabled(disabled);
}

void ProductionAppServices::StartRecorder(const std::u16string& folder, const std::u16string& pattern,
                                          std::int32_t format) {
  Note(__func__);
  // Folder and name pattern are set before the recording starts, so that it begins with them. Note
  // the names: the pattern goes to SetFormat, while the format number goes to StartRecord.
  if (qd::ctrl::Recorder* recorder = LiveRecorder()) {
    recorder->SetFolder(folder);
    recorder->SetFormat(pattern);
    recorder->StartRecord(format, 0);
  }
}

void ProductionAppServices::StopRecorder(bool immediately) {
  Note(__func__);
  // With no live recorder there is nothing to stop and the call is silently skipped.
  if (qd::ctrl::Recorder* recorder = LiveRecorder()) recorder->Stop(immediately);
}

void ProductionAppServices::SetRecordingXMP(const std::string& packet) {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  // The packet goes to the device control and no copy is kept here, so one that is set while there
  // is no device control is lost.
  if (crossbar != nullptr && crossbar->GetDeviceControl() != nullptr)
    crossbar->GetDeviceControl()->SetRecordingXMP(packet);
}

void ProductionAppServices::AddVideoAnalysisRequest(std::uint32_t bits) {
  Note(__func__);
  // Goes to the crossbar, whereas AddLiveVideoAnalysisRequest goes to the analyzer of the live
  // device. A request has to be removed by the same route it was added.
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->AddVideoAnalysisRequest(bits);
}

void ProductionAppServices::RemoveVideoAnalysisRequest(std::uint32_t bits) {
  Note(__func__);
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->RemoveVideoAnalysisRequest(bits);
}

void ProductionAppServices::AddLiveVideoAnalysisRequest(std::uint32_t bits) {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  // The analyzer is reached through the device control, so the request is dropped when there is
  // none.
  if (crossbar != nullptr && crossbar->GetDeviceControl() != nullptr)
    crossbar->GetDeviceControl()->GetVideoAnalyzer()->AddAnalysisRequest(bits);
}

void ProductionAppServices::RemoveLiveVideoAnalysisRequest(std::uint32_t bits) {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  if (crossbar != nullptr && crossbar->GetDeviceControl() != nullptr)
    crossbar->GetDeviceControl()->GetVideoAnalyzer()->RemoveAnalysisRequest(bits);
}

void ProductionAppServices::PauseMediaBinAnalysis() {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  // The bin is taken from the started crossbar here, not from MediaBin::Peek as in GetStationName.
  // Without a bin both pause and resume do nothing.
  if (crossbar != nullptr && crossbar->GetMediaBin() != nullptr) crossbar->GetMediaBin()->PauseAnalysis();
}

void ProductionAppServices::ResumeMediaBinAnalysis() {
  Note(__func__);
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  if (crossbar != nullptr && crossbar->GetMediaBin() != nullptr) crossbar->GetMediaBin()->ResumeAnalysis();
}

void ProductionAppServices::SetAudioMute(bool mute) {
  Note(__func__);
  // Stored before it is applied, so the user's choice is kept even when there is no output yet,
  // and SetAudioOutput can apply it to the next device.
  audioMuted_ = mute;
  ApplyAudioMute();
}

void ProductionAppServices::ApplyAudioMute() {
  mezzanine::Crossbar* crossbar = StartedCrossbar();
  qd::audio::AudioDestination* output = nullptr;
  // The output pointer is used only when the query reports success with a result of zero or more.
  // Otherwise the mute remains just stored.
  if (crossbar != nullptr && crossbar->GetAudioDestination(&output) >= 0) output->SetMute(audioMuted_);
}

void ProductionAppServices::LoadDevicePlugins() {
  Note(__func__);
  // Plug-ins are loaded only into a started crossbar, so this step has to come after
  // CrossbarStartup.
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->LoadDevicePlugins();
}

void ProductionAppServices::SelectLastPresentDevice() {
  Note(__func__);
  // Like SelectInput, this is skipped without a started crossbar, and which device was chosen is
  // not reported back.
  if (mezzanine::Crossbar* crossbar = StartedCrossbar()) crossbar->SelectLastEnabledDevice();
}

}  // namespace kelvra::ui
