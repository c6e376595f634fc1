#pragma once
// The process-wide table of namespace URIs and their prefixes. Prefixes are kept
// without the trailing colon. The well-known namespaces are present from the start.

#include <map>
#include <mutex>
#include <string>

namespace xmp {

class XMPNamespaces {
 public:
  static XMPNamespaces& Instance();

  // Registers uri with the suggested prefix; when the prefix belongs to another
  // namespace a unique variant is made. Returns true when the suggested prefix
  // was used. registeredPrefix receives the prefix now bound to uri.
  bool Register(const std::string& uri, const std::string& suggestedPrefix, std::string* registeredPrefix);
  bool PrefixOf(const std::string& uri, std::string* prefix) const;
  bool UriOf(const std::string& prefix, std::string* uri) const;
  void Delete(const std::string& uri);

 private:
  XMPNamespaces();
  mutable std::mutex mutex_;
  std::map<std::string, std::string> uriToPrefix_;
  std::map<std::string, std::string> prefixToUri_;
};

// An XML name start character test wide enough for prefixes and local names.
bool IsValidXmlName(const std::string& name);

}  // namespace xmp
