/*
 * Reads and writes the text form of a registry export below one root key, and edits it in memory.
 * Parse() joins continued lines, sorts them into keys and values, and keeps lines it cannot use as
 * raw text, so that Serialize() writes them out again instead of losing them. Lookups and edits go
 * through normalised paths and names compared without regard to ASCII case. Keys and entries are
 * plain lists searched from the front, which preserves their order in the file.
 */
#include "registry/HiveFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>

#include "yulcore/Utf16.h"

namespace registry {

namespace {

// Shared by Parse() and Serialize(), so that what is written is recognised when read back.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Folds ASCII letters and leaves all others as they are: "Name" equals "NAME", but "É" and "é"
// stay different.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string Folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = Fold(c);
  return out;
}

// Turns "/Software//Foo\" into "Software\Foo". Stored key paths have this form, so a path from a
// caller must pass through here before it is compared with one. The root key itself is the empty
// path.
std::u16string NormalisePath(std::u16string_view path) {
  // Both separators are accepted; empty components are dropped.
  std::u16string out;
  std::u16string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += u'\\';
    out += part;
    part.clear();
  };
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A quoted text with backslash escapes, from the opening quote; returns the
// text and leaves `s` after the closing quote.
std::optional<std::string> Quoted(std::string_view& s) {
  // On failure `s` is left as it was; it moves on just when a closing quote is found.
  if (s.empty() || s[0] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      out += s[++i];
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return out;
    } else {
      out += s[i];
    }
  }
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0a, ff" gives two bytes and empty text gives none, which is a valid empty value. An empty item,
// as in "01,,02" or after a trailing comma, fails the whole list.
std::optional<std::string> HexBytes(std::string_view s) {
  std::string out;
  s = Trim(s);
  if (s.empty()) return out;
  for (;;) {
    const std::string_view item = Trim(s.substr(0, s.find(',')));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return std::nullopt;
    out += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
    const std::size_t comma = s.find(',');
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// The data after "=": a value, or a message saying why not.
std::optional<Value> ParseData(std::string_view data, std::string& why) {
  data = Trim(data);
  if (!data.empty() && data[0] == '"') {
    // Works on a copy because Quoted() moves its argument forward. What remains has to be blank,
    // so text after the closing quote is refused.
    std::string_view rest = data;
    auto text = Quoted(rest);
    if (!text || !Trim(rest).empty()) {
      why = "a text value without its closing quote";
      return std::nullopt;
    }
    return Value::String(yulcore::ToUTF16(*text));
  }
  if (data.starts_with("dword:")) {
    const std::string_view digits = data.substr(6);
    std::uint32_t number = 0;
    // Eight digits are exactly 32 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 8) {
      why = "a dword needs one to eight hexadecimal digits";
      return std::nullopt;
    }
    for (char c : digits) {
      if (HexDigit(c) < 0) {
        why = "a dword needs one to eight hexadecimal digits";
        return std::nullopt;
      }
      number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    return Value::Dword(number);
  }
  std::uint32_t type = kBinary;
  if (data.starts_with("hex(")) {
    const std::size_t close = data.find("):");
    type = 0;
    // The type digits start at index 4, so a bracket at 4 means there are none, and one past 12
    // means more than eight, too many for 32 bits.
    if (close == std::string_view::npos || close == 4 || close > 12) {
      why = "a hex value of an unreadable type";
      return std::nullopt;
    }
    for (char c : data.substr(4, close - 4)) {
      if (HexDigit(c) < 0) {
        why = "a hex value of an unreadable type";
        return std::nullopt;
      }
      type = type * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    data.remove_prefix(close + 2);
  } else if (data.starts_with("hex:")) {
    data.remove_prefix(4);
  } else {
    why = data == "-" ? "value deletions are not supported in a stored hive" : "an unknown kind of value";
    return std::nullopt;
  }
  auto bytes = HexBytes(data);
  if (!bytes) {
    why = "hex bytes must be pairs of digits separated by commas";
    return std::nullopt;
  }
  return Value{type, std::move(*bytes)};
}

// Undone by Quoted(). Both characters need the mark: a bare quote would end the text early, and a
// bare backslash would swallow the character after it.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Text values are written in quotes when they read back exactly: a whole
// UTF-16 text with its terminating zero and no control characters.
bool QuotedForm(const Value& v) {
  if (v.type != kString || v.data.size() < 2 || v.data.size() % 2 != 0) return false;
  const auto text = v.AsString();
  // Text of two units must take exactly six bytes with its zero. A missing zero or data behind it
  // would be lost in quotes, so such values go out as hex.
  if ((text->size() + 1) * 2 != v.data.size()) return false;
  for (std::size_t i = 0; i < text->size(); ++i) {
    const char16_t c = (*text)[i];
    // A line feed inside the quotes would split the value over two lines when read back.
    if (c < 0x20) return false;
    // A high surrogate must be followed by a low one, and a low one may not stand alone. Unpaired
    // ones have no valid UTF-8 form, so the value falls back to hex.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text->size() || (*text)[i + 1] < 0xDC00 || (*text)[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string DataText(const Value& v) {
  if (QuotedForm(v)) return "\"" + Escape(yulcore::ToUTF8(*v.AsString())) + "\"";
  char buffer[32];
  // A dword whose data is not four bytes long takes the general hex(type) form below, which keeps
  // its type and its bytes.
  if (v.type == kDword && v.data.size() == 4) {
    std::snprintf(buffer, sizeof buffer, "dword:%08x", *v.AsDword());
    return buffer;
  }
  std::string out;
  if (v.type == kBinary) {
    out = "hex:";
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", v.type);
    out = buffer;
  }
  for (std::size_t i = 0; i < v.data.size(); ++i) {
    // The cast to unsigned keeps a byte such as 0xff from being widened as a negative number and
    // printed as ffffffff.
    std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x", static_cast<std::uint8_t>(v.data[i]));
    out += buffer;
  }
  return out;
}

}  // namespace

bool HiveFile::SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Fold(x) == Fold(y); });
}

HiveFile HiveFile::Parse(std::string_view text, std::string_view root, std::vector<Problem>* problems) {
  HiveFile hive;
  // The key the lines belong to, by its place (the list grows while parsing).
  std::size_t current = SIZE_MAX;
  // `problems` may be null; parsing then runs the same way without reporting.
  auto report = [&](int line, std::string message) {
    if (problems != nullptr) problems->push_back({line, std::move(message)});
  };
  // A raw line stays at its place among the entries of the current key, or goes to the preamble
  // when no key is open, which SIZE_MAX marks.
  auto keepRaw = [&](std::string line) {
    if (current != SIZE_MAX) {
      hive.keys[current].entries.push_back({true, std::move(line), {}, {}});
    } else {
      hive.preamble.push_back(std::move(line));
    }
  };
  // The names each key has so far, folded, with their places.
  std::map<std::size_t, std::unordered_map<std::u16string, std::size_t>> seen;
  bool sawHeader = false;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One logical line: hex data may go on over lines that end in "\".
    std::string line;
    // Problems name the first physical line of a joined one, though `number` has moved on by then.
    const int first = number + 1;
    for (;;) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view part = text.substr(pos, end - pos);
      if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      // Can end up one past the size of the text when the last line has no line end; the loops
      // compare with >= or <, so that ends them.
      pos = end + 1;
      ++number;
      // Only continuation lines lose their indentation here; the first part keeps it in case the
      // line is stored raw.
      if (!line.empty()) part = Trim(part);
      line += part;
      // A line kept as written is written back with one line end and must
      // read back the same: carriage returns at its end are line-end noise.
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line.back() != '\\') break;
      line.pop_back();
      if (pos >= text.size()) {
        // Nothing follows the last line: a mark there, kept, would join the
        // line with whatever is written after it.
        while (!line.empty() && (line.back() == '\\' || line.back() == '\r')) line.pop_back();
        break;
      }
    }
    const std::string_view body = Trim(line);
    // Blank lines and comments are not stored, so they do not come back from Serialize().
    if (body.empty() || body[0] == ';') continue;
    // Looks at the first line that is neither blank nor a comment. If that is no header, the
    // problem is reported once and the line is still parsed as content.
    if (!sawHeader) {
      sawHeader = true;
      if (body == kHeader || body == "REGEDIT4") continue;
      report(first, "the file does not begin with \"" + std::string(kHeader) + "\"");
    }
    if (body[0] == '[') {
      const std::string_view inner =
          body.back() == ']' ? body.substr(1, body.size() - 2) : std::string_view();
      // A key must be the root or lie below it, and the backslash test stops a longer name from
      // passing: with root "HKLM", "HKLM\Soft" is accepted and "HKLMX" is not. The root is matched
      // with its exact case. Lines starting with "[-" ask for a deletion and are refused.
      if (inner.empty() || inner[0] == '-' ||
          !(inner == root ||
            (inner.starts_with(root) && inner.size() > root.size() && inner[root.size()] == '\\'))) {
        report(first, "a key line that is not a key of " + std::string(root) + ": " + std::string(body));
        // Must come before keepRaw(), so that the line goes to the preamble. It also keeps the
        // values that follow from being added to the key before it.
        current = SIZE_MAX;
        keepRaw(line);
        continue;
      }
      const Key& key = hive.KeyFor(yulcore::ToUTF16(inner.substr(root.size())));
      // Stored as an index because a later KeyFor() may grow the list and leave the reference
      // dangling.
      current = static_cast<std::size_t>(&key - hive.keys.data());
      continue;
    }
    std::string_view rest = body;
    std::optional<std::string> name;
    // "@" stands for the key's default value, which is stored under the empty name.
    if (rest[0] == '@') {
      name = std::string();
      rest.remove_prefix(1);
    } else {
      name = Quoted(rest);
    }
    rest = Trim(rest);
    std::string why = "a line that is neither a key nor a value";
    std::optional<Value> value;
    if (name && !rest.empty() && rest[0] == '=') value = ParseData(rest.substr(1), why);
    if (value && current == SIZE_MAX) why = "a value outside any key";
    // A line that cannot be used is reported and also kept as written.
    if (!value || current == SIZE_MAX) {
      report(first, why);
      keepRaw(line);
      continue;
    }
    const std::u16string wideName = yulcore::ToUTF16(*name);
    auto& entries = hive.keys[current].entries;
    // Records the index the new entry is about to get; raw lines count too, as they share the
    // list. A duplicate changes the value but keeps the place and spelling of the first. This also
    // works when a key appears twice in the file, because KeyFor() then returns the same key.
    auto [known, added] = seen[current].try_emplace(Folded(wideName), entries.size());
    if (!added) {
      entries[known->second].value = std::move(*value);  // a later line of the same name wins
    } else {
      entries.push_back({false, {}, wideName, std::move(*value)});
    }
  }
  return hive;
}

