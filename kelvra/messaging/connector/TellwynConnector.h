#pragma once
// The target-application table: which applications the library can talk
// to, where each is installed, what it calls itself and which message
// options it expects. The table is built on first use from a store (the
// installer database, QCDConnector) and answers every question from its
// in-memory copy.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "messaging/core/SoLock.h"
#include "messaging/core/SoString.h"

namespace ZqObjects {

struct TWConnectorAppInfo {
  SoString specifier;
  SoString path;
  SoString windowClassName;
  SoString bundleIdentifier;
  SoString displayName;
  double protocolVersion = 2.0;
  bool allowMultipleInstances = false;
  bool isShellTool = false;
  bool supportsJXTK = false;
  bool messageAuthenticationFlag = true;
  bool messageDigestFlag = true;
  SoString executableBasename;
  SoString executableExtension;  // no default on this platform
  SoString omvDictionary;
  SoString developerInstallPath;
  SoString redirectTo;
  std::uint32_t processId = 0;

  // Every field but processId.
  bool sameAs(const TWConnectorAppInfo& other) const;
};

class TWConnectorAppInfoList : public SoLockable {
 public:
  // A copy of the first record of `specifier` (byte for byte; else the
  // lower-cased specifier without its instance); `index` -1 when none.
  bool findTarget(std::string_view specifier, TWConnectorAppInfo* out, int* index) const;
  bool copyAt(std::size_t index, TWConnectorAppInfo& out) const;
  // False (nothing added) when an equal record is present.
  bool addIfNew(const TWConnectorAppInfo& record);
  void clear();
  std::size_t size() const;
  // Follows every record's redirectTo chain to a path; true when any
  // record had one.
  bool resolveRedirects();
  bool setProcessId(std::string_view specifier, std::uint32_t id);

 private:
  std::vector<TWConnectorAppInfo> records_;
};

class TellwynConnector : public SoLockable {
 public:
  explicit TellwynConnector(std::string_view ownerSpecifier);
  ~TellwynConnector() override;

  bool isValid();
  // The table's lines of the diagnostics tree below `prefix` + "/targets".
  void writeDiagnostics(SoString& out, std::string_view prefix);
  std::size_t targetCount();
  // The specifier at `index`; the owner's for -1; empty out of range.
  SoString targetAt(long index);
  SoString displayNameOf(std::string_view app, std::string_view version, std::string_view locale);
  SoString applicationPath(std::string_view specifier);
  bool supportsJXTKOf(std::string_view specifier);
  bool isShellToolOf(std::string_view specifier);
  bool usesMessageAuthentication(std::string_view specifier);
  bool usesMessageDigest(std::string_view specifier);
  SoString bundleIdentifierOf(std::string_view specifier);
  SoString executableBasenameOf(std::string_view specifier);
  SoString executableExtensionOf(std::string_view specifier);
  // "none" for a known target without a dictionary; empty for another.
  SoString omvDictionaryType(std::string_view specifier);
  SoString developerInstallPathOf(std::string_view specifier);
  SoString redirectTargetOf(std::string_view specifier);
  SoString windowClassNameOf(std::string_view specifier);
  // Asks the window manager to bring the target's window (its
  // "WindowClassName") to the front; false without a record or window.
  bool bringTargetToFront(std::string_view specifier);
  bool setProcessId(std::string_view specifier, std::uint32_t id);
  std::uint32_t processIdOf(std::string_view specifier);
  // The group entries ("group/version/member"), building the table first.
  std::vector<SoString> groupEntries();
  // Starts the target's program with the words of `commandLine` (none when
  // it is empty) and records the process id against the target. A
  // developer installation redirects the start through a symbolic link
  // "DeveloperApp.lnk" beside the program, when it leads to a file.
  bool launchTarget(std::string_view specifier, std::string_view commandLine, bool foreground);
  // Groups: entries "group/group version/member". The group (with its
  // version) whose entry of the highest version names the specifier.
  SoString groupForSpecifier(std::string_view specifier, SoString* groupVersion);
  // The member of the group that is an instance of `bareTarget`.
  SoString specifierForGroup(std::string_view bareTarget, std::string_view group,
                             std::string_view groupVersion);
  // The version of `target` of the group version the sender belongs to.
  SoString preferredApplication(std::string_view sender, std::string_view target, std::string_view group);
  // The candidate (else the fallback) when the table knows its path; a
  // version "N.*" resolves to the highest known N.x (a running one
  // preferred); empty otherwise.
  SoString resolveSpecifier(std::string_view fallback, std::string_view candidate);
  struct GroupEntry {
    std::string group;
    std::string version;
    std::string member;
    bool valid = false;
  };
  static GroupEntry splitGroupEntry(std::string_view entry);

  // The XML configuration document of one target's settings, or of the
  // groups for "groups"; empty for a target the table does not know.
  SoString configurationText(std::string_view specifier);

  // Adds or replaces one target through the store.
  bool registerTarget(TWConnectorAppInfo record);
  void dropTable();
  virtual bool refresh(bool scanRunning);

  // The store.
  virtual bool storeAddTarget(const TWConnectorAppInfo& record) = 0;
  virtual bool storeRemoveTarget(std::string_view specifier, std::string_view displayName);
  // A peer found running that the table does not know; the store of this
  // system declines it.
  virtual bool storeAddRunningTarget(std::string_view specifier, std::string_view path, bool scanned);
  virtual bool storeRemoveGroupEntry(std::string_view specifier, std::string_view group,
                                     std::string_view version);
  virtual bool storeAddGroupEntry(std::string_view specifier, std::string_view group,
                                  std::string_view version);
  // Whether the store holds the record already (a merge skips it).
  virtual bool storeHasTarget(const TWConnectorAppInfo& record);
  // Registers every target and adds every group entry of another store's
  // table (never of the same store); false when the table cannot be built
  // or anything was refused (the rest are still merged). Takes this lock,
  // then the other's.
  bool mergeFrom(TellwynConnector& other);
  // Whether two built tables hold the same owner, targets and groups;
  // builds neither. `validateAgainst` walks the larger side whole.
  bool sameAs(TellwynConnector& other);
  bool validateAgainst(TellwynConnector& other);
  // Asks the store to remove every target (last first) and group entry,
  // then drops the table; false when the table cannot be built or the store
  // refused one (the others are still asked).
  bool removeAll();
  // Whether one of the suite's peer applications runs without the table
  // knowing where it is installed (each is offered to the store).
  bool scanRunningPeers();
  virtual SoString storeName() const = 0;
  virtual std::uint64_t storeStamp() { return 0; }
  virtual bool storePopulate(TWConnectorAppInfoList& list, std::vector<SoString>& groupEntries) = 0;

  // The process's current connector.
  static TellwynConnector* currentConnector();
  static void setCurrentConnector(TellwynConnector* connector);
  static bool ensureCurrentConnector(std::string_view ownSpecifier);
  static bool shutDownConnectors();

 protected:
  const SoString& ownerSpecifier() const { return ownerSpecifier_; }

 private:
  // Builds the table when there is none; whether it is usable.
  bool build();
  bool found(std::string_view specifier, TWConnectorAppInfo& record);

  std::unique_ptr<std::vector<SoString>> groupEntries_;
  std::unique_ptr<TWConnectorAppInfoList> appInfoList_;
  bool tableValid_ = false;
  SoString ownerSpecifier_;
};

// Makes the connector named `typeName` ("", "default" and "QCD": the
// installer database's); none when it has no usable table.
TellwynConnector* createConnector(std::string_view ownerSpecifier, std::string_view typeName);

}  // namespace ZqObjects
