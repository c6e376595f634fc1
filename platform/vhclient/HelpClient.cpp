/*
 * Opens HTML help pages by id with the system's opener. One process-wide Client, guarded by a
 * mutex, records whether the client was initialised, and a page is shown only between initialising
 * and terminating.
 */
#include "vhclient/HelpClient.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <string>

#include "shell/Dir.h"
#include "shell/ShellOpener.h"
#include "yulcore/Utf16.h"

namespace {

struct Client {
  bool initialized = false;
  std::string product;
  std::string locale;
};

// The mutex and the state are allocated once and never destroyed, so calls made while the process
// is exiting still find them.
std::mutex& Mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

Client& State() {
  static Client* client = new Client;
  return *client;
}

// With dots and slashes refused, an id cannot lead out of the Help folder: "../secret" fails at
// its first character. The cast matters because isalnum is undefined for negative char values.
bool IsPageId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

}  // namespace

extern "C" {

std::int32_t InitializeVostrelHelpClient(const char* product, const char* uiLocale, std::int32_t) {
  std::lock_guard hold(Mutex());
  Client& c = State();
  c.initialized = true;
  c.product = product ? product : "";
  c.locale = uiLocale ? uiLocale : "";
  return 0;
}

void TerminateVostrelHelpClient() {
  std::lock_guard hold(Mutex());
  State() = Client();
}

std::int32_t DisplayVostrelHelpClientPage(const char* pageId) {
  {
    // Held for the check alone, so looking up the file and starting the opener do not block other
    // callers.
    std::lock_guard hold(Mutex());
    if (!State().initialized) return -1;
  }
  std::string id = pageId ? pageId : "";
  if (!IsPageId(id)) return -2;
  std::u16string page =
      yulcore::filesupport::Dir::ResourcesDir().FullPath() + u"/Help/" + yulcore::ToUTF16(id) + u".html";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(yulcore::ToUTF8(page), ec)) return -3;
  return shell::ShellOpener::Open(page) ? 0 : -4;
}
}
