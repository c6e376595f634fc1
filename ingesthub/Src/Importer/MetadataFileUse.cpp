/*
 * Counts the open periods of use of each metadata file by path, and refuses a write of a path that
 * has one. A write that did begin makes new uses of its path wait until EndMetadataFileWrite wakes
 * them. Everything sits in one process-wide state under one recursive mutex, the one MetadataMutex
 * returns.
 */
#include "Importer/MetadataFileUse.h"

#include <condition_variable>
#include <map>

namespace QV {
namespace {

constexpr std::int32_t kFileInUse = static_cast<std::int32_t>(0xA00F0001u);

struct FileUse {
  std::recursive_mutex mutex;
  std::condition_variable_any writeDone;
  std::map<std::u16string, std::int32_t> inUse;
  std::u16string beingWritten;
  std::function<void(const std::u16string&)> released;
};

FileUse& TheFileUse() {
  static FileUse use;
  return use;
}

}  // namespace

std::recursive_mutex& MetadataMutex() { return TheFileUse().mutex; }

void BeginMetadataFileUse(const std::u16string& path) {
  FileUse& use = TheFileUse();
  std::unique_lock<std::recursive_mutex> hold(use.mutex);
  // The wait gives up one level of the recursive mutex, so a thread that already holds
  // MetadataMutex must not arrive here for a path being written.
  use.writeDone.wait(hold, [&] { return use.beingWritten.empty() || use.beingWritten != path; });
  ++use.inUse[path];
}

std::int32_t EndMetadataFileUse(const std::u16string& path) {
  FileUse& use = TheFileUse();
  std::lock_guard<std::recursive_mutex> hold(use.mutex);
  const auto found = use.inUse.find(path);
  // An end without its begin changes nothing: the count never goes below
  // zero, so a write is not let through while a real period is open.
  if (found == use.inUse.end()) return 0;
  if (--found->second > 0) return 0;
  use.inUse.erase(found);
  // After two begins the first end only lowers 2 to 1; the second erases the entry before this
  // call, so the hook can begin a write of the path.
  if (use.released) use.released(path);
  return 0;
}

std::int32_t MetadataFileUseCount(const std::u16string& path) {
  FileUse& use = TheFileUse();
  std::lock_guard<std::recursive_mutex> hold(use.mutex);
  const auto found = use.inUse.find(path);
  return found == use.inUse.end() ? 0 : found->second;
}

std::int32_t BeginMetadataFileWrite(const std::u16string& path) {
  FileUse& use = TheFileUse();
  std::lock_guard<std::recursive_mutex> hold(use.mutex);
  if (use.inUse.count(path) != 0) return kFileInUse;
  use.beingWritten = path;
  return 0;
}

void EndMetadataFileWrite() {
  FileUse& use = TheFileUse();
  std::lock_guard<std::recursive_mutex> hold(use.mutex);
  use.beingWritten.clear();
  use.writeDone.notify_all();
}

void SetMetadataFileReleasedHook(std::function<void(const std::u16string&)> hook) {
  FileUse& use = TheFileUse();
  std::lock_guard<std::recursive_mutex> hold(use.mutex);
  use.released = std::move(hook);
}

}  // namespace QV
