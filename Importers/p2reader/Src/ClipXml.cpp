/*
 * Reads a clip's XML file into a DOM tree, looks up and changes child elements by name, and writes
 * the tree back. Parsing runs from a size-limited read through a strict Xerces parser to an owned
 * document, and every failure along that path gives null. The lookups share one rule: the first
 * child element with the name counts, and its first child node holds its text. Writing serialises
 * to memory first, so the file on disk is only touched once the complete text exists.
 */
#include "ClipXml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include "P2Paths.h"
#include "yulcore/Utf16.h"

namespace p2reader {

using namespace xercesc;

namespace {

// Xerces must be initialised before a parser or DOM implementation is used. The once flag lets
// several threads arrive here together: one initialises while the others wait.
void StartXerces() {
  static std::once_flag once;
  std::call_once(once, [] { XMLPlatformUtils::Initialize(); });
}

// Fatal errors and errors end the parse.
class StrictErrors : public HandlerBase {
 public:
  // HandlerBase ignores plain errors by default, so without this override a faulty document could
  // still come back as a tree. The exception ends in the catch of ParseClipXmlBytes.
  void error(const SAXParseException& e) override { throw e; }
  void fatalError(const SAXParseException& e) override { throw e; }
};

// Opening at the end makes tellg give the size, so the limit is tested before memory is taken. An
// empty file succeeds with no bytes and is turned down later by the parser. A short read returns
// false.
bool ReadBounded(const std::u16string& path, std::string* bytes) {
  std::ifstream file(yulcore::ToUTF8(path), std::ios::binary | std::ios::ate);
  if (!file) return false;
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxClipXmlBytes) return false;
  bytes->resize(static_cast<std::size_t>(size));
  file.seekg(0);
  return static_cast<bool>(file.read(bytes->data(), size));
}

std::u16string NodeText(const DOMNode* node) {
  if (node == nullptr || node->getNodeValue() == nullptr) return {};
  return std::u16string(node->getNodeValue());
}

}  // namespace

void ClipDocumentRelease::operator()(DOMDocument* document) const {
  if (document != nullptr) document->release();
}

ClipDocument ParseClipXmlBytes(const std::string& bytes) {
  // Tested again because callers may pass bytes that never went through ReadBounded.
  if (bytes.size() > kMaxClipXmlBytes) return nullptr;
  // Clip documents carry no document type; one that does may bring
  // entities of its own or from outside, which are never expanded here.
  if (bytes.find("<!DOCTYPE") != std::string::npos) return nullptr;
  StartXerces();
  try {
    XercesDOMParser parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(false);
    parser.setDoSchema(false);
    parser.setValidationSchemaFullChecking(false);
    parser.setLoadExternalDTD(false);
    // Keeps the parser from opening a file or address that an entity names. Together with the
    // settings above, parsing depends on the given bytes alone.
    parser.setDisableDefaultEntityResolution(true);
    parser.setCreateEntityReferenceNodes(false);
    SecurityManager security;
    security.setEntityExpansionLimit(100);
    parser.setSecurityManager(&security);
    StrictErrors errors;
    parser.setErrorHandler(&errors);
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), "clip");
    parser.parse(source);
    // The doctype is asked for again on the finished tree because the byte search above only finds
    // the declaration in single-byte text; in UTF-16 its letters are two bytes apart.
    if (parser.getErrorCount() != 0 || parser.getDocument() == nullptr ||
        parser.getDocument()->getDocumentElement() == nullptr ||
        parser.getDocument()->getDoctype() != nullptr)
      return nullptr;
    // The parser owns its document and would free it on leaving this block. Adopting hands it to
    // the caller, whose pointer frees it with release(), as Xerces documents require.
    return ClipDocument(parser.adoptDocument());
  } catch (...) {
    return nullptr;
  }
}

ClipDocument ParseClipXml(const std::u16string& path) {
  std::string bytes;
  if (!ReadBounded(path, &bytes)) return nullptr;
  return ParseClipXmlBytes(bytes);
}

// Only direct children are looked at, not deeper descendants. Namespaces are off in the parser, so
// a name with a prefix has to be given with that prefix.
DOMElement* FindChildElement(const DOMNode* node, const char16_t* name) {
  if (node == nullptr) return nullptr;
  for (DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    if (child->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(child->getNodeName(), name))
      return static_cast<DOMElement*>(child);
  return nullptr;
}

std::u16string GetChildText(const DOMNode* node, const char16_t* name) {
  const DOMElement* element = FindChildElement(node, name);
  return element == nullptr ? std::u16string() : NodeText(element->getFirstChild());
}

namespace {
// Returns false, with `value` untouched, only when the element or its text is missing. Text
// without digits counts as present and stores 0. For example " 12abc" gives 12, and "-5" gives -5
// with `allowSign` but 0 without it, since the minus then ends the number before any digit.
template <class T>
bool ReadNumber(const DOMNode* node, const char16_t* name, T* value, bool allowSign) {
  const DOMElement* element = FindChildElement(node, name);
  if (element == nullptr || element->getFirstChild() == nullptr ||
      element->getFirstChild()->getNodeValue() == nullptr)
    return false;
  const std::u16string text = NodeText(element->getFirstChild());
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r'))
    ++i;
  bool negative = false;
  if (allowSign && i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::uint64_t v = 0;
  bool any = false;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - u'0');
    // Tests before multiplying, so the sum cannot wrap. Once v has reached UINT64_MAX, each
    // further digit takes this branch again and the value stays there while the remaining digits
    // are consumed.
    if (v > (UINT64_MAX - digit) / 10) {
      v = UINT64_MAX;
    } else {
      v = v * 10 + digit;
    }
    any = true;
    ++i;
  }
  if (!any) {
    *value = 0;
    return true;
  }
  // The magnitude is limited before the sign is applied, so the lowest result is -INT64_MAX and
  // the negation cannot overflow. The unsigned case stops at UINT32_MAX: "5000000000" gives
  // 4294967295.
  if constexpr (std::is_signed_v<T>) {
    const auto limit = static_cast<std::uint64_t>(INT64_MAX);
    const std::int64_t s = static_cast<std::int64_t>(std::min(v, limit));
    *value = negative ? -s : s;
  } else {
    *value = static_cast<T>(std::min<std::uint64_t>(v, UINT32_MAX));
  }
  return true;
}
}  // namespace

