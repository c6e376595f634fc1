#pragma once
// Camera-card XML (clip metadata, media profiles, take lists) read into a
// small element tree. Such files come from cards anyone can hand over, so the
// reader is strict: a document type declaration, an outside entity or a file
// above kMaxCardXmlBytes is refused outright, and nothing is fetched.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace xmp {

struct CardXmlElement {
  std::string name;  // the qualified name as written
  std::map<std::string, std::string> attributes;
  std::string text;  // the element's own character data, joined
  std::vector<CardXmlElement> children;

  // The first child element of that name, or null.
  const CardXmlElement* Child(const std::string& childName) const;
  // The attribute's value, or "" when it is missing.
  std::string Attribute(const std::string& attribute) const;
};

inline constexpr std::size_t kMaxCardXmlBytes = std::size_t{16} << 20;
// Elements nested deeper than this end the parse as malformed.
inline constexpr int kMaxCardXmlDepth = 64;

// Reads the file at the UTF-8 path into `root`; false when it is missing,
// too large, not well-formed or refused.
bool ReadCardXmlFile(const std::string& path, CardXmlElement& root);
bool ReadCardXmlBuffer(const void* data, std::size_t size, CardXmlElement& root);

}  // namespace xmp
