/*
 * Finds plug-in files, matches each with a factory and keeps the resulting modules, using a
 * registry cache to avoid asking every factory again. LoadAllPlugins copies the factories, splits
 * the cache snapshot into entries, and for each file either restores a module from its entry or
 * scans for the best score. Entries to keep gather in memory and replace the old cache key in a
 * single rewrite when something changed. One mutex guards the shared state and is held just for
 * copying or swapping lists, so Initialize and factory registration must come before a load.
 */
#include "Hookwell/Hookwell.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "Hookwell/PluginImpl.h"
#include "KWBMessaging/SetStatusTextMessage.h"
#include "KWBMessaging/Station.h"
#include "base/ByteOrder.h"
#include "base/Paths.h"
#include "registry/Store.h"
#include "yulcore/Utf16.h"

namespace QV {

namespace {

struct Factory {
  com::GUID id;
  KWB::InterfaceRef<IPluginModuleFactory> factory;
};

// The lock covers all the other fields. Factories and modules are called on copies of these lists,
// so that they may call back into this library without deadlocking.
struct State {
  std::mutex lock;
  bool running = false;
  // Kept in registration order, which decides who wins when two factories give the same score.
  std::vector<Factory> factories;
  std::vector<KWB::InterfaceRef<IPlugin>> plugins;
  std::vector<KWB::InterfaceRef<IPluginModule>> modules;
  Hookwell::LoadCounts counts;
};

State& TheState() {
  static State* state = new State();
  return *state;
}

// What identifies a file's version for the cache.
struct FileStamp {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // nanoseconds since 1970
};

// Empty when the file cannot be examined; the load then passes over the file without counting it.
std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005. Two saves within the
  // same second can thus still differ.
  stamp.modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                   static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  return stamp;
}

// The byte order is fixed, so the stored value does not depend on the machine's own.
std::string Le64(std::uint64_t value) {
  std::uint8_t bytes[8];
  base::bytes::PutLE64(bytes, value);
  return std::string(reinterpret_cast<const char*>(bytes), 8);
}

std::optional<std::uint64_t> ReadLe64(const KWB::RegistryKey& key, std::u16string_view name) {
  std::string bytes;
  // A value of another length counts as absent, which sends the plug-in to a scan instead of
  // comparing against garbage.
  if (key.GetBinary(name, &bytes) != 0 || bytes.size() != 8) return std::nullopt;
  return base::bytes::GetLE64(reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// One key per plug-in, named by a hash of its path (the path itself is a
// value of the key and decides).
std::u16string EntryName(const std::string& path) {
  // Unsigned multiplication wraps by definition, so long paths are fine. Changing either constant
  // renames the entries, and each plug-in would be scanned afresh.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : path) hash = (hash ^ c) * 0x100000001b3ull;
  static const char digits[] = "0123456789ABCDEF";
  std::u16string name;
  // Writes 16 digits, highest four bits first, so a hash of 0xAB ends in "AB" after fourteen
  // zeros. The digits must stay upper case, because EntriesBelow folds key names to upper case
  // before they are looked up by this name.
  for (int shift = 60; shift >= 0; shift -= 4) name += static_cast<char16_t>(digits[(hash >> shift) & 15]);
  return name;
}

std::vector<std::string> FindPluginFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  std::error_code error;
  // A missing or unreadable folder sets `error`, and the result is an empty list, not an
  // exception.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // An error while advancing ends the walk, and the files found until then are still returned.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Kept apart from `error` so that one file whose type cannot be read does not end the whole
    // walk.
    std::error_code ignored;
    // The comparison is case-sensitive: "a.CVM" is not picked up.
    if (it->path().extension() == ".cvm" && it->is_regular_file(ignored))
      files.push_back(it->path().string());
  }
  // Directory iteration has no specified order; sorting makes the load order, and with it the
  // module list, repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// The factory named by a cache entry that still describes the file, or
// none: the plug-in is scanned then.
std::optional<com::GUID> ServingFactory(const KWB::RegistryKey& entry, const std::string& path,
                                        const FileStamp& stamp) {
  std::u16string storedPath;
  // Two paths could hash to the same entry name, so the stored path is compared in full before
  // anything else is believed.
  if (entry.GetString(u"Path", &storedPath) != 0 || storedPath != yulcore::ToUTF16(path)) return std::nullopt;
  const std::optional<std::uint64_t> size = ReadLe64(entry, u"Size");
  const std::optional<std::uint64_t> modified = ReadLe64(entry, u"ModTime");
  if (!size || !modified || *size != stamp.size || *modified != stamp.modified) return std::nullopt;
  // Starts at 0 and must read back as exactly 1, so an entry lacking the value is not used.
  std::uint32_t cacheable = 0;
  if (entry.GetUInt32(u"Cacheable", &cacheable) != 0 || cacheable != 1) return std::nullopt;
  std::u16string factory;
  if (entry.GetString(u"Factory", &factory) != 0) return std::nullopt;
  return com::GUID::FromString(yulcore::ToUTF8(factory));
}

// The keys directly below `root`, each in a hive of its own, by their
// names in upper case (names compare without regard to ASCII case).
std::map<std::u16string, registry::HiveFile> EntriesBelow(const registry::HiveFile& hive,
                                                          const std::u16string& root) {
  std::map<std::u16string, registry::HiveFile> entries;
  // The trailing backslash keeps out sibling keys whose names merely begin with the root's last
  // part.
  const std::u16string prefix = root + u"\\";
  for (const auto& key : hive.keys) {
    if (key.path.size() <= prefix.size() ||
        !registry::HiveFile::SameName(std::u16string_view(key.path).substr(0, prefix.size()), prefix))
      continue;
    std::u16string name = key.path.substr(prefix.size());
    // A remaining backslash marks a deeper key, such as "AB\Sub"; those are not entries and are
    // dropped at the next rewrite.
    if (name.find(u'\\') != std::u16string::npos) continue;
    for (char16_t& c : name)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // The key keeps its full path inside its small hive, so it is opened with the same path as in
    // the real one.
    entries[name].keys.push_back(key);
  }
  return entries;
}

// The description record kept in an entry, when it is whole.
std::optional<CvPiPLRecord> CachedDescription(const KWB::RegistryKey& entry) {
  std::string bytes;
  if (entry.GetBinary(u"PiPL", &bytes) != 0) return std::nullopt;
  return PluginResources::PiPLOf(bytes);
}

void PostStatus(const std::u16string& text) {
  KWB::StationUtils::PostMessageToUIThread(KWB::kStation_AboutDialog, KWB::SetStatusTextMessage(text), false);
}

}  // namespace

std::int32_t RegisterPluginModuleFactory(const com::GUID& id,
                                         const KWB::InterfaceRef<IPluginModuleFactory>& factory) {
  if (!factory) return -1;
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  for (Factory& known : state.factories)
    if (known.id == id) {
      // Replaced in place, so the factory keeps its rank for ties. A load already under way goes
      // on with the copy it took.
      known.factory = factory;
      return 0;
    }
  state.factories.push_back({id, factory});
  return 0;
}

namespace Hookwell {

void Initialize() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  state.running = true;
}

std::int32_t LoadAllPlugins() {
  State& state = TheState();
  std::vector<Factory> factories;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (!state.running) return -1;
    // A factory registered from here on is first asked at the next load.
    factories = state.factories;
  }
  const std::u16string root = kPluginCacheKey;
  // Read once, then split by entry: each lookup stays within its own key.
  std::map<std::u16string, registry::HiveFile> cachedEntries =
      EntriesBelow(registry::Store::Snapshot(registry::Hive::kCurrentUser), root);
  std::map<std::u16string, registry::HiveFile> writtenEntries;
  bool changed = false;
  LoadCounts counts;
  std::vector<KWB::InterfaceRef<IPlugin>> plugins;
  std::vector<KWB::InterfaceRef<IPluginModule>> modules;

