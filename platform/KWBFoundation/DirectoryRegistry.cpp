/*
 * Keeps folder paths by string key in one map, created on first use. Each operation holds the same
 * mutex throughout, and lookups return copies, so a path stays valid after its key is replaced or
 * cleared.
 */
#include "KWBFoundation/DirectoryRegistry.h"

#include <map>
#include <mutex>

namespace KWB {

namespace {

struct Registry {
  std::mutex lock;
  // std::less<> lets find and count take a string_view without building a string.
  std::map<std::string, std::u16string, std::less<>> folders;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void DirectoryRegistry::RegisterDirectory(const std::u16string& path, std::string_view key) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.folders[std::string(key)] = path;
}

std::u16string DirectoryRegistry::FindDirectory(std::string_view key) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto found = r.folders.find(key);
  // An empty path stored under a key looks like a missing key here; IsRegistered tells them apart.
  return found != r.folders.end() ? found->second : std::u16string();
}

bool DirectoryRegistry::IsRegistered(std::string_view key) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.folders.count(key) != 0;
}

void DirectoryRegistry::Clear() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.folders.clear();
}

}  // namespace KWB
