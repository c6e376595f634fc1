#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xmp/XMP_Const.h"

// The fixed tables that turn a clip's small numeric codes into the texts of
// its XMP, its shot list and its file names, and back, with the number and
// text conversions the clip code shares. Pure functions.
namespace kelvra::ui {

// xmpDM timeFormat of a time display code ("25Timecode" ...;
// "InvalidTimecode" for any other code).
std::u16string GetXMPTimeFormatName(std::int32_t display);

// xmpDM videoFieldOrder of a media field-type code (0 progressive, 1 upper,
// 2 lower): "Progressive", "Upper", "Lower", else empty.
std::u16string GetXMPFieldOrderName(std::int32_t fieldType);
// The clip's FieldOrder (0 upper, 1 lower, 2 progressive, -1 unknown) as a
// media field-type code (3 unknown), and back.
std::int32_t FieldOrderToFieldType(std::int32_t fieldOrder);
std::int32_t FieldTypeToFieldOrder(std::int32_t fieldType);

// xmpDM audioSampleType of an audio sample-type code.
std::u16string GetXMPAudioSampleTypeName(std::int32_t sampleType);
// The sample-type code of a sample size in bits (8 -> 1, 16 -> 3, 24 -> 4,
// 32 -> 5, any other -> 9).
std::int32_t AudioBitsToSampleType(std::uint32_t bits);

// xmpDM videoPixelDepth of bits per component: "8Int" ... "32Int", "Other".
std::u16string GetVideoPixelDepthName(std::uint32_t bits);

// Alert types (12 is a comment marker, 13 frames a recording dropped): the key ("AlertUserNote"), the type
// of a key (case matters; -1 for any other text, "AlertUnknown" too) and the
// localised display name as UTF-8.
std::string GetAlertTypeKey(std::uint32_t type);
std::int32_t GetAlertTypeFromKey(std::string_view key);
std::string GetAlertTypeDisplayName(std::uint32_t type);

// xmpDM duration: the duration in whole frames of the standard rate nearest
// to `frameDuration` (decimal text, for every rate) and the rate's scale
// ("1/25", "1001/30000" ...). False (and an empty scale) for a rate that has
// no scale: 10, 12, 12.5, 15, 100 or 1000 frames per second.
bool GetXMPDurationValue(std::int64_t duration, std::int64_t frameDuration, std::string* value,
                         std::string* scale);

// xmpDM videoPixelAspectRatio of a pixel-aspect code ("10/11" for an unknown
// code, -1 included), and the code of a numerator and denominator (-1 for a
// pair outside the table).
std::u16string GetPixelAspectRatioText(std::int32_t code);
std::int32_t PixelAspectRatioFromPair(std::int64_t numerator, std::int64_t denominator);

// xmpDM audioChannelType: "Mono", "Stereo", or "<n> channels".
std::u16string GetAudioChannelTypeName(std::uint32_t channels);

// The XMP file-handler format of a path by its lower-cased extension; the
// unknown format (four blanks) for any other.
XMP_FileFormat GetXMPFileFormatForPath(std::u16string_view path);

// A signed decimal number at the start of `text` (leading white space
// skipped); 0 when there is none.
std::int64_t StringToInt64(std::string_view text);
std::string Int64ToString(std::int64_t value);
std::u16string LongToString(std::uint32_t value);
std::u16string UnsignedToUTF16(std::uint32_t value);
std::u16string IntToUTF16(std::int32_t value);

// Removes the last occurrence of `suffix` and the one unit before it from
// `text` when `suffix` is not empty and that occurrence starts at index 2 or
// later; true when the text changed.
bool StripSuffix(std::u16string& text, std::u16string_view suffix);

}  // namespace kelvra::ui
