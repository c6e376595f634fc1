/*
 * Folds one metadata tree into another by looking up each source node by namespace and local name
 * under the matching destination parent. The walk starts at the top-level properties and recurses
 * through structs, while array items are matched by language or by whole content. What gets added
 * is a clone, so the source is only read and keeps its nodes.
 */
#include "xmp/XMPMerge.h"

#include <algorithm>
#include <functional>

namespace xmp {

namespace {

bool IsEmptyValue(const XMPNode& n) { return n.IsLeaf() ? n.value.empty() : n.children.empty(); }

// Children and qualifiers are compared in order, so two structs with the same fields in a
// different order count as different. Only the shape bits and the URI bit of the options take
// part.
bool SameTree(const XMPNode& a, const XMPNode& b) {
  if (a.ns != b.ns || a.local != b.local || a.value != b.value ||
      (a.options & (kXMP_PropCompositeMask | kXMP_PropArrayFormMask | kXMP_PropValueIsURI)) !=
          (b.options & (kXMP_PropCompositeMask | kXMP_PropArrayFormMask | kXMP_PropValueIsURI)) ||
      a.children.size() != b.children.size() || a.qualifiers.size() != b.qualifiers.size())
    return false;
  for (size_t i = 0; i < a.children.size(); ++i)
    if (!SameTree(*a.children[i], *b.children[i])) return false;
  for (size_t i = 0; i < a.qualifiers.size(); ++i)
    if (!SameTree(*a.qualifiers[i], *b.qualifiers[i])) return false;
  return true;
}

void MergeNode(const XMPNode& src, XMPNode& destParent, XMP_OptionBits options) {
  bool replace = options & kXMPUtil_ReplaceOldValues;
  bool deleteEmpty = options & kXMPUtil_DeleteEmptyValues;
  XMPNode* dest = destParent.FindChild(src.ns, src.local);
  auto removeDest = [&] {
    auto& list = destParent.children;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& n) { return n.get() == dest; }),
               list.end());
  };
  // Tested before the lookup result is used, so with the delete option an empty source value is
  // not added even where the destination has no such property.
  if (deleteEmpty && IsEmptyValue(src)) {
    if (dest) removeDest();
    return;
  }
  if (!dest) {
    destParent.children.push_back(src.Clone());
    return;
  }
  // Structs are left out so that replacing works field by field: source {a:1} onto {a:2, b:3}
  // gives {a:1, b:3}, not the loss of b.
  if (replace && !src.IsStruct()) {
    *dest = std::move(*src.Clone());
    return;
  }
  XMP_OptionBits formMask = kXMP_PropCompositeMask | kXMP_PropArrayIsAlternate | kXMP_PropArrayIsOrdered;
  if ((src.options & formMask) != (dest->options & formMask)) {
    if (replace) *dest = std::move(*src.Clone());
    return;  // different shapes: the existing one stays
  }
  if (src.IsStruct()) {
    for (const auto& field : src.children) MergeNode(*field, *dest, options);
    return;
  }
  if (src.IsArray()) {
    if (src.options & kXMP_PropArrayIsAltText) {
      for (const auto& item : src.children) {
        // A language already present keeps its text. A missing x-default goes to the front, the
        // other languages to the end.
        auto same = std::find_if(dest->children.begin(), dest->children.end(),
                                 [&](const auto& d) { return d->Lang() == item->Lang(); });
        if (same != dest->children.end()) continue;
        if (item->Lang() == "x-default")
          dest->children.insert(dest->children.begin(), item->Clone());
        else
          dest->children.push_back(item->Clone());
      }
      return;
    }
    for (const auto& item : src.children) {
      // The test also sees items appended earlier in this loop, so source [a, a] merged into [b]
      // gives [b, a].
      bool present = std::any_of(dest->children.begin(), dest->children.end(),
                                 [&](const auto& d) { return SameTree(*d, *item); });
      if (!present) dest->children.push_back(item->Clone());
    }
  }
  // A simple value already present stays unless replacing.
}

}  // namespace

void XMPMerge::AppendProperties(const XMPNode& sourceRoot, XMPNode& destRoot, XMP_OptionBits options) {
  for (const auto& prop : sourceRoot.children) MergeNode(*prop, destRoot, options);
}

}  // namespace xmp