// Writes the header, the preamble, then each key after a blank line. `root` has to be the one
// later given to Parse(), or the keys are refused there.
std::string HiveFile::Serialize(std::string_view root) const {
  std::string out(kHeader);
  out += "\n";
  for (const std::string& raw : preamble) out += raw + "\n";
  for (const Key& key : keys) {
    out += "\n[";
    out += root;
    if (!key.path.empty()) out += "\\" + yulcore::ToUTF8(key.path);
    out += "]\n";
    for (const Entry& e : key.entries) {
      if (e.raw) {
        out += e.text + "\n";
        continue;
      }
      out += e.name.empty() ? std::string("@") : "\"" + Escape(yulcore::ToUTF8(e.name)) + "\"";
      out += "=" + DataText(e.value) + "\n";
    }
  }
  return out;
}

// Finds the key or appends an empty one. The reference is good until the next key is added or
// erased, since the keys live in a growing list.
HiveFile::Key& HiveFile::KeyFor(std::u16string_view path) {
  const std::u16string normal = NormalisePath(path);
  for (Key& key : keys)
    if (SameName(key.path, normal)) return key;
  keys.push_back({normal, {}});
  return keys.back();
}

// Uses the same search as KeyFor() but adds nothing and returns null when the key is missing.
const HiveFile::Key* HiveFile::FindKey(std::u16string_view path) const {
  const std::u16string normal = NormalisePath(path);
  for (const Key& key : keys)
    if (SameName(key.path, normal)) return &key;
  return nullptr;
}

