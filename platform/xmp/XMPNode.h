#pragma once
// One node of a metadata tree: a property, a struct field, an array item or a
// qualifier. Names are kept as namespace URI plus local name, so a later change of
// a prefix registration never renames stored properties.

#include <memory>
#include <string>
#include <vector>

#include "xmp/XMP_Const.h"

namespace xmp {

class XMPNode {
 public:
  XMPNode() = default;
  XMPNode(std::string ns, std::string local, std::string value = {}, XMP_OptionBits options = 0)
      : ns(std::move(ns)), local(std::move(local)), value(std::move(value)), options(options) {}

  std::unique_ptr<XMPNode> Clone() const;

  bool IsStruct() const { return (options & kXMP_PropValueIsStruct) != 0; }
  bool IsArray() const { return (options & kXMP_PropValueIsArray) != 0; }
  bool IsComposite() const { return (options & kXMP_PropCompositeMask) != 0; }
  bool IsLeaf() const { return !IsComposite(); }

  // Child field with this name, or null (structs and the root).
  XMPNode* FindChild(const std::string& childNs, const std::string& childLocal) const;
  XMPNode* FindQualifier(const std::string& qualNs, const std::string& qualLocal) const;
  // The xml:lang qualifier's value, or empty.
  std::string Lang() const;
  void SetLang(const std::string& lang);

  // Options as callers see them: qualifier summary bits follow the qualifier list.
  XMP_OptionBits VisibleOptions() const;
  void Clear();

  std::string ns;
  std::string local;
  std::string value;
  XMP_OptionBits options = 0;
  std::vector<std::unique_ptr<XMPNode>> children;
  std::vector<std::unique_ptr<XMPNode>> qualifiers;
};

}  // namespace xmp
