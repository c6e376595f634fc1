/*
 * Gives callers a typed interface, in their own string class, to the tree held by
 * xmp::XMPMetaCore. Struct fields and qualifiers are turned into one path string by XMPPath and
 * then go through the plain property calls, so they share their behaviour. Numbers, booleans and
 * dates are stored as text and converted on the way in and out; a getter returns false for a
 * missing property, while the integer, boolean and real getters throw for text they cannot read.
 * The namespace functions are static and work on one registry shared by all objects.
 */
#pragma once
// The metadata object: a tree of XMP properties that can be parsed from and
// serialised to a packet. Callers use it as SXMPMeta (over std::string).

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "xmp/DateTimeText.h"
#include "xmp/XMPMetaCore.h"
#include "xmp/XMPNamespaces.h"
#include "xmp/XMP_Const.h"
#include "xmp/XMP_Error.h"

template <class tStringObj>
class TXMPIterator;
template <class tStringObj>
class TXMPUtils;

template <class tStringObj>
class TXMPMeta {
 public:
  // Process start and end. Parsing starts what it needs on first use, so these
  // only have to be balanced; Terminate keeps the shared XML runtime running.
  static bool Initialize() { return true; }
  static void Terminate() {}

  // A caller that builds names should use registeredPrefix rather than count on its suggestion. No
  // colon is added to it here, unlike in GetNamespacePrefix.
  static bool RegisterNamespace(XMP_StringPtr namespaceURI, XMP_StringPtr suggestedPrefix,
                                tStringObj* registeredPrefix = nullptr) {
    std::string prefix;
    bool asSuggested =
        xmp::XMPNamespaces::Instance().Register(Str(namespaceURI), Str(suggestedPrefix), &prefix);
    if (registeredPrefix) registeredPrefix->assign(prefix.data(), prefix.size());
    return asSuggested;
  }
  static bool GetNamespacePrefix(XMP_StringPtr namespaceURI, tStringObj* namespacePrefix) {
    std::string prefix;
    if (!xmp::XMPNamespaces::Instance().PrefixOf(Str(namespaceURI), &prefix)) return false;
    // The registry keeps prefixes without the colon; it is added here, so "dc" comes back as
    // "dc:", ready to go before a local name.
    prefix += ":";
    if (namespacePrefix) namespacePrefix->assign(prefix.data(), prefix.size());
    return true;
  }
  static bool GetNamespaceURI(XMP_StringPtr namespacePrefix, tStringObj* namespaceURI) {
    std::string uri;
    if (!xmp::XMPNamespaces::Instance().UriOf(Str(namespacePrefix), &uri)) return false;
    if (namespaceURI) namespaceURI->assign(uri.data(), uri.size());
    return true;
  }
  static void DeleteNamespace(XMP_StringPtr namespaceURI) {
    xmp::XMPNamespaces::Instance().Delete(Str(namespaceURI));
  }

  TXMPMeta() = default;
  // If the parse throws, no object comes into being. TXMPFiles::PutXMP relies on this to test a
  // packet before it stores it.
  TXMPMeta(XMP_StringPtr buffer, XMP_StringLen xmpSize) { ParseFromBuffer(buffer, xmpSize); }
  TXMPMeta(const TXMPMeta& other) = default;
  TXMPMeta& operator=(const TXMPMeta& other) = default;
  // A move hands the tree over; the object moved from keeps this one's old
  // contents, which is a valid (if unspecified) state.
  TXMPMeta(TXMPMeta&& other) : TXMPMeta() { core_.Swap(other.core_); }
  TXMPMeta& operator=(TXMPMeta&& other) noexcept {
    core_.Swap(other.core_);
    return *this;
  }
  virtual ~TXMPMeta() = default;

  TXMPMeta Clone(XMP_OptionBits options = 0) const {
    (void)options;
    return TXMPMeta(*this);
  }
  void Erase() { core_.Erase(); }

