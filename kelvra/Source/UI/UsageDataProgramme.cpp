/*
 * Starts, shows and ends an outside usage-data library, keeping its handle, entry points and
 * settings in one process-wide object. A start records folder, subkey and consent mode, then
 * checks the stored consent and the policy; when they hold it back, its arguments are copied and
 * the library stays unloaded. Showing the dialog carries out such a waiting start first. Stopping
 * ends the programme, closes the library and keeps just the folder and subkey.
 */
#include "Source/UI/UsageDataProgramme.h"

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "VostrelPIP/VostrelPIP.h"
#include "registry/Store.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

constexpr char kLibraryName[] = "libVostrelPIP.so";

// A start that waits for the user's consent.
struct PendingStart {
  // Owned copies, because the start may run long after the caller's strings are gone.
  std::u16string productCode, productName, version, locale;
  // Optional so that a null `extra` is still handed on as null later; a null version or locale is
  // stored as empty text.
  std::optional<std::u16string> extra;
  std::int32_t consentMode = 0;
};

struct Wrapper {
  void* module = nullptr;
  VostrelPIPInitializeWFn initialize = nullptr;
  VostrelPIPSetProductDisplayNameWFn setProductDisplayName = nullptr;
  VostrelPIPTerminateFn terminate = nullptr;
  VostrelPIPGetLogHandleFn getLogHandle = nullptr;
  VostrelPIPDisplayOptInOutDialogFn displayOptInOutDialog = nullptr;
  VostrelPIPEnableCrashDetectionFn enableCrashDetection = nullptr;
  // Set once the library's initialize function has been called; the log handle and the terminate
  // call depend on it.
  bool started = false;
  std::u16string folder;
  std::string subkey;
  std::int32_t consentMode = 0;
  std::optional<PendingStart> pending;
  // What the programme library is told of the product's display name and
  // crash detection.
  static constexpr std::int32_t kDisplayNameCount = 5;
  static constexpr bool kCrashDetection = false;
};

Wrapper& State() {
  static Wrapper wrapper;
  return wrapper;
}

// A lone "/" is kept, so the root folder does not become an empty name.
std::u16string WithoutTrailingSeparators(std::u16string folder) {
  while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  return folder;
}

// The cast trusts that the exported function has the signature of `Fn`, as dlsym gives only an
// address. A missing name leaves `fn` null.
template <class Fn>
bool Bind(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(module, name));
  return fn != nullptr;
}

// Loads the library from the folder, else from the program's folder, and
// binds its six entry points; false (nothing loaded) when that fails.
bool LoadLibrary() {
  Wrapper& w = State();
  // One dlopen at a time is held, so the single dlclose on stopping balances it.
  if (w.module != nullptr) return true;
  std::u16string program;
  GetProgramFolder(program);
  for (const std::u16string& folder : {w.folder, WithoutTrailingSeparators(program)}) {
    // An empty folder would make the path "/libVostrelPIP.so" and search the root; it occurs when
    // the program's folder cannot be found.
    if (folder.empty()) continue;
    std::string path = yulcore::ToUTF8(folder) + "/" + kLibraryName;
    // Kept mapped when closed: its process-wide state stays reachable, and a
    // later load finds it as the programme left it.
    w.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (w.module != nullptr) break;
  }
  if (w.module == nullptr) return false;
  bool all = Bind(w.module, "VostrelPIPInitializeW", w.initialize) &&
             Bind(w.module, "VostrelPIPSetProductDisplayNameW", w.setProductDisplayName) &&
             Bind(w.module, "VostrelPIPTerminate", w.terminate) &&
             Bind(w.module, "VostrelPIPGetLogHandle", w.getLogHandle) &&
             Bind(w.module, "VostrelPIPDisplayOptInOutDialog", w.displayOptInOutDialog) &&
             Bind(w.module, "VostrelPIPEnableCrashDetection", w.enableCrashDetection);
  // A library that lacks an entry point is closed again, so a non-null `module` after this
  // function means that all six pointers can be called. ShowUsageDataDialog relies on that.
  if (!all) {
    dlclose(w.module);
    w.module = nullptr;
  }
  return all;
}

void Initialize(const char16_t* productCode, const char16_t* productName, const char16_t* version,
                const char16_t* extra, const char16_t* locale, std::int32_t consentMode, void* owner) {
  Wrapper& w = State();
  w.setProductDisplayName(Wrapper::kDisplayNameCount, nullptr);
  w.enableCrashDetection(Wrapper::kCrashDetection);
  w.initialize(productCode, productName, version, extra, locale, consentMode, owner, w.folder.c_str(),
               w.subkey.c_str());
  w.started = true;
}

