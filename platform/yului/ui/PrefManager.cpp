/*
 * Stores one folder name and an initialised flag for the whole process, both guarded by one mutex.
 * The private accessors return bare references, so they are used only with the lock held.
 */
#include "yului/ui/PrefManager.h"

namespace yului::ui {

std::mutex& PrefManager::Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::u16string& PrefManager::Folder() {
  static std::u16string folder;
  return folder;
}

bool& PrefManager::Initialized() {
  static bool initialized = false;
  return initialized;
}

void PrefManager::Initialize(const std::u16string& folder, int) {
  std::lock_guard lock(Mutex());
  Folder() = folder;
  Initialized() = true;
}

void PrefManager::Finalize() {
  std::lock_guard lock(Mutex());
  Folder().clear();
  Initialized() = false;
}

bool PrefManager::IsInitialized() {
  std::lock_guard lock(Mutex());
  return Initialized();
}

// Returns a copy made under the lock, so a later Initialize or Finalize cannot change it.
std::u16string PrefManager::GetFolder() {
  std::lock_guard lock(Mutex());
  return Folder();
}

}  // namespace yului::ui
