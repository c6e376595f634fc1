/*
 * Builds the script-facing application object: the constructor binds script names to methods,
 * which look up the running app or the client configuration on each call and keep no state in the
 * object. Calls that need the app answer false when there is none, except for quitting. The memory
 * test is the long path: it picks a source of rows, selects them one by one and logs memory
 * figures after each. Its two replaceable hooks are shared by the whole process and guarded by one
 * mutex.
 */
#include "Source/TestScripting/AppObject.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "KWBFoundation/SystemInfo.h"
#include "Source/TestScripting/ScriptItemMakers.h"
#include "Source/UI/App.h"
#include "Source/UI/ClipListPanelAccess.h"
#include "yulcore/ClientInfo.h"
#include "yulcore/ClientVersion.h"
#include "yulcore/Console.h"
#include "yulworkspace/sharedui/ConsolePanel.h"
#include "zul/app/App.h"

namespace kelvra::objmodel {

namespace {

// Guards both hooks below. The three statics live inside functions, so each is built on first use
// and can be set from another file's static initialisation.
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<ClipListRows*()>& RowsProvider() {
  static std::function<ClipListRows*()> provider;
  return provider;
}

std::function<void(long)>& Delay() {
  static std::function<void(long)> delay;
  return delay;
}

// The Project panel's rows, as the memory test walks them when no test put
// its own rows in place.
class PanelRows : public ClipListRows {
 public:
  explicit PanelRows(ui::ClipListPanelAccess& panel) : panel_(panel) {}
  long CountRows() override { return panel_.CountRows(false); }
  void SelectRowAt(long row, bool flag) override { panel_.SelectRowAt(static_cast<std::int32_t>(row), flag); }

