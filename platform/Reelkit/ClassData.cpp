/*
 * Keeps one raw pointer per class id in a process-wide map, guarded by a mutex that both functions
 * take.
 */
#include "Reelkit/ClassData.h"

#include <mutex>
#include <unordered_map>

namespace Reelkit {
namespace {

struct Store {
  std::mutex lock;
  std::unordered_map<std::uint32_t, void*> data;
};

Store& TheStore() {
  // Built on first use, which the language makes thread-safe.
  static Store store;
  return store;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t SetClassData(std::uint32_t classID, void* data) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  store.data[classID] = data;
  return 0;
}

__attribute__((visibility("default"))) void* GetClassData(std::uint32_t classID) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> hold(store.lock);
  // Uses find because operator[] would add an entry for an unknown id.
  const auto found = store.data.find(classID);
  return found == store.data.end() ? nullptr : found->second;
}
}

}  // namespace Reelkit
