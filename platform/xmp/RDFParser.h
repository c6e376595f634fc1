#pragma once
// Reads an XMP packet (RDF/XML, with or without the x:xmpmeta element and the
// packet wrapper) into a metadata tree.

#include <string>

#include "xmp/XMPNode.h"
#include "xmp/XMP_Const.h"

namespace xmp {

class RDFParser {
 public:
  // Fills root (a struct node whose children are the top-level properties) and
  // about (the rdf:about text). Throws XMP_Error: BadXML for XML that is not
  // well formed, BadRDF for RDF this layer cannot read, BadXMP for XMP rules.
  static void Parse(const std::string& text, XMP_OptionBits options, XMPNode& root, std::string* about);

  // Deeper documents are refused rather than walked: no real packet nests this far.
  static constexpr int kMaxDepth = 100;
};

}  // namespace xmp
