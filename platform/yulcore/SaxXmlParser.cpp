/*
 * Parses XML from a file or memory and passes it to a handler as start, end and text calls.
 * ParseFile reads the file whole and hands it to ParseBuffer, which sets up a fresh Xerces reader
 * with a Bridge as its content, error, entity and lexical handler. Bridge aborts by throwing
 * ParseStop through the reader, and ParseBuffer turns that into a false result and an error text.
 * GetParser makes parsers through the installed factory or a default one.
 */
#include "yulcore/SaxXmlParser.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/LexicalHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "yulcore/Utf16.h"
#include "yulcore/XercesRuntime.h"

using namespace xercesc;

namespace yulcore::xml {

namespace {

// Not derived from std::exception, so it needs its own catch clause in ParseBuffer.
struct ParseStop {
  std::string text;
};

// Forwards the SAX2 events to the handler and turns problems into a stop.
class Bridge : public DefaultHandler {
 public:
  explicit Bridge(AbstractParseHandler* handler) : handler_(handler) {}

  void startDocument() override { handler_->StartDocument(); }
  void endDocument() override { handler_->EndDocument(); }
  void startElement(const XMLCh*, const XMLCh*, const XMLCh* qname, const Attributes& attrs) override {
    // Names are passed as written, prefix included, because namespace processing is off.
    AttributeMap map;
    for (XMLSize_t i = 0; i < attrs.getLength(); ++i) map[attrs.getQName(i)] = attrs.getValue(i);
    handler_->StartElement(qname, map);
  }
  void endElement(const XMLCh*, const XMLCh*, const XMLCh* qname) override { handler_->EndElement(qname); }
  void characters(const XMLCh* chars, const XMLSize_t length) override {
    // Text that comes out of entities is counted: a few references to one big
    // entity can otherwise grow a small file into gigabytes.
    if (entityDepth_ > 0) {
      // The sum runs over the whole document, not one entity, and starts at 0 with the new Bridge
      // of each parse. It is checked before forwarding, so the piece that passes the limit does
      // not reach the handler.
      expanded_ += length;
      if (expanded_ > XercesRuntime::kEntityTextLimit) throw ParseStop{"entity expansion too large"};
    }
    handler_->Characters(std::u16string(chars, length));
  }
  // A depth and not a flag, since entities nest: with "&b;" inside the text of "&a;" it goes 1, 2,
  // 1, 0, and the text of "&a;" after "&b;" still counts.
  void startEntity(const XMLCh*) override { ++entityDepth_; }
  void endEntity(const XMLCh*) override { --entityDepth_; }

  // Errors Xerces could recover from end the parse just as fatal ones do.
  void error(const SAXParseException& e) override { Stop(e); }
  void fatalError(const SAXParseException& e) override { Stop(e); }
  void warning(const SAXParseException&) override {}

  // A document that asks for an outside entity fails as a whole instead of going on with the
  // entity left out.
  InputSource* resolveEntity(const XMLCh*, const XMLCh* systemId) override {
    throw ParseStop{"outside entity refused: " + Narrow(systemId)};
  }

 private:
  [[noreturn]] static void Stop(const SAXParseException& e) {
    throw ParseStop{"line " + std::to_string(e.getLineNumber()) + ", column " +
                    std::to_string(e.getColumnNumber()) + ": " + Narrow(e.getMessage())};
  }
  AbstractParseHandler* handler_;
  int entityDepth_ = 0;
  size_t expanded_ = 0;
};

}  // namespace

XmlParser::~XmlParser() = default;

XMLParserFactory::~XMLParserFactory() = default;

std::unique_ptr<XmlParser> MSXMLParserFactory::CreateParser(AbstractParseHandler* handler) {
  if (!handler) return nullptr;
  return std::make_unique<SaxXmlParser>(handler);
}

namespace {
std::mutex factoryMutex;
// Callers hold factoryMutex while they use the returned reference.
std::shared_ptr<XMLParserFactory>& InstalledFactory() {
  static std::shared_ptr<XMLParserFactory> factory;
  return factory;
}
}  // namespace

void SetParserFactory(std::shared_ptr<XMLParserFactory> factory) {
  std::lock_guard<std::mutex> lock(factoryMutex);
  InstalledFactory() = std::move(factory);
}

std::shared_ptr<XMLParserFactory> GetParserFactory() {
  std::lock_guard<std::mutex> lock(factoryMutex);
  // This default is not installed, so each call makes a new one until SetParserFactory supplies a
  // factory.
  if (!InstalledFactory()) return std::make_shared<MSXMLParserFactory>();
  return InstalledFactory();
}

std::unique_ptr<XmlParser> GetParser(AbstractParseHandler* handler) {
  if (!handler) return nullptr;
  // The temporary shared pointer keeps the factory alive until CreateParser returns, even if
  // another thread installs a different one meanwhile.
  return GetParserFactory()->CreateParser(handler);
}

SaxXmlParser::SaxXmlParser(AbstractParseHandler* handler) : handler_(handler) {}

bool SaxXmlParser::ParseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = "cannot open " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error_ = "cannot read " + path;
    return false;
  }
  std::string data = text.str();
  return ParseBuffer(data.data(), data.size());
}

bool SaxXmlParser::ParseBuffer(const void* data, std::size_t size) {
  // Cleared so that a parser used again does not report the error of its previous run.
  error_.clear();
  XercesRuntime::Ensure();
  try {
    std::unique_ptr<SAX2XMLReader> reader(XMLReaderFactory::createXMLReader());
    Bridge bridge(handler_);
    SecurityManager security;
    security.setEntityExpansionLimit(XercesRuntime::kEntityExpansionLimit);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    // The reader keeps the pointer, so the security manager has to live until the parse is over.
    reader->setProperty(XMLUni::fgXercesSecurityManager, &security);
    reader->setContentHandler(&bridge);
    reader->setErrorHandler(&bridge);
    reader->setEntityResolver(&bridge);
    reader->setLexicalHandler(&bridge);
    // The source reads the caller's bytes in place; they must stay valid until parse returns.
    MemBufInputSource source(static_cast<const XMLByte*>(data), size, "xml-document");
    reader->parse(source);
    return true;
  } catch (const ParseStop& stop) {
    error_ = stop.text;
  } catch (const OutOfMemoryException&) {
    error_ = "out of memory";
  } catch (const XMLException& e) {
    error_ = Narrow(e.getMessage());
  } catch (const SAXException& e) {
    error_ = Narrow(e.getMessage());
  } catch (const std::exception& e) {
    // An exception from the handler's own callbacks ends here if it derives from std::exception.
    // The handler may already have received part of the document when false is returned.
    error_ = e.what();
  }
  return false;
}

}  // namespace yulcore::xml
