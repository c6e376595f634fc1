/*
 * Turns a metadata tree into packet text. Serialize checks the options, then builds the body in
 * one string through Writer, which appends whole indented lines to it. CollectNamespaces walks the
 * tree before the rdf:Description tag is written, because that tag declares the prefixes in use.
 * Properties then go out as attributes of the tag or as elements through the recursive
 * Writer::Node. Padding comes last, since the exact-length mode needs the final sizes of body and
 * trailer, and *out is set only after the last check, so an XMP_Error leaves it as it was.
 */
#include "xmp/RDFSerializer.h"

#include <set>

#include "xmp/XMPNamespaces.h"
#include "xmp/XMPPath.h"
#include "xmp/XMP_Error.h"
#include "yulcore/XmlEscape.h"

namespace xmp {

namespace {

// The begin attribute holds the UTF-8 byte order mark. The escaped quote right after \xBF also
// ends that hex escape; a hex digit in its place would be read as part of it.
const char kPacketHeader[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";

// Attribute values keep their tabs and line ends as character references,
// since a reader normalises white space in attributes; in text only the
// carriage return needs one.
std::string Escape(const std::string& s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  yulcore::xml::AppendEscaped(out, s,
                              {.quote = attribute, .references = attribute ? "\t\n\r" : "\r", .hex = true});
  return out;
}

// Keeps a reference to the output string, so that string must outlive the writer. Serialize also
// appends the packet header to it directly, so the order of calls is the order of the text.
class Writer {
 public:
  Writer(std::string& out, const std::string& newline, const std::string& indent, XMP_Index baseIndent,
         bool compact)
      : out_(out), nl_(newline), indent_(indent), base_(baseIndent), compact_(compact) {}

  // The level counts from baseIndent: with a base of 1 and level 2 the text follows three indents.
  // The text is added as it stands, so callers escape values first.
  void Line(int level, const std::string& text) {
    for (int i = 0; i < base_ + level; ++i) out_ += indent_;
    out_ += text;
    out_ += nl_;
  }

  static std::string Name(const XMPNode& n) { return XMPPath::PrefixedName(n.ns, n.local); }

  // Attributes for the qualifiers that can be written as such (only xml:lang).
  static std::string LangAttr(const XMPNode& n) {
    std::string lang = n.Lang();
    return lang.empty() ? std::string() : " xml:lang=\"" + Escape(lang, true) + "\"";
  }

  // Decides the form of the element in Node: xml:lang fits in the start tag, while a single
  // qualifier of another kind forces the longer rdf:value form.
  static bool HasGeneralQualifiers(const XMPNode& n) {
    for (const auto& q : n.qualifiers)
      if (!(q->ns == kXMP_NS_XML && q->local == "lang")) return true;
    return false;
  }

  // Writes a node with its subtree. The element name is passed in because the same node may appear
  // under its own name, as rdf:li or as rdf:value. Qualifiers are tested first, whatever the kind
  // of value; the value then comes back through here without them.
  void Node(const XMPNode& n, const std::string& elem, int level) {
    std::string open = "<" + elem + LangAttr(n);
    if (HasGeneralQualifiers(n)) {
      // General qualifiers: the value goes into rdf:value beside them.
      Line(level, open + " rdf:parseType=\"Resource\">");
      XMPNode bare(kXMP_NS_RDF, "value", n.value, n.options);
      for (const auto& c : n.children) bare.children.push_back(c->Clone());
      Node(bare, "rdf:value", level + 1);
      for (const auto& q : n.qualifiers)
        if (!(q->ns == kXMP_NS_XML && q->local == "lang")) Node(*q, Name(*q), level + 1);
      Line(level, "</" + elem + ">");
      return;
    }
    if (n.IsStruct()) {
      if (n.children.empty()) {
        // The parseType is kept on an empty struct, since a bare empty element would read as an
        // empty text value.
        Line(level, open + " rdf:parseType=\"Resource\"/>");
        return;
      }
      Line(level, open + " rdf:parseType=\"Resource\">");
      for (const auto& c : n.children) Node(*c, Name(*c), level + 1);
      Line(level, "</" + elem + ">");
      return;
    }
    if (n.IsArray()) {
      // Alternate is tested before ordered, so an array with both bits set becomes rdf:Alt; with
      // neither bit it is an rdf:Bag.
      const char* kind = (n.options & kXMP_PropArrayIsAlternate) ? "rdf:Alt"
                         : (n.options & kXMP_PropArrayIsOrdered) ? "rdf:Seq"
                                                                 : "rdf:Bag";
      Line(level, open + ">");
      if (n.children.empty()) {
        Line(level + 1, std::string("<") + kind + "/>");
      } else {
        Line(level + 1, std::string("<") + kind + ">");
        for (const auto& c : n.children) Node(*c, "rdf:li", level + 2);
        Line(level + 1, std::string("</") + kind + ">");
      }
      Line(level, "</" + elem + ">");
      return;
    }
    if (n.options & kXMP_PropValueIsURI) {
      Line(level, open + " rdf:resource=\"" + Escape(n.value, true) + "\"/>");
      return;
    }
    // Tags and value share one line, because a line end or indent between them would become part
    // of the value.
    Line(level, open + ">" + Escape(n.value, false) + "</" + elem + ">");
  }

  bool compact() const { return compact_; }

 private:
  std::string& out_;
  std::string nl_;
  std::string indent_;
  XMP_Index base_;
  bool compact_;
};

// Visits node, qualifiers, then children; the set drops repeats and the vector keeps the order of
// first use, so the same tree gives the same declarations. The rdf prefix is declared on rdf:RDF
// and xml is built into XML, so both are left out, as are nodes with no namespace.
void CollectNamespaces(const XMPNode& n, std::set<std::string>& seen, std::vector<std::string>& order) {
  auto add = [&](const std::string& ns) {
    if (!ns.empty() && ns != kXMP_NS_XML && ns != kXMP_NS_RDF && seen.insert(ns).second) order.push_back(ns);
  };
  add(n.ns);
  for (const auto& q : n.qualifiers) CollectNamespaces(*q, seen, order);
  for (const auto& c : n.children) CollectNamespaces(*c, seen, order);
}

}  // namespace

void RDFSerializer::Serialize(const XMPNode& root, const std::string& about, XMP_OptionBits options,
                              XMP_StringLen padding, const std::string& newline, const std::string& indent,
                              XMP_Index baseIndent, std::string* out) {
  const XMP_OptionBits known = kXMP_OmitPacketWrapper | kXMP_ReadOnlyPacket | kXMP_UseCompactFormat |
                               kXMP_IncludeThumbnailPad | kXMP_ExactPacketLength | kXMP_OmitAllFormatting |
                               kXMP_OmitXMPMetaElement;
  if (options & ~known) throw XMP_Error(kXMPErr_BadOptions, "Unknown serialisation options");
  bool wrapper = !(options & kXMP_OmitPacketWrapper);
  if (!wrapper && (options & (kXMP_ReadOnlyPacket | kXMP_IncludeThumbnailPad | kXMP_ExactPacketLength)))
    throw XMP_Error(kXMPErr_BadOptions, "Packet options need the packet wrapper");
  std::string nl = newline.empty() ? "\n" : newline;
  std::string ind = indent.empty() ? "   " : indent;
  if (options & kXMP_OmitAllFormatting) {
    nl = "";
    ind = "";
  }

  std::string body;
  Writer w(body, nl, ind, baseIndent < 0 ? 0 : baseIndent, (options & kXMP_UseCompactFormat) != 0);
  bool meta = !(options & kXMP_OmitXMPMetaElement);
  int level = 0;
  if (wrapper) body += kPacketHeader + nl;
  if (meta) {
    w.Line(level, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Kelvra XMP\">");
    ++level;
  }
  // The namespace is joined to its neighbours by literal concatenation, so kXMP_NS_RDF has to
  // remain a macro for a string literal.
  w.Line(level, "<rdf:RDF xmlns:rdf=\"" kXMP_NS_RDF "\">");

  std::set<std::string> seen;
  std::vector<std::string> order;
  CollectNamespaces(root, seen, order);
  std::string open = "<rdf:Description rdf:about=\"" + Escape(about, true) + "\"";
  for (const auto& ns : order) {
    std::string prefix;
    if (!XMPNamespaces::Instance().PrefixOf(ns, &prefix))
      throw XMP_Error(kXMPErr_BadSerialize, "Unregistered namespace: " + ns);
    open += " xmlns:" + prefix + "=\"" + Escape(ns, true) + "\"";
  }
  // Compact form: simple unqualified properties become attributes.
  std::vector<const XMPNode*> elements;
  // Attributes are added while the start tag is still open, so this loop must finish before the
  // tag is closed. What does not qualify is kept as pointers into root, in tree order.
  for (const auto& p : root.children) {
    if (w.compact() && p->IsLeaf() && p->qualifiers.empty() && !(p->options & kXMP_PropValueIsURI))
      open += " " + Writer::Name(*p) + "=\"" + Escape(p->value, true) + "\"";
    else
      elements.push_back(p.get());
  }
  if (elements.empty()) {
    w.Line(level + 1, open + "/>");
  } else {
    w.Line(level + 1, open + ">");
    for (const XMPNode* p : elements) w.Node(*p, Writer::Name(*p), level + 2);
    w.Line(level + 1, "</rdf:Description>");
  }
  w.Line(level, "</rdf:RDF>");
  if (meta) w.Line(level - 1, "</x:xmpmeta>");

  // Without a wrapper the padding argument has no effect.
  if (!wrapper) {
    *out = std::move(body);
    return;
  }
  std::string trailer =
      std::string("<?xpacket end=\"") + ((options & kXMP_ReadOnlyPacket) ? "r" : "w") + "\"?>";
  size_t pad;
  // Here padding is the size of the whole packet in bytes. With a body of 1500, a trailer of 19
  // and padding 4096, the fill is 2577; an exact fit with no fill is accepted.
  if (options & kXMP_ExactPacketLength) {
    size_t minimum = body.size() + trailer.size();
    if (padding < minimum) throw XMP_Error(kXMPErr_BadSerialize, "Packet does not fit the exact length");
    pad = padding - minimum;
  } else {
    pad = padding == 0 ? kDefaultPadding : padding;
    if (options & kXMP_IncludeThumbnailPad) pad += 10000;
  }
  // Padding is lines of spaces so that editors can grow the packet in place.
  std::string padText;
  padText.reserve(pad);
  const size_t lineLength = 100;
  // The newline counts towards the 100 bytes of a line. A pad of 2048 with "\n" gives 20 lines of
  // 99 spaces and a newline, then 48 spaces, so the total is exactly the pad.
  while (padText.size() < pad) {
    size_t left = pad - padText.size();
    if (left > nl.size() && left >= lineLength) {
      padText.append(lineLength - nl.size(), ' ');
      padText += nl;
    } else {
      padText.append(left, ' ');
    }
  }
  *out = std::move(body);
  *out += padText;
  *out += trailer;
}

}  // namespace xmp
