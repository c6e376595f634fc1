#pragma once
// Writes a metadata tree as an XMP packet: standard RDF/XML inside x:xmpmeta,
// with the packet wrapper and padding unless told otherwise.

#include <string>

#include "xmp/XMPNode.h"
#include "xmp/XMP_Const.h"

namespace xmp {

class RDFSerializer {
 public:
  // padding 0 means the default (2048 bytes); newline and indent empty mean "\n"
  // and three spaces. With kXMP_ExactPacketLength, padding is the whole packet's length.
  static void Serialize(const XMPNode& root, const std::string& about, XMP_OptionBits options,
                        XMP_StringLen padding, const std::string& newline, const std::string& indent,
                        XMP_Index baseIndent, std::string* out);

  static constexpr XMP_StringLen kDefaultPadding = 2048;
};

}  // namespace xmp
