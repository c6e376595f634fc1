#pragma once
// An XML reader that drives an AbstractParseHandler. Outside entities (external
// DTDs, SYSTEM and PUBLIC entities) are never fetched: a document that refers to
// one is refused, as is one whose entities expand beyond a fixed limit.

#include <cstddef>
#include <memory>
#include <string>

#include "yulcore/AbstractParseHandler.h"

namespace yulcore::xml {

class XmlParser {
 public:
  virtual ~XmlParser();
  // Reads the file at a UTF-8 path; false when it cannot be read or is not
  // well-formed XML (ErrorText says why).
  virtual bool ParseFile(const std::string& path) = 0;
  virtual bool ParseBuffer(const void* data, std::size_t size) = 0;
  virtual std::string ErrorText() const = 0;
};

// A parser for handler (which must outlive it); null if no parser can be made.
std::unique_ptr<XmlParser> GetParser(AbstractParseHandler* handler);

}  // namespace yulcore::xml
