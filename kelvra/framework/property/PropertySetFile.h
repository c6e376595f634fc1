#pragma once

#include <cstdint>

#include "com/Stream.h"
#include "framework/property/IPropertySet.h"

namespace qd::property {

// Whole property sets to and from files. A name whose text from its last "."
// on is ".xml" (any case) is the XML form; any other name the binary form.
// Files that cannot be opened give 0x80004005; other failures are those of
// the formats.
std::int32_t LoadPropertySetFile(const char16_t* path, IPropertySet* set, std::uint32_t flags);
std::int32_t SavePropertySetFile(const char16_t* path, IPropertySet* set);
std::int32_t LoadPropertySetBinaryFile(const char16_t* path, IPropertySet* set, std::uint32_t flags);
std::int32_t LoadPropertySetXMLFile(const char16_t* path, IPropertySet* set);
std::int32_t SavePropertySetXMLFile(const char16_t* path, IPropertySet* set);

// The XML form through a stream; the save writes a UTF-8 document without a
// document type declaration.
std::int32_t LoadPropertySetXML(com::IStream* stream, IPropertySet* set);
std::int32_t SavePropertySetXML(com::IStream* stream, IPropertySet* set);

// Saves in the form given (not chosen by the name). A plain disk path is
// written to a temporary file beside it that then replaces it, so a failed
// save leaves the old file whole.
std::int32_t SavePropertySetFileAs(const char16_t* path, IPropertySet* set, bool xml);

// Whether a file name selects the XML form.
bool IsXmlPropertySetName(const char16_t* path);

}  // namespace qd::property
