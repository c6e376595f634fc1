/*
 * Flattens a metadata tree into a list of visits, which Next then reads out one by one. The
 * constructor runs Walk over one property or over the selected schemas, storing a node ahead of
 * its descendants together with its depth. Qualifiers are left out while the list is built,
 * whereas the children and leaf options are applied in Next. Skip relies on the stored order: a
 * subtree is the run of deeper entries right behind its node.
 */
#include "xmp/XMPIteratorCore.h"

#include "xmp/XMPPath.h"
#include "xmp/XMP_Error.h"

namespace xmp {

XMPIteratorCore::XMPIteratorCore(const XMPNode& root, const std::string& schemaNS,
                                 const std::string& propName, XMP_OptionBits options)
    : options_(options) {
  if ((options & kXMP_IterJustLeafName) && !(options & kXMP_IterJustLeafNodes))
    throw XMP_Error(kXMPErr_BadOptions, "JustLeafName needs JustLeafNodes");
  if (!propName.empty()) {
    if (schemaNS.empty()) throw XMP_Error(kXMPErr_BadSchema, "Property iteration needs the schema");
    // Start at one property: resolve it by walking its path.
    auto steps = XMPPath::Parse(schemaNS, propName);
    const XMPNode* n = &root;
    for (const auto& s : steps) {
      const XMPNode* next = nullptr;
      if (s.kind == XMPPathStep::kField)
        next = n->FindChild(s.ns, s.local);
      else if (s.kind == XMPPathStep::kQualifier)
        next = n->FindQualifier(s.ns, s.local);
      else if (s.kind == XMPPathStep::kIndex && n->IsArray() && s.index <= XMP_Index(n->children.size()))
        next = n->children[s.index - 1].get();
      else if (s.kind == XMPPathStep::kLast && n->IsArray() && !n->children.empty())
        next = n->children.back().get();
      // A step that finds no node is not an error: the list stays empty and the first Next returns
      // false.
      if (!next) return;  // nothing to visit
      n = next;
    }
    Walk(*n, schemaNS, propName, propName, 0, false);
    return;
  }
  // Schemas in the order their first property appears.
  std::vector<std::string> schemas;
  for (const auto& p : root.children) {
    bool seen = false;
    for (const auto& s : schemas) seen = seen || s == p->ns;
    if (!seen && (schemaNS.empty() || p->ns == schemaNS)) schemas.push_back(p->ns);
  }
  for (const auto& ns : schemas) {
    Add({ns, "", "", "", kXMP_SchemaNode, 0, false});
    // Gathers the schema's properties even when others stand between them: a:x, b:y, a:z is
    // visited as a, a:x, a:z, b, b:y.
    for (const auto& p : root.children)
      if (p->ns == ns) {
        std::string name = XMPPath::PrefixedName(p->ns, p->local);
        Walk(*p, ns, name, name, 1, false);
      }
  }
}

void XMPIteratorCore::Add(Visit v) { visits_.push_back(std::move(v)); }

void XMPIteratorCore::Walk(const XMPNode& n, const std::string& ns, const std::string& path,
                           const std::string& leafName, int depth, bool qualifier) {
  XMP_OptionBits o = n.VisibleOptions() | (qualifier ? XMP_OptionBits(kXMP_PropIsQualifier) : 0u);
  Add({ns, path, leafName, n.IsComposite() ? std::string() : n.value, o, depth, n.IsLeaf()});
  if (!(options_ & kXMP_IterOmitQualifiers))
    for (const auto& q : n.qualifiers) {
      std::string name = "?" + XMPPath::PrefixedName(q->ns, q->local);
      Walk(*q, ns, path + "/" + name, name, depth + 1, true);
    }
  for (size_t i = 0; i < n.children.size(); ++i) {
    const XMPNode& c = *n.children[i];
    // Items count from 1 and join the path without a slash, as in "p:list[2]", while a field gives
    // "p:s/p:f". The ns passed down stays the schema's, even where a field has its own.
    std::string name = n.IsArray() ? "[" + std::to_string(i + 1) + "]" : XMPPath::PrefixedName(c.ns, c.local);
    Walk(c, ns, n.IsArray() ? path + name : path + "/" + name, name, depth + 1, false);
  }
}

bool XMPIteratorCore::Next(std::string* schemaNS, std::string* propPath, std::string* propValue,
                           XMP_OptionBits* options) {
  // The first visit has depth 0, so JustChildren lets depths 0 and 1 through: schemas with their
  // top-level properties, or one property with its direct children and qualifiers.
  const int rootDepth = visits_.empty() ? 0 : visits_.front().depth;
  while (next_ < visits_.size()) {
    const Visit& v = visits_[next_];
    size_t at = next_++;
    if ((options_ & kXMP_IterJustChildren) && v.depth > rootDepth + 1) continue;
    if ((options_ & kXMP_IterJustLeafNodes) && !v.leaf) continue;
    last_ = at;
    if (schemaNS) *schemaNS = v.ns;
    if (propPath) *propPath = (options_ & kXMP_IterJustLeafName) ? v.leafName : v.path;
    if (propValue) *propValue = v.value;
    if (options) *options = v.options;
    return true;
  }
  return false;
}

// Moves on from the visit last returned. With depths 1, 2, 2, 1 and the first just returned,
// SkipSubtree stops at the fourth and SkipSiblings runs past it. Qualifiers and children share a
// depth, so skipping siblings at a qualifier also skips its owner's children.
void XMPIteratorCore::Skip(XMP_OptionBits options) {
  if (last_ == SIZE_MAX) throw XMP_Error(kXMPErr_BadIterPosition, "Skip before the first Next");
  const int depth = visits_[last_].depth;
  if (options == kXMP_IterSkipSubtree) {
    while (next_ < visits_.size() && visits_[next_].depth > depth) ++next_;
  } else if (options == kXMP_IterSkipSiblings) {
    while (next_ < visits_.size() && visits_[next_].depth >= depth) ++next_;
  } else {
    throw XMP_Error(kXMPErr_BadOptions, "Skip needs SkipSubtree or SkipSiblings");
  }
}

}  // namespace xmp
