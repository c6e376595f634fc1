/*
 * Reads an XMP packet into a tree of XMPNode. Parse has Xerces build a DOM with strict settings,
 * FindRdf locates the rdf:RDF element, and a Walker turns each rdf:Description below it into
 * properties of one shared root. PropertyElement does most of the work: it recognises the RDF form
 * of an element and recurses into structs and arrays. Problems leave as XMP_Error, whether found
 * by the callbacks, the walker or Xerces. Nodes join the root as they are read, so a failure
 * midway leaves the earlier ones there.
 */
#include "xmp/RDFParser.h"

#include <algorithm>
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

#include "xmp/XMPMetaCore.h"
#include "xmp/XMPNamespaces.h"
#include "xmp/XMP_Error.h"
#include "yulcore/Utf16.h"
#include "yulcore/XercesRuntime.h"

using namespace xercesc;

namespace xmp {

namespace {

std::string Utf8(const XMLCh* s) { return s ? yulcore::ToUTF8(s) : std::string(); }

// Xerces reports problems through this; every error ends the parse.
class ThrowingErrorHandler : public HandlerBase {
 public:
  // Recoverable errors are treated like fatal ones, so no tree is built from a packet Xerces
  // complained about.
  void error(const SAXParseException& e) override { Fail(e); }
  void fatalError(const SAXParseException& e) override { Fail(e); }
  void warning(const SAXParseException&) override {}

