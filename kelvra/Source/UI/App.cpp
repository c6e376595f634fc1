#include "Source/UI/App.h"

#include <filesystem>
#include <system_error>

#include "Source/UI/CUserNotification.h"
#include "Source/UI/ErrorManager.h"
#include "Source/UI/Localizer.h"
#include "Source/UI/ProductionAppServices.h"
#include "Source/UI/UILanguage.h"
#include "yulcore/Utf16.h"
#include "yulcore/XmlParser.h"
#include "yului/ui/Theme.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/uisupport/SyntheticCmdMgr.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

namespace {

IdlePass::Hooks IdleHooks(App& app) {
  IdlePass::Hooks hooks;
  // The crossbar's delayer (its controller's) exists once it is started.
  hooks.crossbarDelayer = []() -> qd::ctrl::CallBackDelayer* {
    mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek();
    return crossbar != nullptr ? crossbar->GetDelayer() : nullptr;
  };
  hooks.surveyDiskSpace = [&app] { app.SurveyDiskSpace(); };
  hooks.projectOpen = [&app] { return app.IsProjectOpen(); };
  hooks.startRecording = [&app](bool fromIdle) { app.StartRecording(fromIdle ? 1u : 0u); };
  return hooks;
}

}  // namespace

App::App(std::unique_ptr<AppServices> services)
    : qd::ctrl::CallBackDelayer(qd::ctrl::CallBackDelayer::Scheduling::kByOwner),
      services_(services ? std::move(services) : std::make_unique<ProductionAppServices>()),
      idle_(*this, &statusReceiver_, IdleHooks(*this)),
      UIBrightness(properties_, yului::ui::GetDefaultBrightness()) {
  // The crossbar and the status-line queue exist from here on.
  services_->CrossbarGetInstance();
  CUserNotification::Get();
  welcomeStage_ = 0;
  grabbedStillsFolderName_ = u"\\Grabbed Stills";
  projectFolder_.clear();
  services_->CVMInitialize(9, u"Kelvra", u"5.0", false);
  // Busy until the welcome step has run.
  zul::utility::GetResourceManager()->SetCursor(yului::utility::ResourceManager::kCursorBusy);
  zul::uisupport::SyntheticCmdMgr::InitSyntheticCmdMgr(40000);
  AutoDisableUserCmds(35000);
  welcomeStage_ = 1;
  // The script layer starts only when the token file lies beside the program.
  const std::u16string token = services_->PackageDir() + u"/TestScriptToken.txt";
  std::error_code ignored;
  scriptLayerEnabled_ = std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(token)), ignored);
  SetClipModelHost(this);
  // The last status text is what the status line shows.
  statusReceiver_.Listeners().AddListener(this);
}

App::~App() {
  statusReceiver_.Listeners().RemoveListener(this);
  if (&GetClipModelHost() == this) SetClipModelHost(nullptr);
  // A run that ended without the orderly shut-down leaves the preferences
  // file as it was; the members only let go of the sets.
  if (preferencesBound_) UnbindPreferences();
  // The caches post their results to this object: they end first.
  DestroySubprojectCache();
  if (ProjectCache* cache = ProjectCache::Get()) {
    cache->RemoveListener(this);
    ProjectCache::Destroy();
  }
  DiscardPending();
  DeleteBins();
}

App* App::Get() { return dynamic_cast<App*>(zul::app::App::GetApp()); }

yulcore::config::ErrorManager* App::CreateErrorManager() { return new ErrorManager(); }

yulcore::config::Localizer* App::CreateLocalizer() {
  // The UI language is chosen once, before anything is shown.
  uiLocale_ = ChooseUILocale(OfferedUILocales(), GetUILanguagePreferences());
  return new Localizer(uiLocale_);
}

void App::CreateXMLParserFactory(std::unique_ptr<yulcore::xml::XMLParserFactory>& factory) {
  factory = std::make_unique<yulcore::xml::MSXMLParserFactory>();
}

void App::TerminateWorkspace() {
  workspaceTerminating_ = true;
  DocumentApplication::TerminateWorkspace();
}

void App::OnIdle() { idle_.OnIdle(); }

}  // namespace kelvra::ui
