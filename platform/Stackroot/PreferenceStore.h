#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace JQ {

// {814DDA28-5B41-4F12-B67A-7450BFA3191E}: the back end answers it with its
// preference store.
inline constexpr com::GUID kIID_IPreferenceStore{
    0x814DDA28, 0x5B41, 0x4F12, {0xB6, 0x7A, 0x74, 0x50, 0xBF, 0xA3, 0x19, 0x1E}};

template <class T>
struct SerializeableTypeInfo;
template <>
struct SerializeableTypeInfo<bool> {
  static constexpr const char* kTypeName = "bool";
};

// A value as the store keeps it: its type's name and its text.
struct SerializedValue {
  std::string type;
  std::string text;
  friend bool operator==(const SerializedValue&, const SerializedValue&) = default;
};

template <class T>
class SerializeableValue;
template <>
class SerializeableValue<bool> {
 public:
  explicit SerializeableValue(bool value) : value_(value) {}
  SerializedValue Serialize() const {
    return {SerializeableTypeInfo<bool>::kTypeName, value_ ? "true" : "false"};
  }
  // False when `stored` is no bool.
  static bool Deserialize(const SerializedValue& stored, bool* value) {
    if (stored.type != SerializeableTypeInfo<bool>::kTypeName) return false;
    *value = stored.text == "true";
    return true;
  }

 private:
  bool value_;
};

// Named preference values of the back end, in memory for the run of the
// process.
class IPreferenceStore : public KWB::KWBUnknown {
 public:
  // `notify` tells listeners of the change (none are kept here).
  virtual std::int32_t SetValue(const std::u16string& key, const SerializedValue& value, bool notify) = 0;
  // 0 and the value, or -1 when the key has none.
  virtual std::int32_t GetValue(const std::u16string& key, SerializedValue* value) = 0;
  // Makes what was set lasting where a store keeps files; `wait` waits for it.
  virtual void Commit(bool wait) = 0;
};

// The process's store (the one the back end answers).
KWB::InterfaceRef<IPreferenceStore> ThePreferenceStore();

// A bool preference, or `fallback` when it is unset or of another type.
bool GetBoolPreference(const std::u16string& key, bool fallback);

}  // namespace JQ

namespace JQ {

// Whether scrubbing plays sound (a bool preference; on unless set).
inline constexpr char16_t kPrefsAudioScrubbing[] = u"JQ.Prefs.AudioScrubbing";

// Whether conformed audio and peak files go beside their media (a bool
// preference; off unless set): the media cache folder is then the second
// place tried.
inline constexpr char16_t kPrefsMediaCacheFilesSideBySide[] = u"JQ.Prefs.MediaCacheFilesSideBySide";

}  // namespace JQ