 private:
  ui::ClipListPanelAccess& panel_;
};

constexpr zul::uisupport::CommandID kRecordCommand = 39001;

// The welcome step is the framework's idle hook, protected; the memory test
// runs it between rows as an idle turn would.
struct WelcomeStep : kelvra::ui::App {
  using kelvra::ui::App::RunWelcome;
};
// Naming the member through WelcomeStep satisfies the protected access check, while the pointer
// still has the type of a member of App. It can therefore be applied to the real app directly, and
// no WelcomeStep is ever created or cast to.
void RunWelcomeStep(kelvra::ui::App& app) { (app.*&WelcomeStep::RunWelcome)(); }
constexpr zul::uisupport::CommandID kStopCommand = 39002;

}  // namespace

using testengine::MakeMethodItem;
using testengine::MakeReadOnlyPropertyItem;
using testengine::ValidateIn;

// The quoted names are what scripts see, so renaming one breaks the scripts that use it. The
// validators follow the parameters of the bound method, one for each in the same order.
AppObject::AppObject() {
  RegisterItem(MakeReadOnlyPropertyItem("name", &AppObject::GetName, this));
  RegisterItem(MakeReadOnlyPropertyItem("version", &AppObject::GetVersion, this));
  RegisterItem(MakeReadOnlyPropertyItem("config", &AppObject::GetConfig, this));
  RegisterItem(MakeReadOnlyPropertyItem("buildNumber", &AppObject::GetBuildNumber, this));
  RegisterItem(MakeReadOnlyPropertyItem("location", &AppObject::GetLocation, this));
  RegisterItem(MakeReadOnlyPropertyItem("platform", &AppObject::GetPlatform, this));
  RegisterItem(MakeMethodItem("quit", &AppObject::Quit, this));
  RegisterItem(MakeMethodItem("startRecord", &AppObject::StartRecord, this));
  RegisterItem(MakeMethodItem("stopRecord", &AppObject::StopRecord, this));
  RegisterItem(MakeMethodItem("isAppInitialized", &AppObject::IsAppInitialized, this));
  RegisterItem(MakeMethodItem("loadClipsRAMTest", &AppObject::LoadClipsRAMTest, this,
                              ValidateIn<unsigned long>(), ValidateIn<float>()));
  RegisterItem(MakeMethodItem("executeConsoleCommand", &AppObject::ExecuteConsoleCommand, this,
                              ValidateIn<yulcore::UTF16String>()));
}

AppObject::~AppObject() = default;

// An empty client name falls back to a fixed one, so scripts get a name in either case.
yulcore::UTF16String AppObject::GetName() {
  yulcore::UTF16String name = yulcore::config::GetClientName();
  return name.empty() ? u"Kelvra" : name;
}

yulcore::UTF16String AppObject::GetVersion() { return yulcore::config::GetClientVersion(); }
yulcore::UTF16String AppObject::GetConfig() { return u"Release"; }

yulcore::UTF16String AppObject::GetBuildNumber() {
  return yulcore::ToUTF16(std::to_string(yulcore::config::GetClientBuildNumber()));
}

yulcore::UTF16String AppObject::GetLocation() {
  return yulcore::filesupport::commondirs::MainExecutableFile();
}
yulcore::UTF16String AppObject::GetPlatform() { return u"Linux"; }

// Ends the event loop if an app exists; the answer is true either way.
bool AppObject::Quit() {
  if (zul::app::App* app = zul::app::App::GetApp()) app->EndEventLoop();
  return true;
}

// Record and Stop take the menu's way through the command chain: the
// transport controls, not the application object, start and end a take.
bool AppObject::StartRecord() {
  kelvra::ui::App* app = kelvra::ui::App::Get();
  return app != nullptr && app->ExecuteCommand(kRecordCommand);
}

bool AppObject::StopRecord() {
  kelvra::ui::App* app = kelvra::ui::App::Get();
  return app != nullptr && app->ExecuteCommand(kStopCommand);
}

bool AppObject::IsAppInitialized() {
  kelvra::ui::App* app = kelvra::ui::App::Get();
  return app != nullptr && app->IsAppInitialized();
}

// Returns false before touching the log when the app is missing or not initialised, or when there
// are no rows to use. Otherwise it returns true, even if zero rows were walked or the log could
// not be opened.
bool AppObject::LoadClipsRAMTest(unsigned long count, float seconds) {
  kelvra::ui::App* app = kelvra::ui::App::Get();
  if (app == nullptr || !app->IsAppInitialized()) return false;
  // The hooks are copied under the lock and called after it is released, so a hook may call the
  // setters without deadlock. A hook replaced during a walk takes effect at the next run.
  std::function<ClipListRows*()> provider;
  std::function<void(long)> delay;
  {
    std::lock_guard<std::mutex> hold(HookMutex());
    provider = RowsProvider();
    delay = Delay();
  }
  // Declared outside the branch because rows may point into it until the loop ends.
  std::optional<PanelRows> panelRows;
  ClipListRows* rows = nullptr;
  // A provider that is set wins even when it returns null: the panel is then not tried and the
  // test fails.
  if (provider) {
    rows = provider();
  } else if (ui::ClipListPanelAccess* panel = app->GetClipListPanel()) {
    rows = &panelRows.emplace(*panel);
  }
  if (rows == nullptr) return false;
  // The log lies beside the program; its path goes to the file system as
  // UTF-8, so a folder with any name works.
  const std::string path = yulcore::ToUTF8(app->GetServices().PackageDir() + u"/loadClipsRAMTest.txt");
  // Each run overwrites the previous log. A failed open only drops the lines, and the rows are
  // still walked.
  std::ofstream log(path, std::ios::out | std::ios::trunc);
  const double scaled = static_cast<double>(seconds) * 1000.0;
  // Clamped before the cast, since converting NaN or an out-of-range double to an integer is
  // undefined. For example 0.25 s gives 250 ms, a negative value or NaN gives 0, and 3000000 s is
  // cut from 3000000000 to 2147483647 ms.
  const long pause = (std::isnan(scaled) || scaled <= 0) ? 0
                     : scaled >= 2147483647.0            ? 2147483647L
                                                         : static_cast<long>(scaled);
  const long available = rows->CountRows();
  // A negative row count must become 0 before the unsigned cast, or it would turn into a huge
  // limit. Asking for 10 rows with 3 available walks 3; the count is taken once, before the first
  // selection.
  const unsigned long walk =
      available < 0 ? 0 : std::min<unsigned long>(count, static_cast<unsigned long>(available));
  for (unsigned long i = 0; i < walk; ++i) {
    rows->SelectRowAt(static_cast<long>(i), true);
    RunWelcomeStep(*app);
    // The hook is called even for a pause of 0, so a test sees one call per row; the real sleep is
    // skipped then.
    if (delay) {
      delay(pause);
    } else if (pause > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
    // Measured after the selection, the welcome step and the wait, so the figures include what
    // those left in memory.
    const std::uint64_t used =
        KWB::SystemInfo::GetTotalPhysicalMemory() - KWB::SystemInfo::GetAvailablePhysicalMemory();
    const float load = KWB::SystemInfo::GetSystemLoad();
    if (log) log << i << "--" << used << "--" << load << "\n";
  }
  return true;
}

// Scripts get the outcome as text, not as a flag. The hint about an unknown command appears only
// if a console panel exists, but the failure is returned regardless.
yulcore::UTF16String AppObject::ExecuteConsoleCommand(const yulcore::UTF16String& command) {
  if (yulcore::console::ExecuteCommand(command, yulcore::utility::streams::Debug())) return u"Success";
  if (auto* console = yulworkspace::sharedui::ConsolePanel::GetInstance()) {
    console->Out() << "Command " << yulcore::ToUTF8(command) << " unknown!. Try 'con.help'.\r\n";
    console->Out().flush();
  }
  return u"Failed";
}

void AppObject::SetClipListRowsProvider(std::function<ClipListRows*()> provider) {
  std::lock_guard<std::mutex> hold(HookMutex());
  RowsProvider() = std::move(provider);
}

// An empty function restores real sleeping.
void AppObject::SetDelayForTest(std::function<void(long)> delay) {
  std::lock_guard<std::mutex> hold(HookMutex());
  Delay() = std::move(delay);
}

}  // namespace kelvra::objmodel
