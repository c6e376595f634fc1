/*
 * Offers the Windows registry calls on top of Store. A handle is only a hive and a path: opening
 * or creating a key allocates one, the value calls pass both on to Store, and RegCloseKey frees
 * it. No handle keeps file contents, so each query sees the hive as it stands at that moment.
 */
#include "registry/WinReg.h"

#include <cstring>
#include <string>

#include "yulcore/Utf16.h"

namespace registry {

struct OpenKey {
  Hive hive;
  std::u16string path;
  bool predefined;
};

namespace {
OpenKey currentUser{Hive::kCurrentUser, u"", true};
OpenKey localMachine{Hive::kLocalMachine, u"", true};

// "Software" and "Vostrel" give "Software\Vostrel"; a null or empty `subKey` names the key itself.
std::u16string Below(HKEY key, const char16_t* subKey) {
  std::u16string path = key->path;
  if (subKey != nullptr && *subKey != 0) {
    if (!path.empty()) path += u'\\';
    path += subKey;
  }
  return path;
}

// `*size` is the room on entry and the need on return, set before the checks so that a caller can
// ask without a buffer or retry: 6 bytes offered room for 4 give ERROR_MORE_DATA, `*size` 6 and
// `data` untouched.
LONG CopyOut(const std::string& bytes, DWORD valueType, DWORD* type, std::uint8_t* data, DWORD* size) {
  if (type != nullptr) *type = valueType;
  if (size == nullptr) return data == nullptr ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  const DWORD room = *size;
  *size = needed;
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}
}  // namespace

const HKEY HKEY_CURRENT_USER = &currentUser;
const HKEY HKEY_LOCAL_MACHINE = &localMachine;

LONG RegOpenKeyExW(HKEY key, const char16_t* subKey, DWORD, DWORD, HKEY* result) {
  if (key == nullptr || result == nullptr) return ERROR_INVALID_HANDLE;
  std::u16string path = Below(key, subKey);
  if (!path.empty() && !Store::KeyExists(key->hive, path)) return ERROR_FILE_NOT_FOUND;
  *result = new OpenKey{key->hive, std::move(path), false};
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, const char16_t* subKey, DWORD, char16_t*, DWORD, DWORD, const void*,
                     HKEY* result, DWORD* disposition) {
  if (key == nullptr || result == nullptr) return ERROR_INVALID_HANDLE;
  std::u16string path = Below(key, subKey);
  const bool existed = Store::KeyExists(key->hive, path);
  // Only a missing key needs a write, so an existing key in a read-only hive still opens, while a
  // missing one there gives kAccessDenied.
  if (!existed) {
    if (const LONG r = Store::CreateKey(key->hive, path); r != ERROR_SUCCESS) return r;
  }
  if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new OpenKey{key->hive, std::move(path), false};
  return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD*, DWORD* type, std::uint8_t* data, DWORD* size) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  const auto value = Store::Query(key->hive, key->path, name != nullptr ? name : u"");
  if (!value) return ERROR_FILE_NOT_FOUND;
  return CopyOut(value->data, value->type, type, data, size);
}

LONG RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, std::uint8_t* data, DWORD* size) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  const auto value = Store::Query(key->hive, key->path, yulcore::ToUTF16(name != nullptr ? name : ""));
  if (!value) return ERROR_FILE_NOT_FOUND;
  if (const auto text = value->AsString()) {
    // AsString drops the terminating zero, so it is put back and counted: a value made by
    // Value::String from "de" takes 3 bytes here against 6 from RegQueryValueExW.
    std::string narrow = yulcore::ToUTF8(*text);
    narrow += '\0';
    return CopyOut(narrow, value->type, type, data, size);
  }
  return CopyOut(value->data, value->type, type, data, size);
}

LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD, DWORD type, const std::uint8_t* data, DWORD size) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  // `size` counts bytes, not characters, and they are stored as given, with no terminating zero
  // added. With null `data` the value is empty whatever `size` says.
  const std::string bytes =
      data != nullptr ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  return Store::Set(key->hive, key->path, name != nullptr ? name : u"", Value{type, bytes});
}

LONG RegDeleteValueW(HKEY key, const char16_t* name) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  return Store::DeleteValue(key->hive, key->path, name != nullptr ? name : u"");
}

LONG RegCloseKey(HKEY key) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  // The caller owns what the open and create calls return and must close it exactly once.
  // Predefined handles point at statics, so they are not deleted and stay valid.
  if (!key->predefined) delete key;
  return ERROR_SUCCESS;
}

}  // namespace registry