 private:
  [[noreturn]] static void Fail(const SAXParseException& e) {
    throw XMP_Error(kXMPErr_BadXML, "XML parsing failure at line " + std::to_string(e.getLineNumber()) +
                                        ": " + Utf8(e.getMessage()));
  }
};

// Outside entities are never fetched: a packet is self-contained.
class RefusingResolver : public EntityResolver {
 public:
  InputSource* resolveEntity(const XMLCh*, const XMLCh*) override {
    throw XMP_Error(kXMPErr_BadXML, "External entities are not allowed in XMP");
  }
};

// Names are matched by ns and local; the prefix serves as a hint when a namespace is registered
// and helps to spot xmlns declarations.
struct Name {
  std::string ns;
  std::string local;
  std::string prefix;
};

// An attribute without a prefix has a null namespace, which Utf8 turns into an empty ns.
Name NameOf(const DOMNode* n) {
  Name name;
  name.ns = Utf8(n->getNamespaceURI());
  name.local = Utf8(n->getLocalName());
  name.prefix = Utf8(n->getPrefix());
  return name;
}

bool IsRdf(const Name& n, const char* local) { return n.ns == kXMP_NS_RDF && n.local == local; }

// True for an empty string as well, so callers can use it to mean "no real text".
bool IsWhitespace(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

class Walker {
 public:
  // Keeps a reference, so root must outlive the walker.
  explicit Walker(XMPNode& root) : root_(root) {}

  // Handles one top-level rdf:Description. about must point to a string that is shared by all the
  // calls for a packet.
  void Description(const DOMElement* desc, std::string* about) {
    if (!IsRdf(NameOf(desc), "Description"))
      throw XMP_Error(kXMPErr_BadRDF, "Top level typed nodes are not supported; expected rdf:Description");
    // The u"" in front joins with the namespace macro to make one UTF-16 literal, so kXMP_NS_RDF
    // has to remain a string literal macro.
    if (const DOMAttr* a = desc->getAttributeNodeNS(reinterpret_cast<const XMLCh*>(u"" kXMP_NS_RDF),
                                                    reinterpret_cast<const XMLCh*>(u"about"))) {
      std::string value = Utf8(a->getValue());
      // An empty rdf:about agrees with anything, and the first non-empty value sticks: "", "a", ""
      // yields "a", while "a" followed by "b" throws.
      if (!about->empty() && !value.empty() && value != *about)
        throw XMP_Error(kXMPErr_BadXMP, "Mismatched top level rdf:about values");
      if (!value.empty()) *about = value;
    }
    PropertyAttributes(desc, root_, false);
    PropertyElements(desc, root_, 1);
  }

 private:
  // Attributes that are properties (not rdf:, xml: or xmlns declarations).
  static bool IsPropertyAttribute(const Name& n) {
    // An attribute with no namespace gets through here and counts as a property; Register then
    // refuses it.
    if (n.ns == kXMP_NS_RDF || n.ns == kXMP_NS_XML) return false;
    if (n.ns == "http://www.w3.org/2000/xmlns/" || n.prefix == "xmlns" || n.local == "xmlns") return false;
    return true;
  }

  void Register(const Name& n) {
    if (n.ns.empty()) throw XMP_Error(kXMPErr_BadRDF, "Property names must be in a namespace: " + n.local);
    // A namespace that is already known keeps its registered prefix, whatever prefix the packet
    // uses.
    if (XMPNamespaces::Instance().PrefixOf(n.ns, nullptr)) return;
    XMPNamespaces::Instance().Register(n.ns, n.prefix.empty() ? "ns" : n.prefix, nullptr);
  }

  static void AddChild(XMPNode& parent, std::unique_ptr<XMPNode> child) {
    // A name may occur once per struct, in whichever form it is written. Since the top-level
    // descriptions share the root, a property given as an attribute in one and as an element in
    // another is also a duplicate.
    if (!parent.IsArray() && parent.FindChild(child->ns, child->local))
      throw XMP_Error(kXMPErr_BadXMP, "Duplicate property or field node: " + child->local);
    parent.children.push_back(std::move(child));
  }

  // Turns the property attributes of e into fields of parent, or into its qualifiers. DOM promises
  // no order for attributes, so none should be expected of the resulting nodes.
  void PropertyAttributes(const DOMElement* e, XMPNode& parent, bool asQualifiers) {
    const DOMNamedNodeMap* attrs = e->getAttributes();
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
      const DOMNode* a = attrs->item(i);
      Name n = NameOf(a);
      if (!IsPropertyAttribute(n)) continue;
      Register(n);
      std::string value = Utf8(a->getNodeValue());
      XMPMetaCore::CheckValue(value);
      // Used for elements with rdf:resource, where the value is the URI and the other attributes
      // describe it.
      if (asQualifiers) {
        parent.qualifiers.push_back(std::make_unique<XMPNode>(n.ns, n.local, value, kXMP_PropIsQualifier));
      } else {
        if (!parent.IsArray()) parent.options |= kXMP_PropValueIsStruct;
        AddChild(parent, std::make_unique<XMPNode>(n.ns, n.local, value));
      }
    }
  }

  // Reads the children of a description as properties or fields. Comments and processing
  // instructions match neither branch and are skipped.
  void PropertyElements(const DOMElement* e, XMPNode& parent, int depth) {
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling()) {
      if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
        auto child = PropertyElement(static_cast<const DOMElement*>(c), false, depth + 1);
        AddChild(parent, std::move(child));
      } else if (c->getNodeType() == DOMNode::TEXT_NODE || c->getNodeType() == DOMNode::CDATA_SECTION_NODE) {
        if (!IsWhitespace(Utf8(c->getNodeValue())))
          throw XMP_Error(kXMPErr_BadRDF, "Text is not allowed between property elements");
      }
    }
  }

