#pragma once

#include <mutex>
#include <string>

namespace yului::ui {

// The toolkit's preferences manager. The toolkit keeps no preferences of
// its own here; the manager only remembers the folder the application gave
// it, between Initialize and Finalize.
class PrefManager {
 public:
  static void Initialize(const std::u16string& folder, int flags = 0);
  static void Finalize();
  static bool IsInitialized();
  // The folder given to Initialize (empty when not initialised).
  static std::u16string GetFolder();

 private:
  static std::mutex& Mutex();
  static std::u16string& Folder();
  static bool& Initialized();
};

}  // namespace yului::ui
