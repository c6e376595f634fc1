/*
 * Turns UTF-8 text into a tree of nodes and writes such a tree back as text. The parse checks size
 * and document type first, then lets the reader send its events to a builder, which hangs each new
 * node under the innermost open element and at the end gives up the root. Every node owns its
 * children, so the plain pointers that lookups and additions return are good only while the parent
 * keeps that child.
 */
#include "Jaxtel/ZqXml.h"

#include <cstdlib>
#include <vector>

#include "yulcore/AbstractParseHandler.h"
#include "yulcore/SaxXmlParser.h"
#include "yulcore/Utf16.h"
#include "yulcore/XmlEscape.h"

namespace ZqCore {

namespace {

// Builds the tree from the reader's events; text runs join into one node.
class TreeBuilder : public yulcore::xml::AbstractParseHandler {
 public:
  void StartDocument() override {}
  void EndDocument() override {}
  // The first element becomes the root, a later one a child of the innermost open element. The
  // stack's plain pointers stay good while child lists grow, because a growing vector moves the
  // owning pointers and not the nodes.
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attributes) override {
    auto element = std::make_unique<XML>(name);
    for (const auto& [key, value] : attributes) element->setAttribute(key, value);
    if (open_.empty()) {
      root_ = std::move(element);
      open_.push_back(root_.get());
    } else {
      open_.push_back(open_.back()->add(std::move(element)));
    }
  }
  void EndElement(const std::u16string&) override {
    if (!open_.empty()) open_.pop_back();
  }
  // Text outside the root element, such as a line break after it, is dropped.
  void Characters(const std::u16string& text) override {
    if (!open_.empty()) open_.back()->addText(text);
  }
  std::unique_ptr<XML> take() { return std::move(root_); }

 private:
  std::unique_ptr<XML> root_;
  std::vector<XML*> open_;
};

// In an attribute a line break is written as a character reference, since an XML reader turns a
// literal one into a space.
void Escape(std::u16string& out, const std::u16string& text, bool attribute) {
  yulcore::xml::AppendEscaped(out, text, {.quote = attribute, .references = attribute ? "\n" : ""});
}

}  // namespace

XML::XML(std::u16string name) : name_(std::move(name)) {}

XML::XML(int kind, std::u16string text) : kind_(kind) {
  if (kind == kText) {
    text_ = std::move(text);
  } else {
    name_ = std::move(text);
  }
}

XML::XML(const XML& other)
    : kind_(other.kind_), name_(other.name_), text_(other.text_), attributes_(other.attributes_) {
  // Copies the whole subtree, so the two trees share no node.
  for (const auto& c : other.children_) children_.push_back(std::make_unique<XML>(*c));
}

std::unique_ptr<XML> XML::parse(std::string_view utf8, Error& error) {
  if (utf8.size() > kMaxParseBytes) {
    error.set(kErrorParse, u"XML error: text too long");
    return nullptr;
  }
  // Without a document type nothing can declare an entity: no expansion,
  // nothing outside is ever read.
  if (utf8.find("<!DOCTYPE") != std::string_view::npos || utf8.find("<!ENTITY") != std::string_view::npos) {
    // The search covers the raw text, so these words inside a comment or a CDATA section refuse it
    // too.
    error.set(kErrorDoctype, u"XML error: document type declarations are not accepted");
    return nullptr;
  }
  TreeBuilder builder;
  yulcore::xml::SaxXmlParser parser(&builder);
  if (!parser.ParseBuffer(utf8.data(), utf8.size())) {
    error.set(kErrorParse, u"XML error: " + yulcore::ToUTF16(parser.ErrorText()));
    return nullptr;
  }
  std::unique_ptr<XML> root = builder.take();
  if (!root) error.set(kErrorParse, u"XML error: no element");
  return root;
}

// A missing attribute and an empty one both give an empty string; hasAttribute tells them apart.
std::u16string XML::getAttribute(std::u16string_view name) const {
  for (const auto& [key, value] : attributes_)
    if (key == name) return value;
  return {};
}

bool XML::hasAttribute(std::u16string_view name) const {
  for (const auto& a : attributes_)
    if (a.first == name) return true;
  return false;
}

void XML::setAttribute(std::u16string_view name, std::u16string value) {
  for (auto& a : attributes_) {
    if (a.first == name) {
      a.second = std::move(value);
      return;
    }
  }
  attributes_.emplace_back(std::u16string(name), std::move(value));
}

bool XML::getBoolAttribute(std::u16string_view name) const {
  std::string value = yulcore::ToUTF8(getAttribute(name));
  for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (value == "true") return true;
  // Leading digits decide: "2x" counts as true, while "yes", "0" and a missing attribute give 0
  // and so false.
  return std::strtol(value.c_str(), nullptr, 10) != 0;
}

long XML::getIntAttribute(std::u16string_view name) const {
  return std::strtol(yulcore::ToUTF8(getAttribute(name)).c_str(), nullptr, 10);
}

XML* XML::find(std::u16string_view name) const {
  for (const auto& c : children_)
    if (c->kind_ == kElement && c->name_ == name) return c.get();
  return nullptr;
}

// Before the last step only the first element of each name is followed, without going back to a
// later one: "a/b" with index 1 is the second b in the first a.
XML* XML::get_r(std::u16string_view path, std::size_t index) const {
  const XML* at = this;
  while (at != nullptr) {
    const std::size_t slash = path.find(u'/');
    const std::u16string_view step = path.substr(0, slash);
    if (slash == std::u16string_view::npos) {
      std::size_t seen = 0;
      for (const auto& c : at->children_) {
        // The count goes up only on a matching element, because the tests before it cut the
        // expression short.
        if (c->kind_ == kElement && c->name_ == step && seen++ == index) return c.get();
      }
      return nullptr;
    }
    at = at->find(step);
    path = path.substr(slash + 1);
  }
  return nullptr;
}

XML* XML::add(std::unique_ptr<XML> child) {
  children_.push_back(std::move(child));
  return children_.back().get();
}

XML* XML::addElement(std::u16string name) { return add(std::make_unique<XML>(std::move(name))); }

// Text that follows a text node is joined to it, so a run the reader delivers in pieces stays one
// child.
void XML::addText(std::u16string text) {
  if (!children_.empty() && children_.back()->kind_ == kText) {
    children_.back()->text_ += text;
    return;
  }
  add(std::make_unique<XML>(kText, std::move(text)));
}

// Markup is left out and document order kept: <a>x<b>y</b>z</a> gives "xyz".
std::u16string XML::toString(int flags) const {
  (void)flags;
  if (kind_ == kText) return text_;
  std::u16string out;
  for (const auto& c : children_) out += c->toString(0);
  return out;
}

void XML::write(std::u16string& out) const {
  if (kind_ == kText) {
    Escape(out, text_, false);
    return;
  }
  out += u'<';
  out += name_;
  for (const auto& [key, value] : attributes_) {
    out += u' ';
    out += key;
    out += u"=\"";
    Escape(out, value, true);
    out += u'"';
  }
  // An element without children is written in the short form, so <a></a> comes back as <a/>.
  if (children_.empty()) {
    out += u"/>";
    return;
  }
  out += u'>';
  for (const auto& c : children_) c->write(out);
  out += u"</";
  out += name_;
  out += u'>';
}

std::u16string XML::toXMLString(int indent) const {
  (void)indent;
  std::u16string out;
  write(out);
  return out;
}

std::string XML::toUTF8() const { return yulcore::ToUTF8(toXMLString(-1)); }

}  // namespace ZqCore
