/*
 * Holds the live key mappings in one ordered list and converts them to and from XML. Loading turns
 * the entries into plain records, replaces the list once the root element has proved right, and
 * then runs the changed callback. Saving walks the list in order and turns command ids back into
 * names. Both directions ask CommandRegistry, so commands must be registered before a key map that
 * uses them is loaded. Lookups scan from the front, so the order of the list decides which command
 * answers a key.
 */
#include "zul/uisupport/KeyCommandManager.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <utility>

#include "yulcore/Utf16.h"
#include "yulcore/WholeFileWriter.h"
#include "yulcore/XmlEscape.h"
#include "zul/uisupport/CommandRegistry.h"
#include "zul/uisupport/TextUtils.h"
#include "zul/uisupport/XmlElementTree.h"

namespace zul::uisupport {

namespace kc = yului::ui::keycode;
namespace mod = yului::ui::modifier;

namespace {

// What an entry can say about a mapping. Action, data and flag have no element in the file, so the
// loader fills them in as kKeyDown, null and false.
struct Parsed {
  CommandID command = 0;
  yului::ui::KeyboardCode key = 0;
  yului::ui::Modifiers modifiers;
  bool hold = false;
};

// One "keycmd" entry, or the reason it cannot be used.
std::optional<Parsed> ParseEntry(const XmlElement& entry, std::string& why) {
  Parsed p;
  // The counts are checked after the loop, so the elements may come in any order and a second
  // command or key is noticed instead of replacing the first.
  int cmds = 0, keys = 0, mods = 0, holds = 0;
  for (const auto& child : entry.children) {
    const std::u16string& name = child->name;
    if (name == u"cmd") {
      ++cmds;
      // The name is trimmed, so line breaks and indentation around it do no harm; the text of
      // uchar is not, because a lone space is a key there.
      std::string text = TextUtils::Trim(yulcore::ToUTF8(child->text));
      std::optional<CommandID> id = CommandRegistry::Get().LookupCommandID(text);
      if (!id) {
        why = "unknown command \"" + text + "\"";
        return std::nullopt;
      }
      p.command = *id;
    } else if (name == u"uchar") {
      ++keys;
      const std::u16string& c = child->text;
      // A character beyond U+FFFF takes two UTF-16 units and fails the size test. A lone surrogate
      // passes that test but is no character, so it is refused by itself.
      if (c.size() != 1 || c[0] < 0x20 || c[0] == 0x7f || yulcore::IsHighSurrogate(c[0]) ||
          yulcore::IsLowSurrogate(c[0])) {
        why = "\"" + yulcore::ToUTF8(c) + "\" is not one character";
        return std::nullopt;
      }
      // Space gets its named code, the one GetShortcutString has a word for.
      p.key = c[0] == u' ' ? kc::kSpace : kc::Character(c[0]);
    } else if (name == u"key") {
      ++keys;
      std::optional<std::int32_t> code = TextUtils::ParseInt32(yulcore::ToUTF8(child->text));
      // Both bounds are excluded: 0 and kNeverCaptured itself are refused, as is text that is not
      // a number.
      if (!code || *code <= 0 || *code >= static_cast<std::int32_t>(kc::kNeverCaptured)) {
        why = "key code \"" + TextUtils::Trim(yulcore::ToUTF8(child->text)) + "\" is not one";
        return std::nullopt;
      }
      p.key = static_cast<yului::ui::KeyboardCode>(*code);
    } else if (name == u"mod") {
      ++mods;
      for (const auto& m : child->children) {
        // 0 marks an unknown name. A modifier given twice is refused as well, and either case
        // drops the whole entry, not just the modifier.
        std::uint8_t bit = m->name == u"shift"    ? mod::kShift
                           : m->name == u"cmdkey" ? mod::kCommand
                           : m->name == u"alt"    ? mod::kAlt
                                                  : 0;
        if (bit == 0 || p.modifiers.IsSet(bit)) {
          why = "modifier \"" + yulcore::ToUTF8(m->name) + "\" unknown or repeated";
          return std::nullopt;
        }
        p.modifiers.Set(bit);
      }
    } else if (name == u"hold") {
      ++holds;
      p.hold = true;
    } else {
      why = "unexpected element \"" + yulcore::ToUTF8(name) + "\"";
      return std::nullopt;
    }
  }
  // uchar and key share one counter, so an entry with both has keys == 2 and fails like an entry
  // with neither. Modifiers and hold may be missing.
  if (cmds != 1 || keys != 1 || mods > 1 || holds > 1) {
    why = cmds != 1 ? "needs one command" : keys != 1 ? "needs one key (uchar or key)" : "repeated element";
    return std::nullopt;
  }
  return p;
}

// The reverse of the key parsing in ParseEntry. A character is taken from the low 16 bits, so its
// UTF-8 form needs at most three bytes, and it is escaped because a key such as the ampersand
// would break the XML. Other keys are written as decimal codes.
std::string KeyElement(yului::ui::KeyboardCode key) {
  if (kc::IsCharacter(key)) {
    char32_t c = static_cast<char32_t>(key & 0xFFFF);
    char utf8[4];
    std::size_t n = yulcore::EncodeUTF8(c, utf8);
    std::string out = "<uchar>";
    yulcore::xml::AppendEscaped(out, std::string_view(utf8, n));
    return out + "</uchar>";
  }
  return "<key>" + std::to_string(key) + "</key>";
}

}  // namespace

KeyCommandManager& KeyCommandManager::Get() {
  static KeyCommandManager manager;
  return manager;
}

void KeyCommandManager::Changed() {
  // Runs a copy, so a callback that calls SetChangedCallback does not destroy the function being
  // executed. With no callback set nothing happens.
  if (std::function<void()> callback = changed_) callback();
}

bool KeyCommandManager::LoadKeyMappings(const std::u16string& file) {
  std::ifstream in(yulcore::ToUTF8(file), std::ios::binary);
  if (!in) {
    CommandRegistry::Report("key map " + yulcore::ToUTF8(file) + ": cannot be read");
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadKeyMappingsFromBuffer({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

bool KeyCommandManager::LoadKeyMappingsFromBuffer(std::span<const std::uint8_t> bytes) {
  std::string error;
  std::unique_ptr<XmlElement> root = XmlElementTree::Parse(bytes, &error);
  // Up to here nothing has been changed, so a false return keeps the old mappings and does not run
  // the callback.
  if (!root || root->name != u"keymap") {
    CommandRegistry::Report("key map: " + (root ? "the root element is not \"keymap\"" : error));
    return false;
  }
  std::vector<Parsed> entries;
  int index = 0;
  for (const auto& entry : root->children) {
    // The index starts at 0 and also counts skipped entries, so a report gives the element's true
    // place under the root.
    std::string where = "key map, entry " + std::to_string(index++);
    if (entry->name != u"keycmd") {
      CommandRegistry::Report(where + ": unexpected element \"" + yulcore::ToUTF8(entry->name) +
                              "\", skipped");
      continue;
    }
    std::string why;
    if (std::optional<Parsed> p = ParseEntry(*entry, why))
      entries.push_back(*p);
    else
      CommandRegistry::Report(where + ": " + why + ", skipped");
  }
  // The map is taken as written: a key it gives to two commands stays with
  // both (the first answers a press, and the shortcut editor asks before
  // taking it from them); only repeats of one mapping are dropped.
  mappings_.clear();
  for (const Parsed& p : entries) {
    KeyCommand k(p.command, p.key, p.modifiers, kKeyDown, nullptr, p.hold, false);
    // SameKey does not look at the hold flag, so it is compared separately: a plain and a hold
    // mapping of one command on one key are different mappings and both stay.
    bool repeated = std::any_of(mappings_.begin(), mappings_.end(), [&](const KeyCommand& m) {
      return m.GetCommandID() == k.GetCommandID() && m.SameKey(k) && m.GetIsRepeat() == k.GetIsRepeat();
    });
    if (!repeated) mappings_.push_back(k);
  }
  // Runs after the list is complete, so the callback can read the new mappings; it runs even when
  // every entry was skipped.
  Changed();
  return true;
}

bool KeyCommandManager::SaveKeyMappingsToBuffer(std::vector<std::uint8_t>& bytes) const {
  // In the order the mappings are held: a key a map gives to two commands
  // answers with the first of them, and must still do so when the saved map
  // is loaded again.
  std::vector<const KeyCommand*> ordered;
  // The pointers lead into mappings_ and hold only because nothing changes the list during the
  // save.
  for (const KeyCommand& k : mappings_) ordered.push_back(&k);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<keymap>\n";
  for (const KeyCommand* k : ordered) {
    std::optional<std::string> name = CommandRegistry::Get().LookupCommandName(k->GetCommandID());
    if (!name) continue;  // commands without a name cannot be bound by a key map
    text += "\t<keycmd>\n\t\t<cmd>";
    yulcore::xml::AppendEscaped(text, *name);
    text += "</cmd>\n\t\t" + KeyElement(k->GetKeyboardCode()) + "\n";
    yului::ui::Modifiers m = k->GetModifiers();
    // Without modifiers the element is left out, which ParseEntry reads back as none set.
    if (!m.None()) {
      text += "\t\t<mod>";
      if (m.IsSet(mod::kShift)) text += "<shift/>";
      if (m.IsSet(mod::kCommand)) text += "<cmdkey/>";
      if (m.IsSet(mod::kAlt)) text += "<alt/>";
      text += "</mod>\n";
    }
    if (k->GetIsRepeat()) text += "\t\t<hold/>\n";
    text += "\t</keycmd>\n";
  }
  text += "</keymap>\n";
  bytes.assign(text.begin(), text.end());
  return true;
}

bool KeyCommandManager::SaveKeyMappings(const std::u16string& file) const {
  std::vector<std::uint8_t> bytes;
  SaveKeyMappingsToBuffer(bytes);
  // The whole text is built in memory first, so the result of this single write is the result of
  // the save.
  return yulcore::filesupport::WholeFileWriter::Write(yulcore::ToUTF8(file),
                                                      std::string(bytes.begin(), bytes.end()));
}

void KeyCommandManager::AddKeyMapping(CommandID command, yului::ui::KeyboardCode key,
                                      yului::ui::Modifiers modifiers, int action, void* data, bool hold,
                                      bool flag) {
  KeyCommand added(command, key, modifiers, action, data, hold, flag);
  // The key belongs to this command from now on.
  mappings_.erase(std::remove_if(mappings_.begin(), mappings_.end(),
                                 [&](const KeyCommand& k) {
                                   // Another command loses the key whether it held it plain or as
                                   // a hold; the command itself loses only a mapping with the same
                                   // hold flag. Example: command 5 has Ctrl+Z as a plain mapping.
                                   // Adding it to 5 as a hold keeps both, and adding it to command
                                   // 6 then removes both.
                                   return k.SameKey(added) &&
                                          (k.GetCommandID() != command || k.GetIsRepeat() == hold);
                                 }),
                  mappings_.end());
  // New mappings go to the end, so adding an existing one again moves it behind the others in the
  // shortcut list and in the saved file.
  mappings_.push_back(added);
  Changed();
}

void KeyCommandManager::RemoveKeyMapping(CommandID command, yului::ui::KeyboardCode key,
                                         yului::ui::Modifiers modifiers, int action, void*, bool hold, bool) {
  KeyCommand probe(command, key, modifiers, action, nullptr, hold, false);
  auto before = mappings_.size();
  mappings_.erase(std::remove_if(mappings_.begin(), mappings_.end(),
                                 [&](const KeyCommand& k) {
                                   // All of command, key, modifiers, action and hold flag must
                                   // agree; data and flag play no part in the match.
                                   return k.GetCommandID() == command && k.SameKey(probe) &&
                                          k.GetIsRepeat() == hold;
                                 }),
                  mappings_.end());
  // Removing a mapping that does not exist leaves the size as it was, and the callback is not run.
  if (mappings_.size() != before) Changed();
}

void KeyCommandManager::RemoveAllKeyMappings() {
  mappings_.clear();
  Changed();
}

// Hands out copies, which stay usable when the mappings change later; whatever the caller had in
// the list is dropped first.
void KeyCommandManager::GetShortcutList(CommandID command, std::vector<KeyCommand>& out) const {
  out.clear();
  for (const KeyCommand& k : mappings_)
    if (k.GetCommandID() == command) out.push_back(k);
}

// Gives the first match in list order, and the modifiers must be equal, so Ctrl+Shift+Z does not
// find a mapping of Ctrl+Z. The pointer leads into mappings_: use it before the next load, add or
// remove.
const KeyCommand* KeyCommandManager::FindMapping(yului::ui::KeyboardCode key, yului::ui::Modifiers modifiers,
                                                 bool hold, int action) const {
  for (const KeyCommand& k : mappings_)
    if (k.GetKeyboardCode() == key && k.GetModifiers() == modifiers && k.GetKeyAction() == action &&
        k.GetIsRepeat() == hold)
      return &k;
  return nullptr;
}

std::u16string KeyCommandManager::GetShortcutString(yului::ui::KeyboardCode key,
                                                    yului::ui::Modifiers modifiers) {
  if (key == kc::kNone) return {};
  static const std::map<yului::ui::KeyboardCode, const char16_t*> kNames = {
      {kc::kSpace, u"Space"},
      {kc::kBackspace, u"Backspace"},
      {kc::kTab, u"Tab"},
      {kc::kReturn, u"Return"},
      {kc::kEnter, u"Enter"},
      {kc::kEscape, u"Esc"},
      {kc::kF1, u"F1"},
      {kc::kKeypadMultiply, u"Num *"},
      {kc::kDelete, u"Del"},
      {kc::kHome, u"Home"},
      {kc::kEnd, u"End"},
      {kc::kPageUp, u"PgUp"},
      {kc::kPageDown, u"PgDn"},
      {kc::kInsert, u"Ins"},
      {kc::kLeft, u"Left"},
      {kc::kRight, u"Right"},
      {kc::kUp, u"Up"},
      {kc::kDown, u"Down"},
      {kc::kShift, u"Shift"},
      {kc::kControl, u"Ctrl"},
      {kc::kAlt, u"Alt"},
      {kc::kMeta, u"Meta"},
      {kc::kCapsLock, u"Caps Lock"},
      {kc::kNumLock, u"Num Lock"},
      {kc::kScrollLock, u"Scroll Lock"},
  };
  std::u16string text;
  // The prefixes have a fixed order, so a combination reads the same however its modifiers were
  // set.
  if (modifiers.IsSet(mod::kCommand)) text += u"Ctrl+";
  if (modifiers.IsSet(mod::kAlt)) text += u"Alt+";
  if (modifiers.IsSet(mod::kShift)) text += u"Shift+";
  if (kc::IsCharacter(key)) {
    text += static_cast<char16_t>(key & 0xFFFF);
  } else if (key >= kc::kF2 && key <= kc::kF12) {
    // Relies on consecutive codes from kF2 to kF12: kF2 + 3 gives 3 + 2, so "F5". F1 is outside
    // this range and comes from the table.
    text += u"F" + yulcore::ToUTF16(std::to_string(key - kc::kF2 + 2));
  } else if (auto it = kNames.find(key); it != kNames.end()) {
    text += it->second;
  } else {
    // A key without a name still gets a readable text, made of its decimal code.
    text += u"Key " + yulcore::ToUTF16(std::to_string(key));
  }
  return text;
}

}  // namespace zul::uisupport
