#pragma once
// A small XML tree for the debugger's request and reply elements. Texts are
// UTF-16. Parsing refuses a document type declaration outright, so no
// entity of a document is ever defined, expanded or fetched; the five
// predefined entities and character references are all that is read.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Jaxtel/ZqCore.h"

namespace ZqCore {

class XML : public HeapObject {
 public:
  static constexpr int kElement = 1;
  static constexpr int kText = 3;
  // The largest text parse reads; a longer one is refused unread.
  static constexpr std::size_t kMaxParseBytes = 16u << 20;
  // Error numbers of a text that does not parse.
  static constexpr int kErrorParse = 47;
  static constexpr int kErrorDoctype = 48;

  explicit XML(std::u16string name);
  // A node of `kind`: kText makes a text node holding `text`.
  XML(int kind, std::u16string text);
  XML(const XML& other);
  XML& operator=(const XML&) = delete;

  // One element from UTF-8 text; null with the reason in `error`.
  static std::unique_ptr<XML> parse(std::string_view utf8, Error& error);

  int kind() const { return kind_; }
  const std::u16string& getName() const { return name_; }
  void setName(std::u16string name) { name_ = std::move(name); }

  // Attributes keep the order they were first set in.
  std::u16string getAttribute(std::u16string_view name) const;
  bool hasAttribute(std::u16string_view name) const;
  void setAttribute(std::u16string_view name, std::u16string value);
  // "true" (any case) or a non-zero number.
  bool getBoolAttribute(std::u16string_view name) const;
  long getIntAttribute(std::u16string_view name) const;
  const std::vector<std::pair<std::u16string, std::u16string>>& attributes() const { return attributes_; }

  std::size_t childCount() const { return children_.size(); }
  XML* child(std::size_t i) const { return children_[i].get(); }
  // The first child element of this name, or null.
  XML* find(std::u16string_view name) const;
  // Follows a "/"-separated path of element names; `index` picks among
  // equal names at the last step.
  XML* get_r(std::u16string_view path, std::size_t index) const;
  XML* add(std::unique_ptr<XML> child);
  XML* addElement(std::u16string name);
  void addText(std::u16string text);

  // The text of the node and all below it; for a text node its text.
  std::u16string toString(int flags) const;
  // The node as XML text; `indent` -1 writes it on one line.
  std::u16string toXMLString(int indent) const;
  std::string toUTF8() const;

 private:
  void write(std::u16string& out) const;
  int kind_ = kElement;
  std::u16string name_;
  std::u16string text_;
  std::vector<std::pair<std::u16string, std::u16string>> attributes_;
  std::vector<std::unique_ptr<XML>> children_;
};

}  // namespace ZqCore
