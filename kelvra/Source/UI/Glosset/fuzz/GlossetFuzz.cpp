// Fuzz harness: a Glosset dictionary file (text in UTF-8 or UTF-16, or one of
// the binary forms) as an installation or a user's language pack hands it
// over. A dictionary that loads answers lookups of every key the file names,
// each copied into a caller's buffer that must not overflow. (The text form
// of the entries is written too; nothing saves a dictionary, and that form
// cannot carry every value a binary file can, so it is not read back.)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/UI/Glosset/GlossetDictionary.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orbek_private::GlossetDictionary;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  GlossetDictionary dictionary;
  const GlossetDictionary::LoadResult result = dictionary.Load(bytes);
  if (result != GlossetDictionary::LoadResult::kOk) {
    KELVRA_FUZZ_CHECK(result == GlossetDictionary::LoadResult::kUnknownVersion || !dictionary.IsValid());
    return 0;
  }
  // Lookups of keys the file itself brings: every "$$$" and what follows it.
  for (std::size_t at = bytes.find("$$$"); at != std::string_view::npos; at = bytes.find("$$$", at + 3)) {
    const std::string_view key = bytes.substr(at, std::min<std::size_t>(64, bytes.size() - at));
    auto value = dictionary.Lookup(key, GlossetDictionary::kUTF8Defaults);
    char16_t buffer[80];
    const bool copied = GlossetDictionary::Copy(*value, buffer, sizeof buffer / sizeof buffer[0]);
    KELVRA_FUZZ_CHECK(copied == (GlossetDictionary::Length(*value) < sizeof buffer / sizeof buffer[0]));
    if (copied) KELVRA_FUZZ_CHECK(buffer[GlossetDictionary::Length(*value)] == 0);
    dictionary.Contains(key);
  }
  dictionary.WriteText();
  dictionary.Info();
  return 0;
}
