/*
 * Runs one handler over a file or buffer; the parser does not own the handler, which must outlive
 * every parse.
 */
#pragma once
// XmlParser on Xerces-C's SAX2 reader.

#include "yulcore/XmlParser.h"

namespace yulcore::xml {

class SaxXmlParser : public XmlParser {
 public:
  explicit SaxXmlParser(AbstractParseHandler* handler);
  bool ParseFile(const std::string& path) override;
  bool ParseBuffer(const void* data, std::size_t size) override;
  std::string ErrorText() const override { return error_; }

 private:
  AbstractParseHandler* handler_;
  std::string error_;
};

}  // namespace yulcore::xml
