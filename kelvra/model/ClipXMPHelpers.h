#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/property/IPropertySet.h"
#include "xmp/XMP.h"

// Free helpers of the clip's XMP. Results: 0, or 0x80004005 when the value is
// missing or an XMP error was caught.
namespace kelvra::ui {

// Registers dc, xmpDM, xmpMM, stDim, xmpKelv and xmpScript with the toolkit;
// repeated registrations change nothing.
void RegisterXMPNamespaces();

// A clip's UTF-16 text property (read under the set's lock) as UTF-8.
void TextPropertyToUTF8(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::string& out);
// Sets a clip's UTF-16 text property from UTF-8, cut to its first 1,023
// units (never inside a character), through the set so listeners hear of it.
void SetTextPropertyFromUTF8(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                             std::string_view text);

// The path is not read-only.
bool IsPathWritable(const std::u16string& path);

// The value of a simple property when it exists and is not empty.
std::int32_t GetXMPValueText(const SXMPMeta& meta, const char* ns, const char* name, std::string& out);
// xmpDM:shotName of a packet.
std::int32_t GetShotNameFromPacket(const std::string& packet, std::string& out);
// Whether a value takes part in comparing a packet with a clip: path and
// value not empty, and the namespace xmpDM or the screenplay schema.
bool IsComparedXMPValue(std::string_view ns, std::string_view path, std::string_view value);
// xmp:CreateDate and xmpDM:shotDate of a media file's XMP (both cleared
// first); 0 when at least one was found.
std::int32_t GetMediaFileDates(const std::u16string& path, XMP_DateTime& createDate, XMP_DateTime& shotDate);

}  // namespace kelvra::ui
