/*
 * Keeps a table of namespace URIs and their prefixes that can be searched from either side. It
 * starts with the well-known namespaces and grows by registration, which settles prefix clashes by
 * making up a new prefix. Two maps hold the same pairs in opposite directions and change together
 * under one mutex, so a lookup does not see half an update.
 */
#include "xmp/XMPNamespaces.h"

#include "xmp/XMP_Const.h"
#include "xmp/XMP_Error.h"

namespace xmp {

namespace {
// Bytes from 0x80 up are accepted without decoding, so UTF-8 letters pass but are not checked
// against the XML name tables. A colon is not accepted.
bool IsNameStart(unsigned char c) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}
bool IsNameChar(unsigned char c) { return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9'); }
}  // namespace

bool IsValidXmlName(const std::string& name) {
  if (name.empty() || !IsNameStart(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!IsNameChar(c)) return false;
  return true;
}

// The table is built on the first call; C++ makes that initialization happen once even when
// several threads arrive together.
XMPNamespaces& XMPNamespaces::Instance() {
  static XMPNamespaces instance;
  return instance;
}

XMPNamespaces::XMPNamespaces() {
  static const char* const kKnown[][2] = {
      {kXMP_NS_XML, "xml"},
      {kXMP_NS_RDF, "rdf"},
      {kXMP_NS_Meta, "x"},
      {kXMP_NS_DC, "dc"},
      {kXMP_NS_XMP, "xmp"},
      {kXMP_NS_XMP_Rights, "xmpRights"},
      {kXMP_NS_XMP_MM, "xmpMM"},
      {kXMP_NS_XMP_BJ, "xmpBJ"},
      {kXMP_NS_XMP_T, "xmpT"},
      {kXMP_NS_XMP_T_PG, "xmpTPg"},
      {kXMP_NS_DM, "xmpDM"},
      {kXMP_NS_Script, "xmpScript"},
      {kXMP_NS_CreatorAtom, "creatorAtom"},
      {kXMP_NS_PDF, "pdf"},
      {kXMP_NS_Photoshop, "photoshop"},
      {kXMP_NS_TIFF, "tiff"},
      {kXMP_NS_EXIF, "exif"},
      {kXMP_NS_EXIF_Aux, "aux"},
      {kXMP_NS_IPTCCore, "Iptc4xmpCore"},
      {kXMP_NS_CameraRaw, "crs"},
      {kXMP_NS_BWF, "bext"},
      {kXMP_NS_XMP_Dimensions, "stDim"},
      {kXMP_NS_XMP_ResourceEvent, "stEvt"},
      {kXMP_NS_XMP_ResourceRef, "stRef"},
      {kXMP_NS_XMP_ST_Version, "stVer"},
      {kXMP_NS_XMP_ST_Job, "stJob"},
      {kXMP_NS_XMP_Identifier_Qual, "xmpidq"},
      {kXMP_NS_XMP_Graphics, "xmpG"},
      {kXMP_NS_XMP_Image, "xmpGImg"},
      {kXMP_NS_XMP_Font, "stFnt"},
  };
  // Both directions are filled from the same entry so that the maps stay mirror images. No lock is
  // needed, as the object is still being constructed.
  for (const auto& entry : kKnown) {
    uriToPrefix_[entry[0]] = entry[1];
    prefixToUri_[entry[1]] = entry[0];
  }
}

// Returns whether the caller got the prefix it suggested. The registered prefix is reported with a
// colon, while PrefixOf gives it without one.
bool XMPNamespaces::Register(const std::string& uri, const std::string& suggestedPrefix,
                             std::string* registeredPrefix) {
  std::string prefix = suggestedPrefix;
  if (!prefix.empty() && prefix.back() == ':') prefix.pop_back();
  if (uri.empty()) throw XMP_Error(kXMPErr_BadSchema, "Empty namespace URI");
  if (!IsValidXmlName(prefix) || prefix.find(':') != std::string::npos)
    throw XMP_Error(kXMPErr_BadSchema, "Suggested prefix is not a valid XML name");

  std::lock_guard<std::mutex> lock(mutex_);
  auto known = uriToPrefix_.find(uri);
  // A known URI keeps its first prefix; a different suggestion is ignored and the result is false.
  if (known != uriToPrefix_.end()) {
    if (registeredPrefix) *registeredPrefix = known->second + ":";
    return known->second == prefix;
  }
  std::string chosen = prefix;
  // If dc belongs to another URI, the next tries are dc_1_ and then dc_2_, until one is free.
  for (int n = 1; prefixToUri_.count(chosen); ++n) chosen = prefix + "_" + std::to_string(n) + "_";
  uriToPrefix_[uri] = chosen;
  prefixToUri_[chosen] = uri;
  if (registeredPrefix) *registeredPrefix = chosen + ":";
  return chosen == prefix;
}

bool XMPNamespaces::PrefixOf(const std::string& uri, std::string* prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = uriToPrefix_.find(uri);
  if (it == uriToPrefix_.end()) return false;
  if (prefix) *prefix = it->second;
  return true;
}

bool XMPNamespaces::UriOf(const std::string& prefix, std::string* uri) const {
  // The prefix may be given with or without its trailing colon, so the form reported by Register
  // can be passed straight in.
  std::string p = prefix;
  if (!p.empty() && p.back() == ':') p.pop_back();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = prefixToUri_.find(p);
  if (it == prefixToUri_.end()) return false;
  if (uri) *uri = it->second;
  return true;
}

void XMPNamespaces::Delete(const std::string& uri) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = uriToPrefix_.find(uri);
  if (it == uriToPrefix_.end()) return;
  // The prefix entry goes first, because its key is read through the iterator that the next line
  // invalidates.
  prefixToUri_.erase(it->second);
  uriToPrefix_.erase(it);
}

}  // namespace xmp