  // One property element (or rdf:li when isItem) and everything below it.
  std::unique_ptr<XMPNode> PropertyElement(const DOMElement* e, bool isItem, int depth) {
    // Bounds the recursion and so the stack. A struct written with a nested rdf:Description uses
    // two levels for each step down, one written with rdf:parseType uses one.
    if (depth > RDFParser::kMaxDepth) throw XMP_Error(kXMPErr_BadRDF, "Metadata nested too deeply");
    Name name = NameOf(e);
    auto node = std::make_unique<XMPNode>();
    if (isItem) {
      if (!IsRdf(name, "li")) throw XMP_Error(kXMPErr_BadRDF, "Arrays may only hold rdf:li items");
    } else {
      // rdf:value is let through because FoldValueForm needs to find it among the fields.
      if (name.ns == kXMP_NS_RDF && name.local != "value")
        throw XMP_Error(kXMPErr_BadRDF, "rdf:" + name.local + " is not allowed as a property");
      Register(name);
      // Array items skip this and stay unnamed.
      node->ns = name.ns;
      node->local = name.local;
    }

    std::string parseType, resource;
    bool hasResource = false, hasPropertyAttrs = false;
    const DOMNamedNodeMap* attrs = e->getAttributes();
    // This pass only notes which attributes are present, as the form of the element depends on
    // their combination. Property attributes are converted later, once it is clear whether they
    // are fields or qualifiers; xml:lang applies to every form and is stored at once.
    for (XMLSize_t i = 0; i < attrs->getLength(); ++i) {
      const DOMNode* a = attrs->item(i);
      Name n = NameOf(a);
      std::string value = Utf8(a->getNodeValue());
      if (n.ns == kXMP_NS_XML && n.local == "lang") {
        XMPMetaCore::CheckValue(value);
        node->SetLang(value);
      } else if (IsRdf(n, "parseType")) {
        parseType = value;
      } else if (IsRdf(n, "resource")) {
        resource = value;
        hasResource = true;
      } else if (IsRdf(n, "ID") || IsRdf(n, "nodeID") || IsRdf(n, "datatype")) {
        // Identifiers and datatypes carry nothing for XMP.
      } else if (n.ns == kXMP_NS_RDF) {
        throw XMP_Error(kXMPErr_BadRDF, "Unexpected attribute rdf:" + n.local);
      } else if (IsPropertyAttribute(n)) {
        hasPropertyAttrs = true;
      }
    }

    // Collect child elements and text.
    std::vector<const DOMElement*> elements;
    // Text can be split over several nodes, for instance around a CDATA section, so the pieces are
    // joined before they are judged.
    std::string text;
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling()) {
      auto type = c->getNodeType();
      if (type == DOMNode::ELEMENT_NODE)
        elements.push_back(static_cast<const DOMElement*>(c));
      else if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE)
        text += Utf8(c->getNodeValue());
    }
    if (!elements.empty() && !IsWhitespace(text))
      throw XMP_Error(kXMPErr_BadRDF, "Mixed text and elements in " + name.local);

    if (!parseType.empty()) {
      if (parseType != "Resource")
        throw XMP_Error(kXMPErr_BadRDF, "rdf:parseType=\"" + parseType + "\" is not supported");
      if (hasResource) throw XMP_Error(kXMPErr_BadRDF, "rdf:resource with rdf:parseType");
      // With parseType "Resource" the child elements are the fields themselves, with no
      // rdf:Description between. Folding comes last because it needs the complete set of fields.
      node->options |= kXMP_PropValueIsStruct;
      PropertyAttributes(e, *node, false);
      for (const DOMElement* c : elements) AddChild(*node, PropertyElement(c, false, depth + 1));
      FoldValueForm(*node);
      return node;
    }
    if (hasResource) {
      if (!elements.empty() || !IsWhitespace(text))
        throw XMP_Error(kXMPErr_BadRDF, "rdf:resource on a non-empty element");
      XMPMetaCore::CheckValue(resource);
      node->value = resource;
      node->options |= kXMP_PropValueIsURI;
      // xml:lang and the rdf: attributes are passed over here; the loop above has dealt with them.
      PropertyAttributes(e, *node, true);
      return node;
    }
    if (elements.empty()) {
      if (hasPropertyAttrs) {
        if (!IsWhitespace(text))
          throw XMP_Error(kXMPErr_BadRDF, "Property attributes on an element with text");
        // An empty element with property attributes is a short form of a struct. It needs no
        // folding, because rdf:value as an attribute was already refused above.
        node->options |= kXMP_PropValueIsStruct;
        PropertyAttributes(e, *node, false);
        return node;
      }
      // A simple value keeps its surrounding whitespace; an empty element gives an empty value.
      XMPMetaCore::CheckValue(text);
      node->value = text;
      return node;
    }
    // From here on the element wraps a single node element, either an array container or an
    // rdf:Description.
    if (elements.size() != 1)
      throw XMP_Error(kXMPErr_BadRDF, "A property element may hold only one node element");
    if (hasPropertyAttrs) throw XMP_Error(kXMPErr_BadRDF, "Property attributes on a non-empty element");
    const DOMElement* inner = elements.front();
    Name in = NameOf(inner);
    if (IsRdf(in, "Bag") || IsRdf(in, "Seq") || IsRdf(in, "Alt")) {
      // The flags build on each other: Bag is an array, Seq is also ordered, and Alt is ordered
      // and alternate.
      node->options |= kXMP_PropValueIsArray;
      if (in.local != "Bag") node->options |= kXMP_PropArrayIsOrdered;
      if (in.local == "Alt") node->options |= kXMP_PropArrayIsAlternate;
      // Items are pushed directly and not through AddChild, as they have no names to compare and
      // may repeat.
      for (const DOMNode* c = inner->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
          node->children.push_back(PropertyElement(static_cast<const DOMElement*>(c), true, depth + 1));
        else if ((c->getNodeType() == DOMNode::TEXT_NODE ||
                  c->getNodeType() == DOMNode::CDATA_SECTION_NODE) &&
                 !IsWhitespace(Utf8(c->getNodeValue())))
          throw XMP_Error(kXMPErr_BadRDF, "Text inside an array");
      }
      if (node->options & kXMP_PropArrayIsAlternate) {
        // It counts as alt-text when it has at least one item and each is a leaf with a language.
        // A single item without xml:lang leaves it a plain alternative array.
        bool allLang = !node->children.empty();
        for (const auto& item : node->children) allLang = allLang && item->IsLeaf() && !item->Lang().empty();
        if (allLang) {
          node->options |= kXMP_PropArrayIsAltText;
          // The default item comes first.
          auto it = std::find_if(node->children.begin(), node->children.end(),
                                 [](const auto& i) { return i->Lang() == "x-default"; });
          // The rotation moves that one item to the front and keeps the order of the rest: en, fr,
          // x-default becomes x-default, en, fr.
          if (it != node->children.end() && it != node->children.begin())
            std::rotate(node->children.begin(), it, it + 1);
        }
      }
      return node;
    }
    if (IsRdf(in, "Description")) {
      node->options |= kXMP_PropValueIsStruct;
      // Attributes of the inner rdf:Description and its child elements go into the same struct, so
      // a field given both ways is a duplicate.
      PropertyAttributes(inner, *node, false);
      PropertyElements(inner, *node, depth + 1);
      FoldValueForm(*node);
      return node;
    }
    throw XMP_Error(kXMPErr_BadRDF, "Typed node elements are not supported inside " + name.local);
  }

  // A struct with an rdf:value field is the general-qualifier form: the value is
  // the node's value and the other fields are its qualifiers.
  static void FoldValueForm(XMPNode& node) {
    // For example, a struct with rdf:value "5" and a field unit "cm" becomes the simple value "5"
    // with the qualifier unit. Without rdf:value the node remains a struct.
    XMPNode* value = node.FindChild(kXMP_NS_RDF, "value");
    if (!value) return;
    if (value->IsComposite()) throw XMP_Error(kXMPErr_BadRDF, "rdf:value must be simple");
    std::vector<std::unique_ptr<XMPNode>> fields;
    // Swapping moves the owning pointers and not the nodes, so `value` still points at its field
    // and can be compared below. It also empties the children, as the node is about to become
    // simple.
    fields.swap(node.children);
    node.options &= ~kXMP_PropValueIsStruct;
    for (auto& f : fields) {
      if (f.get() == value) {
        node.value = f->value;
        node.options |= f->options & kXMP_PropValueIsURI;
        // Qualifiers of rdf:value move up to the node, but one already there wins, such as an
        // xml:lang on the outer element.
        for (auto& q : f->qualifiers)
          if (!node.FindQualifier(q->ns, q->local)) node.qualifiers.push_back(std::move(q));
      } else {
        if (f->IsComposite()) throw XMP_Error(kXMPErr_BadRDF, "Qualifiers must be simple");
        f->options |= kXMP_PropIsQualifier;
        // A language given as a field goes through SetLang, like the attribute form, and its node
        // is dropped with `fields`.
        if (f->ns == kXMP_NS_XML && f->local == "lang")
          node.SetLang(f->value);
        else
          node.qualifiers.push_back(std::move(f));
      }
    }
  }

  XMPNode& root_;
};

