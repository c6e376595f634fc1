// The word rules shared by the search stores: which characters make words,
// how column names become search column names, and the suffix rows that turn a
// search for part of a word into whole-word matches.
#pragma once

#include <string>
#include <vector>

namespace tagvault {

// Letters, digits, '_', '$' and everything outside ASCII.
bool IsWordCharacter(char16_t c);
// The text with every separator replaced by a space; the length is unchanged.
std::u16string ReplaceSeparators(const std::u16string& text);
// Words of the name concatenated, digits mapped to 'a'..'j', capitals to small
// letters and '_' to 'k': "Date_1" becomes "datekb".
std::u16string MakeSearchColumnName(const std::u16string& name);

struct WordSuffixRow {
  std::u16string suffix;
  bool isFullWord;
  std::u16string word;
};
// One row per suffix of a non-empty word, the whole word first.
void AppendWordSuffixRows(const std::u16string& word, std::vector<WordSuffixRow>& rows);

// A word as an FTS3 phrase: between double quotes, so that words such as OR,
// AND, NOT or NEAR are searched for instead of read as operators.
std::u16string MakePhrase(const std::u16string& word);

}  // namespace tagvault
