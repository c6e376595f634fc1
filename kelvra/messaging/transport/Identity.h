#pragma once

#include <string_view>

#include "messaging/core/SoString.h"

namespace ZqObjects {

// The two per-user values that tie one user's applications together, kept
// in the user's registry hive under "Software\Vostrel\IAC": "UserID" names
// the user's socket folder, "MD5ID" is the secret mixed into every message
// digest. Each is 16 random bytes written "%X" per byte, made once by the
// first application that asks; the key never leaves these functions except
// into the digest.
void initIdentity();
void releaseIdentity();
SoString getUserID();
SoString getSigningKey();

// A fresh value of the form above, or empty when no random bytes can be had.
SoString makeRandomId();
// The value of the current user's hive, made (and stored) only when absent:
// two processes asking at once keep one value.
SoString readOrCreateRegistryString(std::u16string_view keyPath, std::u16string_view valueName);

// "%X" per byte of MD5 over key + "|" + text + "|" + key; empty on failure.
SoString computeDigest(std::string_view text, std::string_view key);
SoString messageDigest(std::string_view text);
// Whether two digest texts are equal, in time that does not depend on where
// they differ. Empty texts are never equal.
bool digestsEqual(std::string_view a, std::string_view b);

}  // namespace ZqObjects
