#pragma once
// Iterates the nodes of a metadata object: schemas, properties, fields, items
// and qualifiers, with the usual options (leaf nodes only, leaf names only, no
// qualifiers, direct children only).

#include <memory>
#include <string>

#include "xmp/TXMPMeta.h"
#include "xmp/XMPIteratorCore.h"

template <class tStringObj>
class TXMPIterator {
 public:
  TXMPIterator(const TXMPMeta<tStringObj>& xmpObj, XMP_StringPtr schemaNS, XMP_StringPtr propName,
               XMP_OptionBits options = 0)
      : core_(std::make_shared<xmp::XMPIteratorCore>(xmpObj.Core().Root(), schemaNS ? schemaNS : "",
                                                     propName ? propName : "", options)) {}
  TXMPIterator(const TXMPMeta<tStringObj>& xmpObj, XMP_StringPtr schemaNS, XMP_OptionBits options = 0)
      : TXMPIterator(xmpObj, schemaNS, "", options) {}
  explicit TXMPIterator(const TXMPMeta<tStringObj>& xmpObj, XMP_OptionBits options = 0)
      : TXMPIterator(xmpObj, "", "", options) {}

  bool Next(tStringObj* schemaNS = nullptr, tStringObj* propPath = nullptr, tStringObj* propValue = nullptr,
            XMP_OptionBits* options = nullptr) {
    std::string ns, path, value;
    if (!core_->Next(&ns, &path, &value, options)) return false;
    if (schemaNS) schemaNS->assign(ns.data(), ns.size());
    if (propPath) propPath->assign(path.data(), path.size());
    if (propValue) propValue->assign(value.data(), value.size());
    return true;
  }
  void Skip(XMP_OptionBits options) { core_->Skip(options); }

 private:
  std::shared_ptr<xmp::XMPIteratorCore> core_;
};
