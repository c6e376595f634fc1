#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <xercesc/dom/DOM.hpp>

namespace p2reader {

// A parsed clip document, owned.
struct ClipDocumentRelease {
  void operator()(xercesc::DOMDocument* document) const;
};
using ClipDocument = std::unique_ptr<xercesc::DOMDocument, ClipDocumentRelease>;

// The largest clip document read; a larger one counts as missing.
inline constexpr std::uint64_t kMaxClipXmlBytes = 16u << 20;

// Parses the clip document at `path`; none when it is missing, larger than
// kMaxClipXmlBytes, has a document type declaration (so no DTD, no entity of
// its own or from outside) or does not parse.
ClipDocument ParseClipXml(const std::u16string& path);
// The same over bytes in memory.
ClipDocument ParseClipXmlBytes(const std::string& bytes);

// The first child element of `node` named exactly `name`; null for none or
// a null node.
xercesc::DOMElement* FindChildElement(const xercesc::DOMNode* node, const char16_t* name);
// The value of the first child node of that element; empty when missing.
std::u16string GetChildText(const xercesc::DOMNode* node, const char16_t* name);
// The element's text as an unsigned decimal (leading blanks skipped, up to
// the first non-digit; 0 when none); `value` stays as it was when the
// element or its text is missing.
void GetChildUInt(const xercesc::DOMNode* node, const char16_t* name, std::uint32_t* value);
void GetChildInt64(const xercesc::DOMNode* node, const char16_t* name, std::int64_t* value);
xercesc::DOMElement* AddChildElement(xercesc::DOMNode* node, const char16_t* name, const char16_t* text);
void SetChildText(xercesc::DOMNode* node, const char16_t* name, const std::u16string& text);

// Serialises the whole document as UTF-8 and replaces the file at `path`:
// written beside it under a temporary name, synced, then renamed over it,
// so that an interrupted write leaves the old document whole. An empty
// path writes to the standard output. False when nothing was replaced.
bool WriteClipXml(const xercesc::DOMDocument* document, const std::u16string& path);
// The serialised document.
std::string SerializeClipXml(const xercesc::DOMDocument* document);

}  // namespace p2reader