  void ParseFromBuffer(XMP_StringPtr buffer, XMP_StringLen bufferSize, XMP_OptionBits options = 0) {
    core_.ParseFromBuffer(buffer, bufferSize, options);
  }
  // A null newline or indent becomes an empty string, which RDFSerializer takes as "\n" and three
  // spaces.
  void SerializeToBuffer(tStringObj* rdfString, XMP_OptionBits options, XMP_StringLen padding,
                         XMP_StringPtr newline, XMP_StringPtr indent = "", XMP_Index baseIndent = 0) const {
    // The text is built in a local string first, so a throw leaves the caller's string unchanged.
    // The rdfString pointer itself must not be null.
    std::string out;
    core_.SerializeToBuffer(&out, options, padding, Str(newline), Str(indent), baseIndent);
    rdfString->assign(out.data(), out.size());
  }
  void SerializeToBuffer(tStringObj* rdfString, XMP_OptionBits options = 0, XMP_StringLen padding = 0) const {
    SerializeToBuffer(rdfString, options, padding, "", "", 0);
  }

  // The value may be null when only presence or options matter, and it stays unchanged when the
  // property is missing. The getters for items, fields and qualifiers end up here too.
  bool GetProperty(XMP_StringPtr schemaNS, XMP_StringPtr propName, tStringObj* propValue,
                   XMP_OptionBits* options) const {
    std::string v;
    if (!core_.GetProperty(Str(schemaNS), Str(propName), &v, options)) return false;
    if (propValue) propValue->assign(v.data(), v.size());
    return true;
  }
  void SetProperty(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_StringPtr propValue,
                   XMP_OptionBits options = 0) {
    // The value is passed on as a raw pointer, not through Str, so null reaches the core as null
    // and stays distinct from empty text.
    core_.SetProperty(Str(schemaNS), Str(propName), propValue, options);
  }
  void SetProperty(XMP_StringPtr schemaNS, XMP_StringPtr propName, const tStringObj& propValue,
                   XMP_OptionBits options = 0) {
    // Going through c_str means the value ends at its first zero byte.
    SetProperty(schemaNS, propName, propValue.c_str(), options);
  }
  void DeleteProperty(XMP_StringPtr schemaNS, XMP_StringPtr propName) {
    core_.DeleteProperty(Str(schemaNS), Str(propName));
  }
  bool DoesPropertyExist(XMP_StringPtr schemaNS, XMP_StringPtr propName) const {
    return core_.DoesPropertyExist(Str(schemaNS), Str(propName));
  }

  // Arrays. Indexes count from 1; kXMP_ArrayLastItem names the last item.
  bool GetArrayItem(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_Index itemIndex,
                    tStringObj* itemValue, XMP_OptionBits* options) const {
    // The index becomes part of the path, so a missing item is reported in the same way as a
    // missing property.
    return GetProperty(schemaNS, xmp::XMPPath::ComposeArrayItem(Str(arrayName), itemIndex).c_str(), itemValue,
                       options);
  }
  void SetArrayItem(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_Index itemIndex,
                    XMP_StringPtr itemValue, XMP_OptionBits options = 0) {
    core_.SetArrayItem(Str(schemaNS), Str(arrayName), itemIndex, itemValue, options);
  }
  // The first options describe the array, the last ones the new item. TXMPDocOps, for example,
  // passes an ordered array, a null value and a struct item, then fills that struct's fields
  // through "[last()]".
  void AppendArrayItem(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_OptionBits arrayOptions,
                       XMP_StringPtr itemValue, XMP_OptionBits itemOptions = 0) {
    core_.AppendArrayItem(Str(schemaNS), Str(arrayName), arrayOptions, itemValue, itemOptions);
  }
  void DeleteArrayItem(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_Index itemIndex) {
    DeleteProperty(schemaNS, xmp::XMPPath::ComposeArrayItem(Str(arrayName), itemIndex).c_str());
  }
  XMP_Index CountArrayItems(XMP_StringPtr schemaNS, XMP_StringPtr arrayName) const {
    return core_.CountArrayItems(Str(schemaNS), Str(arrayName));
  }
  bool DoesArrayItemExist(XMP_StringPtr schemaNS, XMP_StringPtr arrayName, XMP_Index itemIndex) const {
    return DoesPropertyExist(schemaNS, xmp::XMPPath::ComposeArrayItem(Str(arrayName), itemIndex).c_str());
  }

