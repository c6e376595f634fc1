#include "xmp/CardXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>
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

// Builds the element tree straight from the scanner's events: no DOM is
// made and copied.
class StrictParser : public SAXParser, public HandlerBase {
 public:
  StrictParser() {
    security_.setEntityExpansionLimit(yulcore::xml::XercesRuntime::kEntityExpansionLimit);
    setErrorHandler(this);
    setEntityResolver(this);
    setDocumentHandler(this);
    // With a DTD handler the scanner reports the document type to the
    // parser (doctypeDecl below).
    setDTDHandler(this);
    setSecurityManager(&security_);
    setDoNamespaces(false);
    setDoSchema(false);
    setValidationScheme(SAXParser::Val_Never);
    setLoadExternalDTD(false);
    setDisableDefaultEntityResolution(true);
  }
  // Parses into `root`; throws on anything refused.
  void Read(const void* data, std::size_t size, CardXmlElement& root) {
    root_ = &root;
    open_.clear();
    done_ = false;
    MemBufInputSource source(static_cast<const XMLByte*>(data), size, "card-xml");
    parse(source);
    if (!done_) throw Refused{};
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

  void startElement(const XMLCh* const name, AttributeList& attributes) override {
    if (static_cast<int>(open_.size()) > kMaxCardXmlDepth) throw Refused{};
    CardXmlElement* element = root_;
    if (!open_.empty()) {
      open_.back()->children.emplace_back();
      element = &open_.back()->children.back();
    }
    element->name = Utf8(name);
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
      element->attributes[Utf8(attributes.getName(i))] = Utf8(attributes.getValue(i));
    open_.push_back(element);
  }
  void endElement(const XMLCh* const) override {
    open_.pop_back();
    if (open_.empty()) done_ = true;
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (!open_.empty()) open_.back()->text += yulcore::ToUTF8(std::u16string_view(chars, length));
  }

 private:
  SecurityManager security_;
  CardXmlElement* root_ = nullptr;
  // The elements open from the root down; a parent's children grow only
  // while it is the innermost one, so the pointers stay valid.
  std::vector<CardXmlElement*> open_;
  bool done_ = false;
};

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
  root = CardXmlElement{};
  // Opened without waiting (a FIFO named like a clip file never blocks the
  // walk), then looked at through the open file: only a regular file within
  // the limit is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  std::string data;
  bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::size_t>(st.st_size) <= kMaxCardXmlBytes;
  if (read) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank after the size was taken is read as far as it goes.
    data.resize(got);
  }
  ::close(fd);
  return read && ReadCardXmlBuffer(data.data(), data.size(), root);
}

bool ReadCardXmlBuffer(const void* data, std::size_t size, CardXmlElement& root) {
  root = CardXmlElement{};
  if (size > kMaxCardXmlBytes) return false;
  yulcore::xml::XercesRuntime::Ensure();
  try {
    // Making a parser costs more than parsing a card's clip file: each
    // thread keeps one, set up once, for all the files it reads.
    thread_local StrictParser parser;
    parser.Read(data, size, root);
    return true;
  } catch (const Refused&) {
  } catch (const OutOfMemoryException&) {
  } catch (const XMLException&) {
  } catch (const SAXException&) {
  }
  root = CardXmlElement{};
  return false;
}

}  // namespace xmp
