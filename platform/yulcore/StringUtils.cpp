/*
 * Maps case through ICU and writes numbers as text. FoldCase and ToUpperCase each give MapText a
 * small lambda around an ICU call, and MapText takes care of buffer size and errors. The number
 * functions produce ASCII and widen it.
 */
#include "yulcore/StringUtils.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace yulcore::utility {

namespace {

// Runs an ICU string mapping, growing the output when it needs more room.
// Text ICU cannot map (it never refuses valid UTF-16) comes back unchanged.
template <class Map>
UTF16String MapText(std::u16string_view text, Map map) {
  if (text.empty()) return {};
  // Mapping can lengthen text, as "ß" becomes "SS"; the spare units let short strings succeed at
  // the first attempt.
  UTF16String out(text.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = map(out.data(), static_cast<int32_t>(out.size()), text.data(),
                               static_cast<int32_t>(text.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU reports the full length needed, so the second attempt fits. Twenty "ß" in
      // upper case need 40 units but get 28 at first, then exactly 40. The missing terminator is
      // only a warning to ICU, not a failure.
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(error)) return UTF16String(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return UTF16String(text);
}

}  // namespace

UTF16String FoldCase(std::u16string_view text) {
  return MapText(text,
                 [](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* error) {
                   return u_strFoldCase(dest, capacity, src, length, U_FOLD_CASE_DEFAULT, error);
                 });
}

UTF16String ToUpperCase(std::u16string_view text) {
  return MapText(text,
                 [](UChar* dest, int32_t capacity, const UChar* src, int32_t length, UErrorCode* error) {
                   return u_strToUpper(dest, capacity, src, length, "", error);
                 });
}

UTF16String NumberToString(std::int64_t value) { return AsciiToUTF16(std::to_string(value)); }

UTF16String NumberToString(double value, std::int32_t decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 17) decimals = 17;
  if (!std::isfinite(value)) return AsciiToUTF16(std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
  // The largest double has 309 digits before the point; with sign, point and 17 decimals that
  // makes 328 characters.
  char text[400];
  const auto [end, error] =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, decimals);
  if (error != std::errc()) return {};
  return AsciiToUTF16(std::string_view(text, static_cast<std::size_t>(end - text)));
}

}  // namespace yulcore::utility
