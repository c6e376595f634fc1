#pragma once

// The registry calls the program makes by their Windows names, over Store.
// Only what callers use: open, create, query, set, delete a value, close.
#include <cstdint>

#include "registry/Store.h"

namespace registry {

struct OpenKey;
using HKEY = OpenKey*;

// The two hives (never closed).
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

using LONG = std::int32_t;
using DWORD = std::uint32_t;

inline constexpr LONG ERROR_SUCCESS = kSuccess;
inline constexpr LONG ERROR_FILE_NOT_FOUND = kNotFound;
inline constexpr LONG ERROR_ACCESS_DENIED = kAccessDenied;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr DWORD REG_SZ = kString;
inline constexpr DWORD REG_BINARY = kBinary;
inline constexpr DWORD REG_DWORD = kDword;
inline constexpr DWORD REG_QWORD = kQword;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key below `key`; ERROR_FILE_NOT_FOUND when it is missing.
LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD options, DWORD access, HKEY* result);
// Opens the key below `key`, creating it when missing (not for the machine hive).
LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD reserved, char16_t* keyClass, DWORD options,
                     DWORD access, const void* security, HKEY* result, DWORD* disposition);
// Copies a value's bytes; with a null buffer only reports the size.
// ERROR_MORE_DATA (and the size needed) when the buffer is too small.
LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, std::uint8_t* data,
                      DWORD* size);
// The same with an 8-bit name; text values come as 8-bit text with a
// terminating zero (the system code page, which is UTF-8 here).
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, std::uint8_t* data,
                      DWORD* size);
LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const std::uint8_t* data,
                    DWORD size);
LONG RegDeleteValueW(HKEY key, const char16_t* name);
LONG RegCloseKey(HKEY key);

}  // namespace registry
