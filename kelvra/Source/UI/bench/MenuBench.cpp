// The main menu and the key maps: opening the File menu with ten recent
// projects, its states and the Open Recent rebuild included (target: 5 ms
// at most), and loading the command registry and the key map of the start
// (target: 20 ms at most).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Source/UI/App.h"
#include "Source/UI/KeyMaps.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiTestApplication.h"
#include "zul/uisupport/Menus.h"

namespace {

namespace fs = std::filesystem;

// The folders of this benchmark; no capture plug-ins, so no camera opens.
const fs::path& MenuFolder() {
  static const fs::path folder = [] {
    const fs::path made = kelvra::testkit::TempDir();
    for (const char* sub : {"prefs", "docs", "runtime", "plugins", "cache", "projects"})
      fs::create_directories(made / sub);
    ::setenv("KELVRA_PREFS_DIR", (made / "prefs").c_str(), 1);
    ::setenv("KELVRA_DOCS_DIR", (made / "docs").c_str(), 1);
    ::setenv("KELVRA_RUNTIME_DIR", (made / "runtime").c_str(), 1);
    ::setenv("KELVRA_PLUGINS_DIR", (made / "plugins").c_str(), 1);
    ::setenv("KELVRA_CACHE_DIR", (made / "cache").c_str(), 1);
    return made;
  }();
  return folder;
}

void OpenFileMenuWithTenRecentProjects(benchmark::State& state) {
  const fs::path& folder = MenuFolder();
  yului::harness::EnsureTestApplication();
  kelvra::ui::App app;
  if (!app.Initialize({})) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (int i = 0; i < 10; ++i) {
    const fs::path project = folder / "projects" / ("Shoot " + std::to_string(i) + ".kvproj");
    std::ofstream(project) << "";
    app.AddRecentFile(yulcore::ToUTF16(project.string()));
  }
  zul::uisupport::MenuHandle file = zul::uisupport::GetSubMenu(app.GetMainMenu(), 0);
  // What the menu does as it opens: every item asks its state, and the Open
  // Recent Project submenu is pruned and rebuilt.
  for (auto _ : state) zul::uisupport::UpdateMenuState(file);
  app.Terminate();
}
BENCHMARK(OpenFileMenuWithTenRecentProjects)->Unit(benchmark::kMillisecond);

void LoadRegistryAndKeyMap(benchmark::State& state) {
  MenuFolder();
  yului::harness::EnsureTestApplication();
  for (auto _ : state) {
    kelvra::ui::KeyMaps::LoadCommandRegistry();
    kelvra::ui::KeyMaps::LoadStartupMappings(u"", "en_US");
  }
}
BENCHMARK(LoadRegistryAndKeyMap)->Unit(benchmark::kMillisecond);

}  // namespace
