#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/HiveFile.h"
#include "registry/Value.h"

namespace registry {

enum class Hive {
  kCurrentUser,   // KELVRA_PREFS_DIR/registry/HKEY_CURRENT_USER.reg, written by the program
  kLocalMachine,  // the file KELVRA_MACHINE_REGISTRY names, read only (empty when unset)
  kClassesRoot,   // the file KELVRA_CLASSES_REGISTRY names, read only (empty when unset)
};

// Result codes, as the Windows registry functions return them.
inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED
inline constexpr std::int32_t kWriteFault = 29;   // ERROR_WRITE_FAULT
inline constexpr std::int32_t kDiskFull = 112;    // ERROR_DISK_FULL

// The registry values of the program, kept in one file per hive. Every
// write reads the hive, changes it and replaces the file while holding an
// exclusive lock on a lock file beside it: the new text goes to a temporary
// file that is synced and renamed over the old one, so a write cut off at
// any point (a full disk, a crash, a kill) leaves the old file whole, and
// writers in several processes never lose each other's values. Reads take
// the file as it stands. Lines of a hive that cannot be read are skipped,
// reported once, and kept on rewrite.
class Store {
 public:
  static std::optional<Value> Query(Hive hive, std::u16string_view key, std::u16string_view name);
  static bool KeyExists(Hive hive, std::u16string_view key);
  static std::vector<std::u16string> ValueNames(Hive hive, std::u16string_view key);
  static std::vector<std::u16string> SubKeys(Hive hive, std::u16string_view key);

  // Creates the key (and those above it) when missing.
  static std::int32_t Set(Hive hive, std::u16string_view key, std::u16string_view name, const Value& value);
  static std::int32_t CreateKey(Hive hive, std::u16string_view key);
  static std::int32_t DeleteValue(Hive hive, std::u16string_view key, std::u16string_view name);
  // Deletes the key and everything below it.
  static std::int32_t DeleteKey(Hive hive, std::u16string_view key);

  // The whole hive as it stands, read once (for a caller that reads many
  // keys at start).
  static HiveFile Snapshot(Hive hive) { return Read(hive); }
  // Many changes in one rewrite of the hive: `change` edits the hive read
  // under the lock and answers whether anything changed. Nothing is written
  // when it answers false or when the write fails (the old file stays).
  static std::int32_t Rewrite(Hive hive, const std::function<bool(HiveFile&)>& change) {
    return Modify(hive, change);
  }

  // The file of a hive; empty for a read-only hive when none is named.
  static std::string HiveFilePath(Hive hive);

  // Where problems of a hive file go (default: one line on standard error
  // for each problem, once per process).
  using Reporter = std::function<void(const std::string& file, int line, const std::string& message)>;
  static void SetReporter(Reporter reporter);

  // Tests stand in for write(2) to cut writes off (a full disk); null
  // restores it.
  using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
  static void SetWriteFunction(WriteFunction write);

 private:
  static HiveFile Read(Hive hive);
  static std::int32_t Modify(Hive hive, const std::function<bool(HiveFile&)>& change);
};

}  // namespace registry
