#include "WordRules.h"

#include "WordTokenizer.h"

namespace tagvault {

bool IsWordCharacter(char16_t c) {
  if (c >= 0x80) return true;
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'$';
}

std::u16string ReplaceSeparators(const std::u16string& text) {
  std::u16string out = text;
  for (char16_t& c : out) {
    if (!IsWordCharacter(c)) c = u' ';
  }
  return out;
}

std::u16string MakeSearchColumnName(const std::u16string& name) {
  std::u16string joined;
  WordTokenizer words(name);
  do {
    joined += words.NextWord();
  } while (!words.AtEnd());
  for (char16_t& c : joined) {
    if (c >= u'0' && c <= u'9') {
      c = static_cast<char16_t>(u'a' + (c - u'0'));
    } else if (c >= u'A' && c <= u'Z') {
      c = static_cast<char16_t>(c - u'A' + u'a');
    } else if (c == u'_') {
      c = u'k';
    }
  }
  return joined;
}

void AppendWordSuffixRows(const std::u16string& word, std::vector<WordSuffixRow>& rows) {
  for (size_t i = 0; i < word.size(); ++i) rows.push_back({word.substr(i), i == 0, word});
}

std::u16string MakePhrase(const std::u16string& word) {
  // Stored words hold no double quote, but a damaged or foreign file might:
  // anything that is not a word character separates tokens anyway.
  return u"\"" + ReplaceSeparators(word) + u"\"";
}

}  // namespace tagvault