// Searches depth first, starting with e itself, and returns the first rdf:RDF in document order;
// any later one is ignored. Past the depth limit it gives null instead of throwing, so an element
// buried deeper counts as absent.
const DOMElement* FindRdf(const DOMElement* e, int depth) {
  if (depth > RDFParser::kMaxDepth) return nullptr;
  if (IsRdf(NameOf(e), "RDF")) return e;
  for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling())
    if (c->getNodeType() == DOMNode::ELEMENT_NODE)
      if (const DOMElement* found = FindRdf(static_cast<const DOMElement*>(c), depth + 1)) return found;
  return nullptr;
}

// XMP never needs a document type declaration. Refusing it the moment the
// scanner meets it keeps entity tricks of any size (and in any encoding) out.
class NoDoctypeParser : public XercesDOMParser {
 public:
  void doctypeDecl(const DTDElementDecl&, const XMLCh* const, const XMLCh* const, const bool,
                   const bool) override {
    throw XMP_Error(kXMPErr_BadXMP, "Document type declarations are not allowed in XMP");
  }
};

}  // namespace

void RDFParser::Parse(const std::string& text, XMP_OptionBits options, XMPNode& root, std::string* about) {
  if (IsWhitespace(text)) return;  // an empty packet is empty metadata
  // Xerces has to be initialised before any of its objects is made, so this comes ahead of the
  // parser.
  yulcore::xml::XercesRuntime::Ensure();
  try {
    NoDoctypeParser parser;
    // The parser does not own its handlers, so they live here on the stack for the whole parse.
    ThrowingErrorHandler errors;
    RefusingResolver resolver;
    SecurityManager security;
    security.setEntityExpansionLimit(yulcore::xml::XercesRuntime::kEntityExpansionLimit);
    parser.setErrorHandler(&errors);
    parser.setEntityResolver(&resolver);
    parser.setSecurityManager(&security);
    // Without namespace processing the DOM nodes would have no namespace or local name, and NameOf
    // would return empty strings.
    parser.setDoNamespaces(true);
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setLoadExternalDTD(false);
    parser.setDisableDefaultEntityResolution(true);
    // Entity text lands in ordinary text nodes this way; the walker looks only at element, text
    // and CDATA nodes.
    parser.setCreateEntityReferenceNodes(false);
    parser.setCreateCommentNodes(false);
    // The source reads from the buffer of `text` without copying it. The last argument is just an
    // identifier for the input.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "xmp-packet");
    parser.parse(source);
    // The document belongs to the parser and goes away with it, so the walker copies what it needs
    // into UTF-8 strings.
    const DOMDocument* doc = parser.getDocument();
    if (!doc || !doc->getDocumentElement()) throw XMP_Error(kXMPErr_BadXML, "No root element");
    const DOMElement* top = doc->getDocumentElement();
    Name topName = NameOf(top);
    // Only the outermost element is tested. A bare rdf:RDF, or one inside some other element, is
    // accepted unless the options demand the wrapper.
    bool isMeta = topName.ns == kXMP_NS_Meta && (topName.local == "xmpmeta" || topName.local == "xapmeta");
    if ((options & kXMP_RequireXMPMeta) && !isMeta)
      throw XMP_Error(kXMPErr_BadXMP, "x:xmpmeta element required");
    const DOMElement* rdf = FindRdf(top, 0);
    if (!rdf) {
      if (isMeta) return;  // an x:xmpmeta without RDF holds no properties
      throw XMP_Error(kXMPErr_BadXMP, "No rdf:RDF element");
    }
    // One walker serves all descriptions, so properties spread over several of them end up side by
    // side under root.
    Walker walker(root);
    for (const DOMNode* c = rdf->getFirstChild(); c; c = c->getNextSibling()) {
      if (c->getNodeType() == DOMNode::ELEMENT_NODE)
        walker.Description(static_cast<const DOMElement*>(c), about);
      else if (c->getNodeType() == DOMNode::TEXT_NODE && !IsWhitespace(Utf8(c->getNodeValue())))
        throw XMP_Error(kXMPErr_BadRDF, "Text inside rdf:RDF");
    }
  } catch (const XMP_Error&) {
    // These already carry their own code and message and pass unchanged; the clauses below
    // translate the exceptions of Xerces, so that callers need to handle just one type.
    throw;
  } catch (const OutOfMemoryException&) {
    throw XMP_Error(kXMPErr_NoMemory, "Out of memory while parsing XMP");
  } catch (const XMLException& e) {
    throw XMP_Error(kXMPErr_BadXML, "XML parsing failure: " + Utf8(e.getMessage()));
  } catch (const DOMException& e) {
    throw XMP_Error(kXMPErr_BadXML, "XML parsing failure: " + Utf8(e.getMessage()));
  } catch (const SAXException& e) {
    throw XMP_Error(kXMPErr_BadXML, "XML parsing failure: " + Utf8(e.getMessage()));
  }
}

}  // namespace xmp