  for (const std::string& path : FindPluginFiles(base::PluginsDir())) {
    const std::optional<FileStamp> stamp = StampOf(path);
    if (!stamp) continue;
    ++counts.found;
    const std::u16string name = EntryName(path);
    const std::u16string entryPath = root + u"\\" + name;
    auto cached = cachedEntries.find(name);
    std::optional<com::GUID> named;
    std::optional<CvPiPLRecord> description;
    if (cached != cachedEntries.end()) {
      const KWB::RegistryKey entry(&cached->second, entryPath);
      // The description is read only after the entry has proved to match; otherwise the plug-in
      // object is created from its path alone.
      named = ServingFactory(entry, path, *stamp);
      if (named) description = CachedDescription(entry);
    }
    KWB::InterfaceRef<IPlugin> plugin =
        description ? PluginImpl::Create(path, *description) : PluginImpl::Create(path);
    // Listed before any factory is asked, so Plugins() includes files that no module was made for.
    plugins.push_back(plugin);
    const std::u16string title = plugin->GetTitle();
    PostStatus(u"Loading " + (title.empty() ? yulcore::ToUTF16(base::FileNameOf(path)) : title));

    // From the cache, when the entry still describes this file.
    if (named) {
      KWB::RegistryKey entry(&cached->second, entryPath);
      {
        auto factory = std::find_if(factories.begin(), factories.end(),
                                    [&](const Factory& f) { return f.id == *named; });
        KWB::InterfaceRef<IPluginModule> module;
        // If the named factory is no longer registered, makes no module, or its module cannot
        // restore itself, control falls through to the scan below.
        if (factory != factories.end() && factory->factory->CreateModule(&module, plugin) >= 0 && module &&
            module->LoadFromPluginCache(entry) >= 0) {
          // Restored entries must be carried over too: the rewrite erases the whole cache key, and
          // an entry left out would count as a change.
          writtenEntries[name] = cached->second;
          factory->factory->ModuleReady(module);
          modules.push_back(module);
          ++counts.restored;
          continue;
        }
      }
    }

    // Scan: the highest score takes the plug-in (the first factory on a tie).
    ++counts.scanned;
    // Set even if no factory takes the plug-in. Such a plug-in gets no entry and is offered again
    // at the next load.
    changed = true;
    const Factory* best = nullptr;
    KWB::InterfaceRef<IPluginModule> bestModule;
    // Starting from 0 means that a factory must score at least 1 to take the plug-in.
    std::int32_t bestScore = 0;
    for (const Factory& factory : factories) {
      KWB::InterfaceRef<IPluginModule> module;
      std::int32_t score = 0;
      if (factory.factory->CreateModuleIfSupported(&module, plugin, 0, &score) < 0 || !module) continue;
      // Strictly greater keeps the earlier factory on a tie: scores 5, 8, 8 choose the second one.
      if (score > bestScore) {
        best = &factory;
        bestModule = module;
        bestScore = score;
      }
    }
    if (best == nullptr) continue;
    // Map elements do not move when others are inserted, so the key object below can go on
    // pointing at this hive.
    registry::HiveFile& written = writtenEntries[name];
    written = registry::HiveFile();
    written.CreateKey(entryPath);
    KWB::RegistryKey entry(&written, entryPath);
    std::uint8_t cacheable = 0;
    const std::int32_t saved = bestModule->SaveToPluginCache(entry, &cacheable);
    // Written after the module has saved its own values; these are what ServingFactory compares at
    // the next load.
    entry.SetString(u"Path", yulcore::ToUTF16(path));
    entry.SetBinary(u"Size", Le64(stamp->size));
    entry.SetBinary(u"ModTime", Le64(stamp->modified));
    // An entry marked 0 is still stored, but ServingFactory refuses it, so the plug-in is scanned
    // each time.
    entry.SetUInt32(u"Cacheable", saved >= 0 && cacheable != 0 ? 1 : 0);
    entry.SetString(u"Factory", yulcore::ToUTF16(best->id.ToString()));
    if (const CvPiPLRecord* pipl = plugin->GetPiPL())
      entry.SetBinary(u"PiPL", std::string_view(reinterpret_cast<const char*>(pipl), sizeof *pipl));
    // The entry stays among those to write, marked not cacheable, while the module is dropped and
    // not counted as taken.
    if (saved < 0) continue;
    best->factory->ModuleReady(bestModule);
    modules.push_back(bestModule);
    ++counts.taken;
  }

