/*
 * Asks an X window manager to activate a window, picked by class or by process id. Both public
 * functions check their arguments and supply a test; ActivateFirst opens a connection, walks the
 * manager's window list in order and sends one request for the first window that passes. Each call
 * has its own connection, closed on return. True means that the request was sent, not that the
 * manager acted on it.
 */
#include "shell/WindowFront.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace shell {

namespace {

struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  // The 1 asks only for atoms that already exist; a name nobody has registered gives
  // XCB_ATOM_NONE, as does a failed request.
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The bytes of a window's property (at most 64 KiB of it).
std::string Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  // The length counts 32-bit units: 16384 * 4 = 65536 bytes.
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 16384), nullptr));
  if (!reply || reply->type == XCB_ATOM_NONE) return {};
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<std::size_t>(length > 0 ? length : 0));
}

bool SameClass(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// WM_CLASS holds two texts, each ending in a zero: the instance, the class.
bool HasClass(const std::string& wmClass, std::string_view wanted) {
  // For xterm, zero, XTerm, zero, at goes 0, 6, 12: the texts starting at 0 and 6 are compared,
  // then 12 equals the size and the loop ends.
  std::size_t at = 0;
  while (at < wmClass.size()) {
    std::size_t end = wmClass.find('\0', at);
    if (end == std::string::npos) end = wmClass.size();
    if (SameClass(std::string_view(wmClass).substr(at, end - at), wanted)) return true;
    at = end + 1;
  }
  return false;
}

// Asks the window manager to activate the first window it lists that
// `wanted` takes.
bool ActivateFirst(const std::function<bool(xcb_connection_t*, xcb_window_t)>& wanted) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  // xcb_connect returns an object even when it fails, and that too has to be disconnected, so the
  // guard comes before the error check.
  struct Close {
    xcb_connection_t* c;
    ~Close() { xcb_disconnect(c); }
  } close{c};
  if (xcb_connection_has_error(c) != 0) return false;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return false;
  const xcb_window_t root = screens.data->root;
  const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
  const xcb_atom_t active = Atom(c, "_NET_ACTIVE_WINDOW");
  if (clientList == XCB_ATOM_NONE || active == XCB_ATOM_NONE) return false;
  const std::string list = Property(c, root, clientList, XCB_ATOM_WINDOW);
  // Four bytes per window id, so 12 bytes give 3 windows; a trailing partial id is dropped.
  std::vector<xcb_window_t> windows(list.size() / sizeof(xcb_window_t));
  if (!windows.empty()) std::memcpy(windows.data(), list.data(), windows.size() * sizeof(xcb_window_t));
  for (const xcb_window_t window : windows) {
    if (!wanted(c, window)) continue;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = active;
    event.data.data32[0] = 2;  // the request of a pager: honoured as the user's
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // Sent to the root window, where the manager listens with these masks; event.window names the
    // one to activate.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // A round trip: the request is with the server before we hang up.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
  }
  return false;
}

}  // namespace

bool BringWindowToFront(std::string_view windowClass, int mode) {
  if (mode < 0 || mode > 2 || windowClass.empty()) return false;
  // The view's text is not copied, which holds because ActivateFirst is done with the test before
  // it returns.
  return ActivateFirst([windowClass](xcb_connection_t* c, xcb_window_t window) {
    return HasClass(Property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING), windowClass);
  });
}

bool BringProcessWindowToFront(int pid) {
  if (pid <= 0) return false;
  xcb_atom_t pidAtom = XCB_ATOM_NONE;
  return ActivateFirst([pid, &pidAtom](xcb_connection_t* c, xcb_window_t window) {
    // Looked up here because the connection exists only inside ActivateFirst; once found, the atom
    // is reused for the remaining windows.
    if (pidAtom == XCB_ATOM_NONE) pidAtom = Atom(c, "_NET_WM_PID");
    const std::string value = Property(c, window, pidAtom, XCB_ATOM_CARDINAL);
    std::uint32_t owner = 0;
    // A window without the property yields an empty value and is passed over.
    if (value.size() < sizeof owner) return false;
    std::memcpy(&owner, value.data(), sizeof owner);
    return owner == static_cast<std::uint32_t>(pid);
  });
}

}  // namespace shell
