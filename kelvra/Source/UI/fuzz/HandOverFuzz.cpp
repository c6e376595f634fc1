// Fuzz harness: the command line a second instance hands over, as the data
// of the copy-data event that reaches the running program's windows (UTF-16
// units, meant to end in a zero unit; a sender need not keep to that). The
// project to open is at most what the units up to the first zero hold: a
// text without ".kvproj" names none, and a named one is a piece of the text,
// without the quotes around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Source/UI/App.h"
#include "testing/FuzzCheck.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_NodeManager.h"

namespace {

constexpr std::uint64_t kHandOverTag = 0x53424F50;

// The running program, made once: its main window listens for hand-overs.
kelvra::ui::App& RunningApp() {
  static yului::harness::UiPump* pump = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new yului::harness::UiPump;
  }();
  static kelvra::ui::App* app = [] {
    auto* made = new kelvra::ui::App;
    KELVRA_FUZZ_CHECK(made->Initialize({}));
    // The application ends in order before the process does: its threads
    // must not outlive what the process's exit destroys.
    std::atexit([] { app->Terminate(); });
    return made;
  }();
  (void)pump;
  return *app;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kelvra::ui::App;
  RunningApp();
  App::TakePendingProjectPath();
  // The event's data as the receiver gets it: a buffer of its own, aligned
  // for UTF-16 units.
  std::vector<char16_t> buffer(size / 2 + 1, u'\0');
  if (size > 0) std::memcpy(buffer.data(), data, size);
  yului::ui::OSEvent event;
  event.message = yului::ui::OSEvent::kCopyData;
  event.wParam = kHandOverTag;
  event.data = buffer.data();
  event.dataSize = size;
  yului::ui::UI_NodeManager::Get().BroadcastOSEvent(event);

  std::u16string text(buffer.data(), size / 2);
  text.resize(std::min(text.size(), text.find(u'\0')));
  const std::u16string pending = App::TakePendingProjectPath();
  if (text.find(u".kvproj") == std::u16string::npos) {
    KELVRA_FUZZ_CHECK(pending.empty());
    return 0;
  }
  if (text.front() == u'"') {
    // A quoted path: from after the opening quote to before the closing one.
    KELVRA_FUZZ_CHECK(pending.find(u'"') == std::u16string::npos);
    KELVRA_FUZZ_CHECK(text.compare(1, pending.size(), pending) == 0);
    KELVRA_FUZZ_CHECK(1 + pending.size() == text.size() || text[1 + pending.size()] == u'"');
  } else {
    KELVRA_FUZZ_CHECK(pending == text);
  }
  return 0;
}
