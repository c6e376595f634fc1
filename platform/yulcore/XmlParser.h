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

// Makes the parsers of the process. The application framework installs the
// application's factory when it starts; until then the core library's own
// (MSXMLParserFactory, on Xerces-C) serves.
class XMLParserFactory {
 public:
  virtual ~XMLParserFactory();
  // A parser for `handler` (which must outlive it); null if none can be made.
  virtual std::unique_ptr<XmlParser> CreateParser(AbstractParseHandler* handler) = 0;
};

// The core library's factory: the SAX reader on Xerces-C.
class MSXMLParserFactory : public XMLParserFactory {
 public:
  std::unique_ptr<XmlParser> CreateParser(AbstractParseHandler* handler) override;
};

// Installs the process's factory; null restores the core library's own.
void SetParserFactory(std::shared_ptr<XMLParserFactory> factory);
std::shared_ptr<XMLParserFactory> GetParserFactory();

// A parser for handler (which must outlive it) from the installed factory;
// null if no parser can be made.
std::unique_ptr<XmlParser> GetParser(AbstractParseHandler* handler);

}  // namespace yulcore::xml
