#include "xmp/CardXml.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>

#include "yulcore/Utf16.h"
#include "yulcore/XercesRuntime.h"

using namespace xercesc;

namespace xmp {
namespace {

struct Refused {};

std::string Utf8(const XMLCh* s) { return s ? yulcore::ToUTF8(s) : std::string(); }

class StrictParser : public XercesDOMParser, public HandlerBase {
 public:
  StrictParser() {
    security_.setEntityExpansionLimit(yulcore::xml::XercesRuntime::kEntityExpansionLimit);
    setErrorHandler(this);
    setEntityResolver(this);
    setSecurityManager(&security_);
    setDoNamespaces(false);
    setDoSchema(false);
    setValidationScheme(XercesDOMParser::Val_Never);
    setLoadExternalDTD(false);
    setDisableDefaultEntityResolution(true);
    setCreateEntityReferenceNodes(false);
    setCreateCommentNodes(false);
  }
  // No card file needs a document type: refusing it when the scanner meets
  // it keeps every entity trick, inner or outer, out.
  void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                   const bool) override {
    throw Refused{};
  }
  InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override { throw Refused{}; }
  void error(const SAXParseException&) override { throw Refused{}; }
  void fatalError(const SAXParseException&) override { throw Refused{}; }
  void warning(const SAXParseException&) override {}

 private:
  SecurityManager security_;
};

void Copy(const DOMElement* from, CardXmlElement& to, int depth) {
  if (depth > kMaxCardXmlDepth) throw Refused{};
  to.name = Utf8(from->getTagName());
  const DOMNamedNodeMap* attributes = from->getAttributes();
  for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
    const DOMNode* a = attributes->item(i);
    to.attributes[Utf8(a->getNodeName())] = Utf8(a->getNodeValue());
  }
  for (const DOMNode* c = from->getFirstChild(); c; c = c->getNextSibling()) {
    if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
      to.children.emplace_back();
      Copy(static_cast<const DOMElement*>(c), to.children.back(), depth + 1);
    } else if (c->getNodeType() == DOMNode::TEXT_NODE || c->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
      to.text += Utf8(c->getNodeValue());
    }
  }
}

}  // namespace

const CardXmlElement* CardXmlElement::Child(const std::string& childName) const {
  for (const CardXmlElement& child : children)
    if (child.name == childName) return &child;
  return nullptr;
}

std::string CardXmlElement::Attribute(const std::string& attribute) const {
  const auto found = attributes.find(attribute);
  return found == attributes.end() ? std::string() : found->second;
}

bool ReadCardXmlFile(const std::string& path, CardXmlElement& root) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxCardXmlBytes)
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // A file that grew after the size was taken is read no further than that.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return ReadCardXmlBuffer(data.data(), data.size(), root);
}

bool ReadCardXmlBuffer(const void* data, std::size_t size, CardXmlElement& root) {
  root = CardXmlElement{};
  if (size > kMaxCardXmlBytes) return false;
  yulcore::xml::XercesRuntime::Ensure();
  try {
    StrictParser parser;
    MemBufInputSource source(static_cast<const XMLByte*>(data), size, "card-xml");
    parser.parse(source);
    const DOMDocument* doc = parser.getDocument();
    if (!doc || !doc->getDocumentElement()) return false;
    Copy(doc->getDocumentElement(), root, 0);
    return true;
  } catch (const Refused&) {
  } catch (const OutOfMemoryException&) {
  } catch (const XMLException&) {
  } catch (const DOMException&) {
  } catch (const SAXException&) {
  }
  root = CardXmlElement{};
  return false;
}

}  // namespace xmp
