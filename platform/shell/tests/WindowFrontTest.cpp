// Bringing a window to the front, in an X server of the test's own with a
// window manager (scripts/with-xserver): the test runs itself again there.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/WindowFront.h"
#include "testing/Tools.h"

namespace {

constexpr const char* kInServer = "KELVRA_WINDOWFRONT_IN_XSERVER";

// A client of the test's X server with windows of a given WM_CLASS.
class Windows {
 public:
  Windows() : c_(xcb_connect(nullptr, nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Windows() { xcb_disconnect(c_); }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  xcb_window_t Make(const std::string& instance, const std::string& klass) {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 200, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    const std::string wmClass = instance + '\0' + klass + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    xcb_map_window(c_, w);
    xcb_flush(c_);
    return w;
  }
  void SetPid(xcb_window_t w, pid_t pid) {
    const auto value = static_cast<std::uint32_t>(pid);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(c_);
  }
  xcb_window_t Active() {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, screen_->root, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t w = XCB_WINDOW_NONE;
    if (reply != nullptr && xcb_get_property_value_length(reply) >= 4)
      std::memcpy(&w, xcb_get_property_value(reply), 4);
    std::free(reply);
    return w;
  }
  // Waits (real time) until the window manager lists the window among the
  // windows it manages; a loaded machine can start the manager late. A
  // window mapped while the manager was still starting can be passed over:
  // every five seconds it is mapped again.
  bool BecomesManaged(xcb_window_t w) {
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(30);
    auto remap = start + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::chrono::steady_clock::now() >= remap) {
        xcb_unmap_window(c_, w);
        xcb_map_window(c_, w);
        xcb_flush(c_);
        remap += std::chrono::seconds(5);
      }
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, screen_->root, Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024),
          nullptr);
      bool listed = false;
      if (reply != nullptr) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) listed = listed || windows[i] == w;
      }
      std::free(reply);
      if (listed) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Waits (real time: a real server and window manager) for the active window.
  bool BecomesActive(xcb_window_t w) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Active() == w) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
  }
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

TEST(WindowFront, TheWindowOfAClassComesToTheFrontThroughTheWindowManager) {
  if (std::getenv(kInServer) == nullptr) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = -1;
    const std::string out = kelvra::testkit::RunTool(
        std::string(kInServer) + "=1 " + kelvra::testkit::InOwnXServer() + kelvra::testkit::Quote(self) +
            " --gtest_filter=WindowFront.TheWindowOfAClassComesToTheFrontThroughTheWindowManager 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return;
  }
  Windows x;
  const xcb_window_t take = x.Make("takelogger", "TakeLogger");
  const xcb_window_t other = x.Make("other", "Other");
  ASSERT_TRUE(x.BecomesManaged(take) && x.BecomesManaged(other)) << "no window manager took the windows";
  ASSERT_TRUE(x.BecomesActive(other) || (shell::BringWindowToFront("other", 0) && x.BecomesActive(other)));
  // The class part, in any case of letters, names the window.
  ASSERT_TRUE(shell::BringWindowToFront("takelogger", 0));
  EXPECT_TRUE(x.BecomesActive(take));
  ASSERT_TRUE(shell::BringWindowToFront("OTHER", 1));
  EXPECT_TRUE(x.BecomesActive(other));
  ASSERT_TRUE(shell::BringWindowToFront("TakeLogger", 2));
  EXPECT_TRUE(x.BecomesActive(take));
  // Nothing happens for a class nobody has, an empty one or another mode.
  EXPECT_FALSE(shell::BringWindowToFront("nobody", 0));
  EXPECT_FALSE(shell::BringWindowToFront("", 0));
  EXPECT_FALSE(shell::BringWindowToFront("other", 3));
  EXPECT_EQ(x.Active(), take);
  // A process's own window, whatever its class.
  x.SetPid(other, ::getpid());
  ASSERT_TRUE(shell::BringProcessWindowToFront(::getpid()));
  EXPECT_TRUE(x.BecomesActive(other));
  EXPECT_FALSE(shell::BringProcessWindowToFront(::getpid() + 1));
}

TEST(WindowFront, WithoutADisplayNothingIsBroughtToTheFront) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(shell::BringWindowToFront("kelvra", 0));
  if (display != nullptr) ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
