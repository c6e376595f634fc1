/*
 * Holds the usage programme's state for the process: product, registry subkey and the log handle
 * that callers fetch and pass to the logging library. Initialize fills it and opens the log, the
 * consent dialog stores the answer and opens or closes the log to match, and Terminate resets it.
 * The entry points share one mutex, which is not held while the dialog is up.
 */
#include "VostrelPIP/VostrelPIP.h"

#include <mutex>
#include <string>

#include "Tracebook/Tracebook.h"
#include "registry/Store.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/drawbot/SupplierInterface.h"

namespace {

struct Programme {
  bool initialized = false;
  std::string product;
  std::string subkey;
  // Null when no log is open: before Initialize, after Terminate and after opting out.
  UTLogHandle log = nullptr;
  std::int32_t displayNameCount = 0;
  bool crashDetection = false;
};

Programme& State() {
  static Programme* programme = new Programme;
  return *programme;
}

std::mutex& Mutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

using yulcore::Narrow;

}  // namespace

extern "C" {

std::int32_t VostrelPIPInitializeW(const char16_t* productCode, const char16_t* productName, const char16_t*,
                                   const char16_t*, const char16_t*, std::int32_t, void*, const char16_t*,
                                   const char* subkey) {
  if (productCode == nullptr || productName == nullptr) return -1;
  std::lock_guard hold(Mutex());
  Programme& p = State();
  p.product = Narrow(productCode);
  // Without a subkey the consent answer is filed under the product code.
  p.subkey = subkey ? subkey : p.product;
  // A repeated call keeps the log that is already open.
  if (p.log == nullptr) p.log = UTOpenLog(p.product.c_str());
  p.initialized = true;
  return 0;
}

std::int32_t VostrelPIPSetProductDisplayNameW(std::int32_t count, const char16_t* const*) {
  std::lock_guard hold(Mutex());
  State().displayNameCount = count;
  return 0;
}

std::int32_t VostrelPIPTerminate() {
  std::lock_guard hold(Mutex());
  Programme& p = State();
  if (p.log != nullptr) UTCloseLog(p.log);
  // Clears `initialized` as well, so the consent dialog returns -1 until the next Initialize.
  p = Programme();
  return 0;
}

void* VostrelPIPGetLogHandle() {
  std::lock_guard hold(Mutex());
  return State().log;
}

std::int32_t VostrelPIPDisplayOptInOutDialog(void* owner) {
  // Copied under the lock, which is then released: the message box waits for the user, and other
  // threads must be able to call in meanwhile.
  std::string subkey;
  {
    std::lock_guard hold(Mutex());
    if (!State().initialized) return -1;
    subkey = State().subkey;
  }
  static yului::drawbot::SupplierInterface* supplier = yului::drawbot::NewOSSupplier().detach();
  namespace button = yului::dialogs::button;
  bool yes =
      yului::dialogs::messagebox::Messagebox(
          supplier, u"Vostrel Product Improvement Program",
          u"May Vostrel Kelvra keep anonymous records of which of its features you use, to help improve "
          u"it? The records stay on this computer.",
          button::kYes | button::kNo, button::kYes, yului::dialogs::icon::kNote,
          static_cast<yului::ui::UI_Node*>(owner)) == button::kYes;
  // Stored before the log is touched: 1 for yes, 0 for no or for any other way the box ends.
  registry::Store::Set(registry::Hive::kCurrentUser,
                       u"Software\\Vostrel\\CommonFiles\\Usage\\" + yulcore::ToUTF16(subkey), u"OptIn",
                       registry::Value::Dword(yes ? 1 : 0));
  // The log may have been opened or closed while the box was up, so its handle is looked at
  // afresh.
  std::lock_guard hold(Mutex());
  Programme& p = State();
  // Opting out stops the records at once; opting in starts them.
  if (!yes && p.log != nullptr) {
    UTCloseLog(p.log);
    p.log = nullptr;
  } else if (yes && p.log == nullptr) {
    p.log = UTOpenLog(p.product.c_str());
  }
  return 0;
}

std::int32_t VostrelPIPEnableCrashDetection(bool enable) {
  std::lock_guard hold(Mutex());
  State().crashDetection = enable;
  return 0;
}
}
