#pragma once
// The target table over the installer database: applications registered
// for messaging are domains below "/vostrel/tellwyn/" with keys such as
// "Specifier", "Path" and "WindowClassName"; groups are the keys
// "Group..." of "/vostrel/tellwyn/groups". The database is the library
// "libvostrel_caps.so", loaded by name.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "messaging/connector/TellwynConnector.h"

namespace ZqObjects {

// The outside library's entry points and its two sessions.
class QCDConnection {
 public:
  static constexpr const char* kLibraryName = "libvostrel_caps.so";

  QCDConnection(bool master, int kind);
  ~QCDConnection();
  QCDConnection(const QCDConnection&) = delete;
  QCDConnection& operator=(const QCDConnection&) = delete;

  bool isValid() const { return session_ != nullptr; }
  int domains(const char* const** list) const;
  int keys(const char* domain, const char* const** list) const;
  // 0 with the value; another code when the key cannot be read.
  int value(const char* domain, const char* key, std::string& out) const;
  int payloadValue(const char* domain, const char* key, std::string& out) const;
  int databaseStamp(std::uint32_t& stamp) const;
  int secondStamp(std::uint32_t& stamp) const;

 private:
  void* module_ = nullptr;
  void* session_ = nullptr;
  void* secondSession_ = nullptr;
  int kind_;
  struct Entries;
  Entries* entries_ = nullptr;
};

class QCDConnector : public TellwynConnector {
 public:
  static constexpr const char* kBasePath = "/vostrel/tellwyn/";
  static constexpr const char* kGroupsPath = "/vostrel/tellwyn/groups/";
  static constexpr const char* kExtensionKey = "ExecutableExtensionUnix";
  // Executables may be named by an address only on the maker's hosts.
  static constexpr const char* kMakerSuffix = ".vostrel.com";

  QCDConnector(std::string_view ownerSpecifier, bool master, int kind);
  ~QCDConnector() override;

  bool storeAddTarget(const TWConnectorAppInfo& record) override;
  SoString storeName() const override { return SoString("QCD"); }
  std::uint64_t storeStamp() override;
  bool storePopulate(TWConnectorAppInfoList& list, std::vector<SoString>& groupEntries) override;
  bool refresh(bool scanRunning) override;

  static std::string executablePathFromLocation(std::string_view location, const TWConnectorAppInfo& record);
  static std::string isMakerURL(std::string_view text);

 private:
  QCDConnection connection_;
  std::uint32_t secondStamp_ = 0;
  std::uint32_t databaseStamp_ = 0;
};

}  // namespace ZqObjects
