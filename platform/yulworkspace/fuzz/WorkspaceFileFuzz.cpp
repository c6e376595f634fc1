// Fuzz harness: a workspace file, both as a workspace of the user's own in
// the user folder and as the layout last used, as a user copies one from
// another machine or a write cut it short. Whatever the file holds, the
// program starts with a usable workspace, and the layout it keeps at exit
// comes back whole at the next start: the same panels with the same state,
// as the last-used layout and as the user's workspace.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/WorkspaceTestPanels.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/BuiltInWorkspaceProviderBase.h"
#include "yulworkspace/workspace/Manager.h"
#include "yulworkspace/workspace/Workspace.h"
#include "yulworkspace/workspace/WorkspaceBuilder.h"

namespace {

using namespace yulworkspace::workspace;
using yulcore::proplist::PropList;

// One built-in workspace: a monitor beside a list.
class Provider : public BuiltInWorkspaceProviderBase {
 public:
  void GetBuiltInWorkspaceNames(std::vector<std::u16string>& names) override {
    names.push_back(u"Production");
  }
  WorkspaceBuilder* BuildBuiltInWorkspace(const std::u16string& name) override {
    if (name != u"Production") return nullptr;
    auto* builder = new WorkspaceBuilder(nullptr);
    PropList& list = builder->GetPropList().SetList("frames");
    list.SetInt32("count", 2);
    const char* types[] = {"Test_Monitor", "Test_List"};
    for (int i = 0; i < 2; ++i) {
      PropList& f = list.SetList("frame-" + std::to_string(i));
      f.SetFloat("left", 0.5 * i);
      f.SetFloat("top", 0);
      f.SetFloat("width", 0.5);
      f.SetFloat("height", 1);
      PropList& tabs = f.SetList("tabs");
      tabs.SetInt32("count", 1);
      tabs.SetList("tab-0").SetString("type", types[i]);
    }
    SetMainWindowGlobalRect(builder->GetPropList(), {0, 0, 1920, 1080});
    return builder;
  }
};

// Every panel, hidden ones too, as "type=state", in a fixed order.
std::vector<std::string> Panels(Workspace& ws) {
  std::vector<std::string> out;
  for (TabPanel* p : ws.GetAllTabPanels(true))
    out.push_back(p->GetTabType() + "=" + std::to_string(static_cast<wstest::CountingPanel*>(p)->counter));
  std::sort(out.begin(), out.end());
  return out;
}

struct Run {
  Workspace ws{u"Fuzz"};
  Manager manager;
  Run(Provider& provider, const std::u16string& user, const std::u16string& root)
      : manager(&ws, user, root + u"/Modified", root, &provider) {
    wstest::RegisterTestCreators(ws);
    manager.Initialize();
  }
  // The user's own workspace, when the folder lists one.
  std::u16string UserWorkspace() const {
    for (const std::u16string& name : manager.GetWorkspaceNames())
      if (!manager.IsBuiltInWorkspace(name)) return name;
    return {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static yului::harness::UiPump* pump = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new yului::harness::UiPump;
  }();
  static Provider provider;
  static const std::string root = kelvra::testkit::TempPath("workspaces");
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::create_directories(root + "/User");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(root + "/User/Fuzz.xml", bytes));
  KELVRA_FUZZ_CHECK(kelvra::testkit::WriteFile(root + "/LastUsed.xml", bytes));
  const std::u16string wideRoot = yulcore::ToUTF16(root), user = wideRoot + u"/User";

  std::vector<std::string> kept;
  std::u16string name;
  {
    Run run(provider, user, wideRoot);
    name = run.UserWorkspace();
    if (!name.empty() && !run.manager.SetCurrentWorkspace(name)) name.clear();
    if (name.empty() && run.manager.GetCurrentWorkspaceName().empty())
      KELVRA_FUZZ_CHECK(run.manager.SetCurrentWorkspace(u"Production"));
    kept = Panels(run.ws);
    KELVRA_FUZZ_CHECK(run.manager.SaveState());
    pump->Drain();
  }
  Run next(provider, user, wideRoot);
  KELVRA_FUZZ_CHECK(Panels(next.ws) == kept);
  if (!name.empty()) {
    KELVRA_FUZZ_CHECK(next.manager.HasNamedWorkspace(name));
    KELVRA_FUZZ_CHECK(next.manager.SetCurrentWorkspace(name));
    KELVRA_FUZZ_CHECK(Panels(next.ws) == kept);
  }
  pump->Drain();
  return 0;
}