  // Struct fields.
  bool GetStructField(XMP_StringPtr schemaNS, XMP_StringPtr structName, XMP_StringPtr fieldNS,
                      XMP_StringPtr fieldName, tStringObj* fieldValue, XMP_OptionBits* options) const {
    return GetProperty(schemaNS, FieldPath(structName, fieldNS, fieldName).c_str(), fieldValue, options);
  }
  void SetStructField(XMP_StringPtr schemaNS, XMP_StringPtr structName, XMP_StringPtr fieldNS,
                      XMP_StringPtr fieldName, XMP_StringPtr fieldValue, XMP_OptionBits options = 0) {
    // The struct itself must be a struct (or not yet exist).
    std::string path = Str(structName);
    // Asks only for the options, with no value. A missing struct skips the test and is left to
    // SetProperty; an existing simple value or array is refused, so no field is set beneath it.
    XMP_OptionBits structOptions = 0;
    if (core_.GetProperty(Str(schemaNS), path, nullptr, &structOptions)) {
      if (!(structOptions & kXMP_PropValueIsStruct))
        throw XMP_Error(kXMPErr_BadXPath, "Not a struct: " + path);
    }
    SetProperty(schemaNS, FieldPath(structName, fieldNS, fieldName).c_str(), fieldValue, options);
  }
  void DeleteStructField(XMP_StringPtr schemaNS, XMP_StringPtr structName, XMP_StringPtr fieldNS,
                         XMP_StringPtr fieldName) {
    DeleteProperty(schemaNS, FieldPath(structName, fieldNS, fieldName).c_str());
  }
  bool DoesStructFieldExist(XMP_StringPtr schemaNS, XMP_StringPtr structName, XMP_StringPtr fieldNS,
                            XMP_StringPtr fieldName) const {
    return DoesPropertyExist(schemaNS, FieldPath(structName, fieldNS, fieldName).c_str());
  }

  // Qualifiers.
  bool GetQualifier(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_StringPtr qualNS,
                    XMP_StringPtr qualName, tStringObj* qualValue, XMP_OptionBits* options) const {
    return GetProperty(schemaNS,
                       xmp::XMPPath::ComposeQualifier(Str(propName), Str(qualNS), Str(qualName)).c_str(),
                       qualValue, options);
  }
  void SetQualifier(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_StringPtr qualNS,
                    XMP_StringPtr qualName, XMP_StringPtr qualValue, XMP_OptionBits options = 0) {
    // Checked first because a qualifier describes an existing value; otherwise SetProperty would
    // be handed a path whose owner is not there.
    if (!DoesPropertyExist(schemaNS, propName))
      throw XMP_Error(kXMPErr_BadXPath, "Qualifier of a missing property");
    SetProperty(schemaNS, xmp::XMPPath::ComposeQualifier(Str(propName), Str(qualNS), Str(qualName)).c_str(),
                qualValue, options);
  }
  void DeleteQualifier(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_StringPtr qualNS,
                       XMP_StringPtr qualName) {
    DeleteProperty(schemaNS,
                   xmp::XMPPath::ComposeQualifier(Str(propName), Str(qualNS), Str(qualName)).c_str());
  }

