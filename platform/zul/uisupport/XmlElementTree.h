#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zul::uisupport {

// A small XML document read whole into elements (name, text, children), for
// the framework's own files (command registry, key maps). Read with the
// process's XML parser, which never loads outside entities.
struct XmlElement {
  std::u16string name;
  std::u16string text;
  std::vector<std::unique_ptr<XmlElement>> children;
};

class XmlElementTree {
 public:
  // The root element, or null with the parser's reason in `error`.
  static std::unique_ptr<XmlElement> Parse(std::span<const std::uint8_t> bytes, std::string* error);
};

}  // namespace zul::uisupport
