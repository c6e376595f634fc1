#pragma once
// The receiver of an XML parse: five events, in document order. Names are the
// elements' and attributes' qualified names as written; texts are UTF-16.

#include <map>
#include <string>

namespace yulcore::xml {

// Attribute name to value, for one start tag.
using AttributeMap = std::map<std::u16string, std::u16string>;

class AbstractParseHandler {
 public:
  virtual ~AbstractParseHandler();
  virtual void StartDocument() = 0;
  virtual void StartElement(const std::u16string& name, const AttributeMap& attributes) = 0;
  virtual void EndElement(const std::u16string& name) = 0;
  // Character data; one run of text may arrive in several calls.
  virtual void Characters(const std::u16string& text) = 0;
  virtual void EndDocument() = 0;
};

}  // namespace yulcore::xml
