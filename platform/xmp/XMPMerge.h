#pragma once
// Merging one metadata tree into another.

#include "xmp/XMPNode.h"
#include "xmp/XMP_Const.h"

namespace xmp {

class XMPMerge {
 public:
  // Adds the properties of source to dest. Without kXMPUtil_ReplaceOldValues an
  // existing simple value stays, existing structs gain the missing fields,
  // arrays gain the items they do not already hold (alt-text arrays the missing
  // languages). With it, source values replace dest values. With
  // kXMPUtil_DeleteEmptyValues an empty source value deletes the dest property.
  static void AppendProperties(const XMPNode& sourceRoot, XMPNode& destRoot, XMP_OptionBits options);
};

}  // namespace xmp
