/*
 * Stateless helpers over the XMP core, all static. Each path composer first runs its schema and
 * base name through Check, then has XMPPath build the text and hands it out through Assign, as the
 * converters to text also do. Date work goes to DateTimeText, and merging works on the root nodes
 * of two metadata objects.
 */
#pragma once
// Path composition, value conversion, dates and merging.

#include <cstdio>
#include <string>

#include "xmp/DateTimeText.h"
#include "xmp/TXMPMeta.h"
#include "xmp/XMPMerge.h"
#include "xmp/XMPPath.h"

// tStringObj needs c_str() and an assign() taking a pointer and a length, as std::string has.
template <class tStringObj>
class TXMPUtils {
 public:
  static void ComposeArrayItemPath(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_Index itemIndex,
                                   tStringObj* fullPath) {
    // Runs before the output is touched, so fullPath keeps its old value when Check throws.
    Check(schemaNS, arrayName);
    Assign(fullPath, xmp::XMPPath::ComposeArrayItem(arrayName, itemIndex));
  }
  static void ComposeStructFieldPath(XMP_StringPtr schemaNS, XMP_StringPtr structName, XMP_StringPtr fieldNS,
                                     XMP_StringPtr fieldName, tStringObj* fullPath) {
    Check(schemaNS, structName);
    // Only the schema and structName pass through Check; a null field namespace or name goes on as
    // empty text.
    Assign(fullPath,
           xmp::XMPPath::ComposeStructField(structName, fieldNS ? fieldNS : "", fieldName ? fieldName : ""));
  }
  static void ComposeQualifierPath(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_StringPtr qualNS,
                                   XMP_StringPtr qualName, tStringObj* fullPath) {
    Check(schemaNS, propName);
    Assign(fullPath,
           xmp::XMPPath::ComposeQualifier(propName, qualNS ? qualNS : "", qualName ? qualName : ""));
  }
  static void ComposeLangSelector(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_StringPtr langName,
                                  tStringObj* fullPath) {
    Check(schemaNS, arrayName);
    Assign(fullPath, xmp::XMPPath::ComposeLangSelector(arrayName, langName ? langName : ""));
  }

  static void ConvertFromBool(bool binValue, tStringObj* strValue) {
    // XMP spells its Boolean values with a capital first letter.
    Assign(strValue, binValue ? "True" : "False");
  }
  static void ConvertFromInt(long binValue, XMP_StringPtr format, tStringObj* strValue) {
    (void)format;
    Assign(strValue, std::to_string(binValue));
  }
  static void ConvertFromInt64(long long binValue, XMP_StringPtr format, tStringObj* strValue) {
    (void)format;
    Assign(strValue, std::to_string(binValue));
  }
  static void ConvertFromFloat(double binValue, XMP_StringPtr format, tStringObj* strValue) {
    char buf[64];
    // A null or empty format falls back to "%f", which prints six decimals: 0.5 gives "0.500000".
    std::snprintf(buf, sizeof buf, format && *format ? format : "%f", binValue);
    Assign(strValue, buf);
  }
  static void ConvertFromDate(const XMP_DateTime& binValue, tStringObj* strValue) {
    Assign(strValue, xmp::DateTimeText::Format(binValue));
  }
  static void ConvertToDate(XMP_StringPtr strValue, XMP_DateTime* binValue) {
    *binValue = xmp::DateTimeText::Parse(strValue ? strValue : "");
  }
  static void ConvertToDate(const tStringObj& strValue, XMP_DateTime* binValue) {
    ConvertToDate(strValue.c_str(), binValue);
  }

  static void CurrentDateTime(XMP_DateTime* time) { *time = xmp::DateTimeText::Now(); }
  static void ConvertToUTCTime(XMP_DateTime* time) { xmp::DateTimeText::ToUTC(time); }
  // -1, 0 or 1.
  static int CompareDateTime(const XMP_DateTime& left, const XMP_DateTime& right) {
    return xmp::DateTimeText::Compare(left, right);
  }

  static void AppendProperties(const TXMPMeta<tStringObj>& source, TXMPMeta<tStringObj>* dest,
                               XMP_OptionBits options = 0) {
    // Thrown before either tree is reached; source is a reference and needs no such test.
    if (!dest) throw XMP_Error(kXMPErr_BadParam, "Null destination");
    xmp::XMPMerge::AppendProperties(source.Core().Root(), dest->MutableCore().MutableRoot(), options);
  }

 private:
  // A null name is parsed as empty text, while a null or empty schema throws before any parsing.
  static void Check(XMP_StringPtr schemaNS, XMP_StringPtr name) {
    if (!schemaNS || !*schemaNS) throw XMP_Error(kXMPErr_BadSchema, "Empty schema namespace URI");
    // Nothing is kept from this parse, so it can affect a composer only by throwing.
    xmp::XMPPath::Parse(schemaNS, name ? name : "");
  }
  // The explicit length carries over any NUL bytes inside s; out must not be null.
  static void Assign(tStringObj* out, const std::string& s) { out->assign(s.data(), s.size()); }
};