  // Entries of plug-ins that are gone go with the next write.
  for (const auto& [name, entry] : cachedEntries)
    if (writtenEntries.count(name) == 0) changed = true;
  if (changed) {
    counts.cacheWritten = true;
    counts.cacheWriteResult =
        registry::Store::Rewrite(registry::Hive::kCurrentUser, [&](registry::HiveFile& hive) {
          // Erasing the root first removes entries of vanished plug-ins; creating it again leaves
          // a valid empty key when nothing is to be stored.
          hive.EraseKey(root);
          hive.CreateKey(root);
          for (const auto& [name, entry] : writtenEntries)
            for (const auto& key : entry.keys) {
              hive.CreateKey(key.path);
              for (const auto& value : key.entries)
                if (!value.raw) hive.Set(key.path, value.name, value.value);
            }
          return true;
        });
  }

  // A second load replaces what the first found; the old lists are let go
  // outside the lock.
  {
    std::lock_guard<std::mutex> hold(state.lock);
    state.plugins.swap(plugins);
    state.modules.swap(modules);
    state.counts = counts;
  }
  // A failed cache write does not fail the load; it shows only in the counts' cacheWriteResult.
  return 0;
}

void Shutdown() {
  // Locals are destroyed in reverse order, so modules go first, then plug-ins, then factories.
  // Since the factories are forgotten, they must be registered again before a later load can use
  // them.
  std::vector<Factory> factories;
  std::vector<KWB::InterfaceRef<IPlugin>> plugins;
  std::vector<KWB::InterfaceRef<IPluginModule>> modules;
  {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.running = false;
    factories.swap(state.factories);
    plugins.swap(state.plugins);
    modules.swap(state.modules);
  }
  // Released outside the lock: a module's destructor may call its plug-in.
}

std::vector<KWB::InterfaceRef<IPlugin>> Plugins() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  // The copy holds its own references, so the caller's plug-ins outlive a later load or Shutdown.
  return state.plugins;
}

std::vector<KWB::InterfaceRef<IPluginModule>> Modules() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.modules;
}

LoadCounts LastLoadCounts() {
  State& state = TheState();
  std::lock_guard<std::mutex> hold(state.lock);
  return state.counts;
}

}  // namespace Hookwell
}  // namespace QV
