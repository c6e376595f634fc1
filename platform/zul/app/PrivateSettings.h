#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zul::app {

// The framework's private settings of the application: values of the
// registry key HKEY_CURRENT_USER "Software\<company>\<application>\<version>\Private"
// (the last workspace set, the recent files).
class PrivateSettings {
 public:
  explicit PrivateSettings(std::u16string keyPath) : key_(std::move(keyPath)) {}

  const std::u16string& GetKeyPath() const { return key_; }
  std::optional<std::u16string> GetString(const std::u16string& name) const;
  bool SetString(const std::u16string& name, const std::u16string& value);
  std::optional<std::uint32_t> GetDword(const std::u16string& name) const;
  bool SetDword(const std::u16string& name, std::uint32_t value);
  bool DeleteValue(const std::u16string& name);
  std::vector<std::u16string> GetValueNames() const;

 private:
  std::u16string key_;
};

}  // namespace zul::app