  // Localized text (alt-text arrays with xml:lang items).
  bool GetLocalizedText(XMP_StringPtr schemaNS, XMP_StringPtr altTextName, XMP_StringPtr genericLang,
                        XMP_StringPtr specificLang, tStringObj* actualLang, tStringObj* itemValue,
                        XMP_OptionBits* options) const {
    // Both strings are collected locally and copied out only on success. The caller learns from
    // actualLang which language the core reported for the text.
    std::string lang, value;
    if (!core_.GetLocalizedText(Str(schemaNS), Str(altTextName), Str(genericLang), Str(specificLang), &lang,
                                &value, options))
      return false;
    if (actualLang) actualLang->assign(lang.data(), lang.size());
    if (itemValue) itemValue->assign(value.data(), value.size());
    return true;
  }
  void SetLocalizedText(XMP_StringPtr schemaNS, XMP_StringPtr altTextName, XMP_StringPtr genericLang,
                        XMP_StringPtr specificLang, XMP_StringPtr itemValue, XMP_OptionBits options = 0) {
    // The item value goes through Str here, so null is stored as empty text, unlike in
    // SetProperty.
    core_.SetLocalizedText(Str(schemaNS), Str(altTextName), Str(genericLang), Str(specificLang),
                           Str(itemValue), options);
  }
  void DeleteLocalizedText(XMP_StringPtr schemaNS, XMP_StringPtr altTextName, XMP_StringPtr genericLang,
                           XMP_StringPtr specificLang) {
    core_.DeleteLocalizedText(Str(schemaNS), Str(altTextName), Str(genericLang), Str(specificLang));
  }

