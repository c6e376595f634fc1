/*
 * Checks how the application reacts to operating system events: device changes must reach the
 * services as a refresh, and handed-over text must end up as the pending project path. The first
 * test covers the path's parsing through App's static functions alone; the second broadcasts
 * events through the node manager to an initialized App. The pending path and the refused text
 * belong to the process, not to an App, so the tests take the path to empty it before relying on
 * it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_NodeManager.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

TEST(PendingProjectPath, OnlyAProjectPathIsKeptWithoutItsQuotes) {
  // The rows build on each other: pending is what is held after this row's text, which for a
  // refused text is the path an earlier row left.
  struct Row {
    const char* what;
    std::u16string text;
    std::u16string pending;
  };
  const Row rows[] = {
      {"a plain path", u"/shoots/day1.kvproj", u"/shoots/day1.kvproj"},
      {"without .kvproj nothing changes", u"/shoots/notes.txt", u"/shoots/day1.kvproj"},
      {"the extension is searched with its case", u"/shoots/DAY2.KVPROJ", u"/shoots/day1.kvproj"},
      {"a quoted path loses its quotes", u"\"/my shoots/day 2.kvproj\"", u"/my shoots/day 2.kvproj"},
      {"a further argument is not part of it", u"\"/my shoots/d3.kvproj\" \"-x y\"", u"/my shoots/d3.kvproj"},
      {"a shorter path replaces a longer one whole", u"/a.kvproj", u"/a.kvproj"},
      {"no closing quote: the rest", u"\"/open/q.kvproj", u"/open/q.kvproj"},
  };
  App::TakePendingProjectPath();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    App::SetPendingProjectPath(row.text);
    // Get leaves the path in place, which the refused rows depend on; Take, used below, also
    // empties it.
    EXPECT_EQ(App::GetPendingProjectPath(), row.pending);
  }
  EXPECT_EQ(App::TakePendingProjectPath(), u"/open/q.kvproj");
  EXPECT_EQ(App::GetPendingProjectPath(), u"");
  // The last text that named no project is kept to tell the user.
  EXPECT_EQ(App::TakeRefusedCommandLine(), u"/shoots/DAY2.KVPROJ");
  // Two rows were refused and only the later text was kept. The four accepted rows after it didn't
  // clear it, but taking it does.
  EXPECT_EQ(App::TakeRefusedCommandLine(), u"");
}

TEST(AppOSEvents, DeviceChangesRefreshTheCaptureDeviceAndHandOversSetThePendingPath) {
  yului::harness::UiPump pump;
  testsupport::AppHome home;
  auto services = std::make_unique<testsupport::RecordingServices>(home.package);
  // The reference is taken before the pointer moves into the App, which then owns the services; it
  // is valid as long as app lives.
  testsupport::RecordingServices& rec = *services;
  App app(std::move(services));
  ASSERT_TRUE(app.Initialize({}));
  int previousCalls = 0;
  // A function installed before the application's is called first.
  auto* window = app.GetWorkspace()->GetMainTopLevelWindow();
  auto installed = window->UI_GetClientOSEventFunc();
  // The wrapper counts each event and passes it on to the function it replaced, so the application
  // still handles it. It refers to two locals, which must outlive the last event.
  window->UI_SetClientOSEventFunc([&](const yului::ui::OSEvent& e) {
    ++previousCalls;
    installed(e);
  });

  // Three 32-bit values: their total size in bytes (3 * 4 = 12), the device type and a zero.
  auto header = [](std::uint32_t deviceType) { return std::vector<std::uint32_t>{12, deviceType, 0}; };
  struct Row {
    const char* what;
    std::uint64_t wParam;
    std::uint32_t deviceType;
    bool refresh;
  };
  const Row rows[] = {
      {"devices changed", 7, 0, true},
      {"a device interface arrived", 0x8000, 5, true},
      {"a device interface left", 0x8004, 5, true},
      {"a volume arrived (type 2)", 0x8000, 2, false},
      {"another code", 0x8006, 5, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Drops the calls recorded by Initialize or the previous row, so the comparison below sees
    // this row's alone.
    rec.calls.clear();
    const std::vector<std::uint32_t> data = header(row.deviceType);
    yului::ui::OSEvent event;
    event.message = yului::ui::OSEvent::kDeviceChange;
    event.wParam = row.wParam;
    // The event only points at the data, so the vector must live until the broadcast returns.
    event.data = data.data();
    event.dataSize = data.size() * sizeof(std::uint32_t);
    yului::ui::UI_NodeManager::Get().BroadcastOSEvent(event);
    // Compared without pumping, so the refresh must happen within the broadcast, exactly once and
    // with no other call.
    EXPECT_EQ(rec.calls,
              row.refresh ? std::vector<std::string>{"RefreshCaptureDevice"} : std::vector<std::string>{});
  }

  App::TakePendingProjectPath();
  // The byte count is passed separately from the text, so a case can claim less than the string
  // holds.
  auto handOver = [](std::uint64_t tag, const std::u16string& text, std::size_t bytes) {
    yului::ui::OSEvent event;
    event.message = yului::ui::OSEvent::kCopyData;
    event.wParam = tag;
    event.data = text.c_str();
    event.dataSize = bytes;
    yului::ui::UI_NodeManager::Get().BroadcastOSEvent(event);
  };
  const std::u16string line = u"\"/a b/c.kvproj\"";
  // The size includes the closing zero: 15 units and the zero, two bytes each, make 32.
  handOver(0x53424F51, line, (line.size() + 1) * 2);
  EXPECT_EQ(App::GetPendingProjectPath(), u"") << "another tag is ignored";
  handOver(0x53424F50, line, (line.size() + 1) * 2);
  EXPECT_EQ(App::GetPendingProjectPath(), u"/a b/c.kvproj");
  // At most the units the data holds, and only up to its first zero.
  const std::u16string zeroed(u"/z.kvproj\0/y.kvproj", 19);
  // The string is 19 units with a zero after the first 9, so 38 bytes are handed over and only the
  // first path is taken.
  handOver(0x53424F50, zeroed, zeroed.size() * 2);
  EXPECT_EQ(App::GetPendingProjectPath(), u"/z.kvproj");
  // 17 bytes hold 8 whole units; the odd byte is dropped.
  handOver(0x53424F50, u"/q.kvprojXYZ", 8 * 2 + 1);
  EXPECT_EQ(App::GetPendingProjectPath(), u"/z.kvproj") << "cut to /q.kvpro, no project";
  EXPECT_EQ(App::TakeRefusedCommandLine(), u"/q.kvpro") << "kept to tell the user";
  // Five device rows and four hand-overs: ignored and refused events pass through the wrapper too.
  EXPECT_EQ(previousCalls, 5 + 4);
  // Called while the wrapper's locals still exist; they are destroyed before app is.
  app.Terminate();
  // The pending path is the process's: it is not left to the cases after.
  App::TakePendingProjectPath();
}

}  // namespace
}  // namespace kelvra::ui
