/*
 * Copies, searches and edits a single node of a metadata tree. Children and qualifiers sit in two
 * lists of owned nodes, and a lookup in either compares local name and namespace URI, never a
 * prefix. The language methods build on the qualifier lookup.
 */
#include "xmp/XMPNode.h"

namespace xmp {

// Recurses through both lists, so the copy shares no node with the original.
std::unique_ptr<XMPNode> XMPNode::Clone() const {
  auto copy = std::make_unique<XMPNode>(ns, local, value, options);
  copy->children.reserve(children.size());
  for (const auto& c : children) copy->children.push_back(c->Clone());
  for (const auto& q : qualifiers) copy->qualifiers.push_back(q->Clone());
  return copy;
}

XMPNode* XMPNode::FindChild(const std::string& childNs, const std::string& childLocal) const {
  for (const auto& c : children)
    if (c->local == childLocal && c->ns == childNs) return c.get();
  return nullptr;
}

XMPNode* XMPNode::FindQualifier(const std::string& qualNs, const std::string& qualLocal) const {
  for (const auto& q : qualifiers)
    if (q->local == qualLocal && q->ns == qualNs) return q.get();
  return nullptr;
}

std::string XMPNode::Lang() const {
  const XMPNode* q = FindQualifier(kXMP_NS_XML, "lang");
  return q ? q->value : std::string();
}

void XMPNode::SetLang(const std::string& lang) {
  if (XMPNode* q = FindQualifier(kXMP_NS_XML, "lang")) {
    q->value = lang;
    return;
  }
  // xml:lang always comes first among the qualifiers.
  qualifiers.insert(qualifiers.begin(),
                    std::make_unique<XMPNode>(kXMP_NS_XML, "lang", lang, kXMP_PropIsQualifier));
}

XMP_OptionBits XMPNode::VisibleOptions() const {
  // The summary bits are cleared first, so stale ones can't show: stored 0x50 with no qualifiers
  // comes out as 0.
  XMP_OptionBits o = options & ~(kXMP_PropHasQualifiers | kXMP_PropHasLang | kXMP_PropHasType);
  if (!qualifiers.empty()) o |= kXMP_PropHasQualifiers;
  if (FindQualifier(kXMP_NS_XML, "lang")) o |= kXMP_PropHasLang;
  if (FindQualifier(kXMP_NS_RDF, "type")) o |= kXMP_PropHasType;
  return o;
}

// Name and options stay, so an emptied array is still an array.
void XMPNode::Clear() {
  value.clear();
  children.clear();
  qualifiers.clear();
}

}  // namespace xmp