void GetChildUInt(const DOMNode* node, const char16_t* name, std::uint32_t* value) {
  ReadNumber(node, name, value, false);
}

void GetChildInt64(const DOMNode* node, const char16_t* name, std::int64_t* value) {
  ReadNumber(node, name, value, true);
}

// `node` must belong to a document, since new nodes are created by the document that will hold
// them; the document node itself has no owner and cannot be passed. The element goes after the
// existing children, and the tree owns the returned pointer.
DOMElement* AddChildElement(DOMNode* node, const char16_t* name, const char16_t* text) {
  DOMDocument* document = node->getOwnerDocument();
  DOMElement* element = document->createElement(name);
  if (text != nullptr) element->appendChild(document->createTextNode(text));
  node->appendChild(element);
  return element;
}

// Changes the same node that GetChildText reads, so a value set here is read back unchanged.
// Further children of the element stay. A missing element is added at the end of `node`, and an
// empty one gets its first text node.
void SetChildText(DOMNode* node, const char16_t* name, const std::u16string& text) {
  DOMElement* element = FindChildElement(node, name);
  if (element == nullptr) {
    AddChildElement(node, name, text.c_str());
  } else if (element->getFirstChild() != nullptr) {
    element->getFirstChild()->setNodeValue(text.c_str());
  } else {
    element->appendChild(element->getOwnerDocument()->createTextNode(text.c_str()));
  }
}

// Returns an empty string for every failure, which WriteClipXml takes as the sign to leave the
// file alone. The document is not changed.
std::string SerializeClipXml(const DOMDocument* document) {
  StartXerces();
  DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(u"LS");
  if (implementation == nullptr || document == nullptr) return {};
  DOMLSSerializer* serializer = static_cast<DOMImplementationLS*>(implementation)->createLSSerializer();
  DOMLSOutput* output = static_cast<DOMImplementationLS*>(implementation)->createLSOutput();
  std::string bytes;
  try {
    DOMConfiguration* config = serializer->getDomConfig();
    // The document keeps its own line breaks and indentation: only what was
    // changed shows in a comparison with the camera's file.
    if (config->canSetParameter(XMLUni::fgDOMWRTSplitCdataSections, true))
      config->setParameter(XMLUni::fgDOMWRTSplitCdataSections, true);
    if (config->canSetParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true))
      config->setParameter(XMLUni::fgDOMWRTDiscardDefaultContent, true);
    serializer->setNewLine(u"\n");
    MemBufFormatTarget target;
    output->setByteStream(&target);
    output->setEncoding(u"UTF-8");
    if (serializer->write(document, output))
      bytes.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
  } catch (...) {
    // A throw must not leave partial text behind, and it must not skip the two releases below, as
    // the output and serializer are not held by smart pointers.
    bytes.clear();
  }
  output->release();
  serializer->release();
  if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
  return bytes;
}

// Builds the text before any file is created, so a serialising failure leaves nothing to clean up.
bool WriteClipXml(const DOMDocument* document, const std::u16string& path) {
  const std::string bytes = SerializeClipXml(document);
  if (bytes.empty()) return false;
  if (path.empty()) return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  const std::string target = yulcore::ToUTF8(CleanPath(path));
  // The temporary file lies in the target's own folder because rename replaces a file in one step
  // only within one file system. mkstemp fills in the X's and creates the file, so two writers get
  // different names.
  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal can interrupt a write before anything is stored; that is no failure, so the same
    // range is tried again. A short write only moves `done` forward.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file readable by its owner alone, so the usual permissions are set here.
  // The sync has to come before the rename, or a crash could leave the new name on data that never
  // reached the disk.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // close stands first so that it runs even after an earlier failure; its own error counts too.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with its folder.
  const std::string folder = SplitPath(yulcore::ToUTF16(target)).folder.empty()
                                 ? std::string(".")
                                 : yulcore::ToUTF8(SplitPath(yulcore::ToUTF16(target)).folder);
  // The document is already replaced at this point, so a folder that cannot be opened or synced
  // does not turn the result into a failure.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace p2reader
