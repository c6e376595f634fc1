// A target's settings, or the groups, as the XML configuration document of
// an installer's payload.
#include <cstdio>
#include <string>

#include "messaging/connector/TellwynConnector.h"
#include "messaging/core/Specifier.h"
#include "yulcore/XmlEscape.h"

namespace ZqObjects {

namespace {

// The same two paths as kBasePath and kGroupsPath of QCDConnector, so the codes written here name
// places in that connector's table; change them together.
constexpr const char* kStoreRoot = "/vostrel/tellwyn/";
constexpr const char* kGroupRoot = "/vostrel/tellwyn/groups/";
// The suite's own group, written when the table names none.
constexpr const char* kDefaultGroupPath = "kelvra/5.0/";
constexpr const char* kDefaultGroupPeers[] = {"kelvra-5.0", "jxtoolkit"};

// Texts from the database may hold any character: those that would end an
// attribute or element are written as references, so the document stays
// well-formed.
std::string Escaped(std::string_view text) {
  std::string out;
  yulcore::xml::AppendEscaped(out, text);
  return out;
}

// Key and value are both escaped here, so callers pass raw text; text escaped beforehand would be
// escaped twice.
void Data(std::string& out, std::string_view key, std::string_view value) {
  out += "\t\t<Data key=\"" + Escaped(key) + "\">" + Escaped(value) + "</Data>\n";
}

}  // namespace

// Holds the object lock throughout, because the document is put together from the table. An empty
// result means there is no document, as for an empty specifier or, with a single target, a table
// that did not load or holds no such record.
SoString TellwynConnector::configurationText(std::string_view specifier) {
  ObjectLock guard(*this);
  if (specifier.empty()) return SoString();
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n";
  if (specifier == "groups") {
    // build() creates the group list before it asks the store, so the list exists even after a
    // failed read, and the document is still written from whatever it holds.
    if (!build() && !groupEntries_) return SoString();
    out += "\t<Other vostrelCode=\"" + Escaped(std::string(kStoreRoot) + "groups") + "\">\n";
    std::vector<std::string> values;
    for (const SoString& entry : groupEntries()) {
      Tellwyn::Specifier s(entry.view(), false);
      s.setInstance("");
      values.push_back(std::string(kGroupRoot) + s.str());
    }
    // Without entries the default group stands in: Group000 gets
    // /vostrel/tellwyn/groups/kelvra/5.0/kelvra-5.0 and Group001 the same path ending in
    // jxtoolkit.
    if (values.empty())
      for (const char* peer : kDefaultGroupPeers)
        values.push_back(std::string(kGroupRoot) + kDefaultGroupPath + peer);
    for (std::size_t i = 0; i < values.size(); ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "Group%03zu", i);
      Data(out, key, values[i]);
    }
    out += "\t</Other>\n</Configuration>\n";
    return SoString(out);
  }
  if (!build()) return SoString();
  TWConnectorAppInfo r;
  if (!appInfoList_->findTarget(specifier, &r, nullptr)) return SoString();
  out += "\t<Payload>\n";
  Data(out, "TellwynCode", std::string(kStoreRoot) + r.specifier.str());
  out += "\t</Payload>\n\n";
  out += "\t<Other vostrelCode=\"" + Escaped(std::string(kStoreRoot) + r.specifier.str()) + "\">\n";
  Data(out, "Specifier", r.specifier.view());
  auto text = [&](const char* key, const SoString& value) {
    if (!value.empty()) Data(out, key, value.view());
  };
  // Writes a flag only where it differs from its fallback. The fallbacks are the values the
  // connector's getters give for an unknown target, so true for authentication and digest.
  auto flag = [&](const char* key, bool value, bool fallback) {
    if (value != fallback) Data(out, key, value ? "true" : "false");
  };
  text("WindowClassName", r.windowClassName);
  text("BundleIdentifier", r.bundleIdentifier);
  text("DisplayName", r.displayName);
  // Version 1.0 is left out; others are written without decimals, so 2.0 becomes 2.
  if (r.protocolVersion != 1.0) {
    char version[64];
    std::snprintf(version, sizeof version, "%.0f", r.protocolVersion);
    Data(out, "TellwynVersion", version);
  }
  flag("AllowMultipleInstances", r.allowMultipleInstances, false);
  flag("IsShellTool", r.isShellTool, false);
  flag("MessageAuthentication", r.messageAuthenticationFlag, true);
  flag("MessageDigest", r.messageDigestFlag, true);
  flag("SupportsJXTK", r.supportsJXTK, false);
  text("ExecutableBasename", r.executableBasename);
  // The extension is written only beside a basename.
  if (!r.executableBasename.empty()) text("ExecutableExtensionUnix", r.executableExtension);
  if (r.omvDictionary != "none") text("OMVDictionary", r.omvDictionary);
  text("DeveloperInstallPath", r.developerInstallPath);
  text("RedirectTo", r.redirectTo);
  out += "\t</Other>\n</Configuration>\n";
  return SoString(out);
}

}  // namespace ZqObjects