const Value* HiveFile::Find(std::u16string_view path, std::u16string_view name) const {
  const Key* key = FindKey(path);
  if (key == nullptr) return nullptr;
  // The raw test is needed because raw entries have an empty name and would otherwise be found as
  // the default value.
  for (const Entry& e : key->entries)
    if (!e.raw && SameName(e.name, name)) return &e.value;
  return nullptr;
}

// Creates the key when it does not exist. An existing value keeps its place and the spelling of
// its name.
void HiveFile::Set(std::u16string_view path, std::u16string_view name, const Value& value) {
  Key& key = KeyFor(path);
  for (Entry& e : key.entries)
    if (!e.raw && SameName(e.name, name)) {
      e.value = value;
      return;
    }
  key.entries.push_back({false, {}, std::u16string(name), value});
}

bool HiveFile::Erase(std::u16string_view path, std::u16string_view name) {
  const std::u16string normal = NormalisePath(path);
  for (Key& key : keys) {
    if (!SameName(key.path, normal)) continue;
    // Returns from the first matching key. The key stays even when its last value goes; EraseKey()
    // removes keys.
    return std::erase_if(key.entries, [&](const Entry& e) { return !e.raw && SameName(e.name, name); }) != 0;
  }
  return false;
}

bool HiveFile::EraseKey(std::u16string_view path) {
  const std::u16string normal = NormalisePath(path);
  const auto before = keys.size();
  // Takes the keys below the path along with it. The backslash must follow right after the path,
  // so erasing "Foo" removes "Foo\Bar" but not "Foobar".
  std::erase_if(keys, [&](const Key& key) {
    return SameName(key.path, normal) ||
           (key.path.size() > normal.size() && key.path[normal.size()] == u'\\' &&
            SameName(std::u16string_view(key.path).substr(0, normal.size()), normal));
  });
  return keys.size() != before;
}

// Names of the direct children, in order of first appearance. A child need not have a key of its
// own: "A\B\C" alone makes "B" a child of "A".
std::vector<std::u16string> HiveFile::SubKeys(std::u16string_view path) const {
  const std::u16string normal = NormalisePath(path);
  std::vector<std::u16string> names;
  for (const Key& key : keys) {
    std::u16string_view rest = key.path;
    if (!normal.empty()) {
      if (rest.size() <= normal.size() || rest[normal.size()] != u'\\' ||
          !SameName(rest.substr(0, normal.size()), normal))
        continue;
      rest.remove_prefix(normal.size() + 1);
    } else if (rest.empty()) {
      continue;
    }
    const std::u16string child(rest.substr(0, rest.find(u'\\')));
    // Several keys can lie below one child, so names already listed are skipped; the first
    // spelling met is the one returned.
    if (std::none_of(names.begin(), names.end(), [&](const std::u16string& n) { return SameName(n, child); }))
      names.push_back(child);
  }
  return names;
}

}  // namespace registry