// HKCU OptIn: 1 opted in, 0 opted out, -1 not yet asked (or unreadable).
std::int64_t OptIn(const std::string& subkey) {
  std::optional<registry::Value> v =
      registry::Store::Query(registry::Hive::kCurrentUser,
                             u"Software\\Vostrel\\CommonFiles\\Usage\\" + yulcore::ToUTF16(subkey), u"OptIn");
  std::optional<std::uint32_t> number = v ? v->AsDword() : std::nullopt;
  // The wider type keeps "not asked" apart from stored numbers: a DWORD of 0xFFFFFFFF comes back
  // as 4294967295, not -1.
  return number ? static_cast<std::int64_t>(*number) : -1;
}

// The machine's policy: only a DWORD "enabled" of 0 disables the programme.
bool PolicyEnabled() {
  std::optional<registry::Value> v =
      registry::Store::Query(registry::Hive::kLocalMachine, u"SOFTWARE\\Policies\\Vostrel\\VPIP", u"enabled");
  std::optional<std::uint32_t> number = v ? v->AsDword() : std::nullopt;
  // A missing value, or one that gives no DWORD, counts as enabled.
  return !number || *number != 0;
}

}  // namespace

bool GetProgramFolder(std::u16string& folder) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return false;
  std::string text = exe.string();
  // Keeps the slash: "/opt/app/run" gives "/opt/app/". Without a slash, npos + 1 wraps to 0 and
  // the folder is empty.
  folder = yulcore::ToUTF16(text.substr(0, text.rfind('/') + 1));
  return true;
}

std::int32_t StartUsageDataProgramme(const char16_t* productCode, const char16_t* productName,
                                     const char16_t* version, const char16_t* extra, const char16_t* locale,
                                     std::int32_t consentMode, void* owner, const char* libraryFolderUTF8,
                                     const char* subkey) {
  // The argument and folder checks return before any state is written, so a call they refuse
  // leaves the earlier folder, subkey and mode as they were.
  if (productCode == nullptr) return kUsageNoProductCode;
  if (productName == nullptr) return kUsageNoProductName;
  Wrapper& w = State();
  if (libraryFolderUTF8 != nullptr) {
    std::u16string folder = yulcore::ToUTF16(libraryFolderUTF8);
    // Text that is no UTF-8 comes back changed.
    if (yulcore::ToUTF8(folder) != libraryFolderUTF8) return kUsageBadFolder;
    w.folder = WithoutTrailingSeparators(folder);
  } else {
    std::u16string program;
    if (!GetProgramFolder(program)) return kUsageNoProgramFolder;
    w.folder = WithoutTrailingSeparators(program);
  }
  w.subkey = subkey != nullptr ? subkey : yulcore::ToUTF8(productCode);
  w.consentMode = consentMode;

  std::int64_t optIn = OptIn(w.subkey);
  // With no answer stored (-1), mode 1 waits while mode 2 goes on to load; a stored 0 waits in
  // both modes.
  if (optIn == 0 || !PolicyEnabled() || (consentMode == 1 && optIn != 1)) {
    w.pending = PendingStart{productCode,
                             productName,
                             version ? version : u"",
                             locale ? locale : u"",
                             extra ? std::optional<std::u16string>(extra) : std::nullopt,
                             consentMode};
    // The same result as a real start, so a caller that must tell them apart has to ask
    // IsUsageLibraryLoaded.
    return kUsageStarted;
  }
  if (!LoadLibrary()) return kUsageNoLibrary;
  Initialize(productCode, productName, version, extra, locale, consentMode, owner);
  return kUsageStarted;
}

void* GetUsageLogHandle() {
  Wrapper& w = State();
  return w.started && w.getLogHandle != nullptr ? w.getLogHandle() : nullptr;
}

std::int32_t ShowUsageDataDialog(void* owner) {
  Wrapper& w = State();
  if (w.module == nullptr) {
    // Neither loaded nor waiting: returns 0 without showing a dialog.
    if (!w.pending) return 0;
    // A failed load leaves the pending start in place, so the next call can try again.
    if (!LoadLibrary()) return kUsageNoLibrary;
    // Copied out before the reset, because Initialize receives pointers into these strings.
    PendingStart p = *w.pending;
    w.pending.reset();
    // The owner is the one given to this call; the one given at the start was not kept.
    Initialize(p.productCode.c_str(), p.productName.c_str(), p.version.c_str(),
               p.extra ? p.extra->c_str() : nullptr, p.locale.c_str(), p.consentMode, owner);
  }
  w.displayOptInOutDialog(owner);
  return 0;
}

void StopUsageDataProgramme() {
  Wrapper& w = State();
  // Must come before dlclose, since the function lives in the library.
  if (w.started && w.terminate != nullptr) w.terminate();
  w.started = false;
  w.pending.reset();
  if (w.module != nullptr) dlclose(w.module);
  // The fresh object nulls the handle and the entry points, so none is called after the unload,
  // and a second stop finds nothing to end or close.
  Wrapper fresh;
  fresh.folder = w.folder;
  fresh.subkey = w.subkey;
  w = fresh;
}

bool IsUsageLibraryLoaded() { return State().module != nullptr; }

}  // namespace kelvra::ui
