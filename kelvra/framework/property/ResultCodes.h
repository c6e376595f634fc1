/*
 * Defines the status values of the property code as signed 32-bit integers. Failures are written
 * as unsigned hexadecimal constants and cast, which makes them negative because the top bit is
 * set, so a sign test tells them from kOk. The low 16 bits number the code, and the upper half
 * keeps framework codes (0xC667) apart from value type codes (0xC669).
 */
#pragma once

#include <cstdint>

namespace qd::property {

// Result codes of the property framework. Success is 0; FindProp and HasValues
// also return 1. kWarnNotExact is a warning with the top bit set, so callers
// that test the sign treat it as a failure.
inline constexpr std::int32_t kOk = 0;
// 0xC6670001 becomes -966328319 once signed. The atom type returns this for names over 127
// characters.
inline constexpr std::int32_t kErrNameTooLong = static_cast<std::int32_t>(0xC6670001);
inline constexpr std::int32_t kErrNoEquals = static_cast<std::int32_t>(0xC6670002);
inline constexpr std::int32_t kErrEmptyName = static_cast<std::int32_t>(0xC6670003);
// The atom type also returns this when it gets no valid atom for a name.
inline constexpr std::int32_t kErrOutOfMemory = static_cast<std::int32_t>(0xC6670004);
inline constexpr std::int32_t kErrInvalidAtom = static_cast<std::int32_t>(0xC6670005);
inline constexpr std::int32_t kErrNoSuchProperty = static_cast<std::int32_t>(0xC6670006);
inline constexpr std::int32_t kErrEnumOpen = static_cast<std::int32_t>(0xC6670008);
inline constexpr std::int32_t kErrBadSignature = static_cast<std::int32_t>(0xC6670009);
inline constexpr std::int32_t kErrReadOnly = static_cast<std::int32_t>(0xC667000A);
inline constexpr std::int32_t kErrIndexOutOfRange = static_cast<std::int32_t>(0xC667000B);
inline constexpr std::int32_t kErrInvalidRange = static_cast<std::int32_t>(0xC667000D);
inline constexpr std::int32_t kErrNoValue = static_cast<std::int32_t>(0xC667000E);
// In the fixed-size value types, Parse returns this both for a null argument it needs and for a
// buffer smaller than the value.
inline constexpr std::int32_t kErrInvalidArgument = static_cast<std::int32_t>(0xC667000F);
inline constexpr std::int32_t kErrTooManyEndEnum = static_cast<std::int32_t>(0xC6670010);
inline constexpr std::int32_t kErrWrongType = static_cast<std::int32_t>(0xC6670011);
// Bit 30 is clear here and set in the error codes.
inline constexpr std::int32_t kWarnNotExact = static_cast<std::int32_t>(0x86670012);
inline constexpr std::int32_t kErrUnsupportedVersion = static_cast<std::int32_t>(0xC6670014);
inline constexpr std::int32_t kErrXmlUnexpectedEndTag = static_cast<std::int32_t>(0xC6670015);
inline constexpr std::int32_t kErrXmlUnexpectedStartTag = static_cast<std::int32_t>(0xC6670016);
inline constexpr std::int32_t kErrXmlStartTagInValue = static_cast<std::int32_t>(0xC6670017);
inline constexpr std::int32_t kErrValueTooLarge = static_cast<std::int32_t>(0xC6670019);
inline constexpr std::int32_t kErrBoundTypeMismatch = static_cast<std::int32_t>(0xC667001A);
inline constexpr std::int32_t kErrLockNotAvailable = static_cast<std::int32_t>(0xC667001B);
inline constexpr std::int32_t kErrLocked = static_cast<std::int32_t>(0xC667001C);
inline constexpr std::int32_t kErrNotPinned = static_cast<std::int32_t>(0xC667001D);

// Result codes of the value types.
inline constexpr std::int32_t kErrAttributeListFull = static_cast<std::int32_t>(0xC6690001);
// The value's byte size fits no width name, such as 3 bytes for an integer.
inline constexpr std::int32_t kErrNoWidthName = static_cast<std::int32_t>(0xC6690002);
inline constexpr std::int32_t kErrBadFloatSize = static_cast<std::int32_t>(0xC6690003);
// The reverse of kErrNoWidthName: a TYPE attribute names none of the family's widths.
inline constexpr std::int32_t kErrUnknownWidth = static_cast<std::int32_t>(0xC6690004);

}  // namespace qd::property
