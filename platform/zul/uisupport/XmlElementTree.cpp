/*
 * Turns parser callbacks into a tree of owned elements. The builder keeps a stack of the open
 * elements, and new children and text go to the one on top; Parse then hands the finished root to
 * the caller.
 */
#include "zul/uisupport/XmlElementTree.h"

#include <cstdint>

#include "yulcore/XmlParser.h"

namespace zul::uisupport {

namespace {

class TreeBuilder : public yulcore::xml::AbstractParseHandler {
 public:
  std::unique_ptr<XmlElement> root;
  void StartDocument() override {}
  void EndDocument() override {}
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap&) override {
    auto element = std::make_unique<XmlElement>();
    element->name = name;
    // Taken before the move below: the parent or root owns the element, and the stack only points
    // to it.
    XmlElement* raw = element.get();
    if (stack_.empty())
      root = std::move(element);
    else
      stack_.back()->children.push_back(std::move(element));
    stack_.push_back(raw);
  }
  void EndElement(const std::u16string&) override { stack_.pop_back(); }
  void Characters(const std::u16string& text) override {
    if (!stack_.empty()) stack_.back()->text += text;
  }

 private:
  std::vector<XmlElement*> stack_;
};

}  // namespace

std::unique_ptr<XmlElement> XmlElementTree::Parse(std::span<const std::uint8_t> bytes, std::string* error) {
  TreeBuilder builder;
  std::unique_ptr<yulcore::xml::XmlParser> parser = yulcore::xml::GetParser(&builder);
  if (!parser) {
    if (error) *error = "no XML parser";
    return nullptr;
  }
  // A failed parse may leave a partial tree in the builder, which is freed with it on return.
  if (!parser->ParseBuffer(bytes.data(), bytes.size()) || !builder.root) {
    if (error) *error = parser->ErrorText().empty() ? "no root element" : parser->ErrorText();
    return nullptr;
  }
  return std::move(builder.root);
}

}  // namespace zul::uisupport