  // Typed values.
  bool GetProperty_Date(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_DateTime* propValue,
                        XMP_OptionBits* options) const {
    std::string text;
    if (!core_.GetProperty(Str(schemaNS), Str(propName), &text, options)) return false;
    // The text is parsed only when the caller wants the value: with a null propValue an unreadable
    // date still returns true. The integer, boolean and real getters convert before they look at
    // the pointer, so they throw even then.
    if (propValue) *propValue = xmp::DateTimeText::Parse(text);
    return true;
  }
  void SetProperty_Date(XMP_StringPtr schemaNS, XMP_StringPtr propName, const XMP_DateTime& propValue,
                        XMP_OptionBits options = 0) {
    SetProperty(schemaNS, propName, xmp::DateTimeText::Format(propValue).c_str(), options);
  }
  bool GetProperty_Int(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_Int32* propValue,
                       XMP_OptionBits* options) const {
    XMP_Int64 v = 0;
    if (!GetProperty_Int64(schemaNS, propName, &v, options)) return false;
    // Reading 64 bits first lets this test catch values such as 3000000000, which would otherwise
    // be cut down to a wrong 32-bit number. By this point options has already been filled.
    if (v < INT32_MIN || v > INT32_MAX) throw XMP_Error(kXMPErr_BadValue, "Integer out of range");
    if (propValue) *propValue = static_cast<XMP_Int32>(v);
    return true;
  }
  bool GetProperty_Int64(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_Int64* propValue,
                         XMP_OptionBits* options) const {
    std::string text;
    if (!core_.GetProperty(Str(schemaNS), Str(propName), &text, options)) return false;
    size_t used = 0;
    long long v = 0;
    try {
      // Base 0 lets the text choose its base: "0x1F" reads as 31 and "010" as octal 8. Empty text,
      // text without digits and values beyond 64 bits make stoll throw, and each becomes the same
      // BadValue error below.
      v = std::stoll(text, &used, 0);
    } catch (...) {
      throw XMP_Error(kXMPErr_BadValue, "Not an integer: " + text);
    }
    // stoll stops at the first character it cannot use, so the rest is checked here: "42 " passes,
    // "42px" is refused. Leading white space was already skipped by stoll.
    if (text.find_first_not_of(" \t\r\n", used) != std::string::npos)
      throw XMP_Error(kXMPErr_BadValue, "Not an integer: " + text);
    if (propValue) *propValue = v;
    return true;
  }
  void SetProperty_Int(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_Int32 propValue,
                       XMP_OptionBits options = 0) {
    SetProperty(schemaNS, propName, std::to_string(propValue).c_str(), options);
  }
  void SetProperty_Int64(XMP_StringPtr schemaNS, XMP_StringPtr propName, XMP_Int64 propValue,
                         XMP_OptionBits options = 0) {
    SetProperty(schemaNS, propName, std::to_string(propValue).c_str(), options);
  }
  bool GetProperty_Bool(XMP_StringPtr schemaNS, XMP_StringPtr propName, bool* propValue,
                        XMP_OptionBits* options) const {
    std::string text;
    if (!core_.GetProperty(Str(schemaNS), Str(propName), &text, options)) return false;
    // The words below are in lower case, so "True" and "False", as SetProperty_Bool writes them,
    // match only after this folding. Text outside the six accepted spellings throws instead of
    // counting as false.
    std::string lower = xmp::XMPPath::NormalizeLang(text);
    bool v;
    if (lower == "true" || lower == "t" || lower == "1")
      v = true;
    else if (lower == "false" || lower == "f" || lower == "0")
      v = false;
    else
      throw XMP_Error(kXMPErr_BadValue, "Not a boolean: " + text);
    if (propValue) *propValue = v;
    return true;
  }
  void SetProperty_Bool(XMP_StringPtr schemaNS, XMP_StringPtr propName, bool propValue,
                        XMP_OptionBits options = 0) {
    SetProperty(schemaNS, propName, propValue ? "True" : "False", options);
  }
  // Real numbers as decimal text: read with the C locale's rules, written
  // with enough digits to read back the same value.
  bool GetProperty_Float(XMP_StringPtr schemaNS, XMP_StringPtr propName, double* propValue,
                         XMP_OptionBits* options = nullptr) const {
    std::string text;
    if (!core_.GetProperty(Str(schemaNS), Str(propName), &text, options)) return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole text must be used up. If end still points at the start, no number was found; if it
    // stops before the terminator, something follows. Trailing white space is refused too, so "1.5
    // " throws where the integer getter would accept "42 ".
    if (text.empty() || end == text.c_str() || *end != '\0')
      throw XMP_Error(kXMPErr_BadValue, "Not a real number: " + text);
    if (propValue) *propValue = v;
    return true;
  }
  void SetProperty_Float(XMP_StringPtr schemaNS, XMP_StringPtr propName, double propValue,
                         XMP_OptionBits options = 0) {
    // The longest results, such as -1.7976931348623157e+308, take 24 characters and fit with their
    // terminator. With 17 significant digits 0.1 is written as 0.10000000000000001, which reads
    // back as the same double.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", propValue);
    SetProperty(schemaNS, propName, text, options);
  }

  void GetObjectName(tStringObj* name) const {
    name->assign(core_.ObjectName().data(), core_.ObjectName().size());
  }
  void SetObjectName(XMP_StringPtr name) { core_.SetObjectName(Str(name)); }

  // The tree underneath, for the iterator and the utilities.
  const xmp::XMPMetaCore& Core() const { return core_; }
  // Changes made through this reference bypass the checks in this class, such as the struct test
  // in SetStructField.
  xmp::XMPMetaCore& MutableCore() { return core_; }

 private:
  // Building a std::string from a null pointer is undefined, so null arguments become empty
  // strings here before they go further.
  static std::string Str(XMP_StringPtr s) { return s ? std::string(s) : std::string(); }
  // Shared by the four struct field calls, so that they name a given field by the same path.
  static std::string FieldPath(XMP_StringPtr structName, XMP_StringPtr fieldNS, XMP_StringPtr fieldName) {
    return xmp::XMPPath::ComposeStructField(Str(structName), Str(fieldNS), Str(fieldName));
  }

  // The only data member: the defaulted copies duplicate it and the moves swap it, so state added
  // beside it would also need handling in both move operations.
  xmp::XMPMetaCore core_;
};
