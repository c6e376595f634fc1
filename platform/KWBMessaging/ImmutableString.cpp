#include "KWBMessaging/ImmutableString.h"

#include <mutex>
#include <unordered_set>

namespace KWB {

namespace {

// Strings are never removed: a node's address stays valid for the process.
struct InternTable {
  std::mutex mutex;
  std::unordered_set<std::string> strings;
};

InternTable& Table() {
  static InternTable* table = new InternTable;
  return *table;
}

const std::string* Intern(std::string_view text) {
  InternTable& table = Table();
  std::lock_guard<std::mutex> hold(table.mutex);
  return &*table.strings.emplace(text).first;
}

}  // namespace

ImmutableString::ImmutableString() : ImmutableString(std::string_view()) {}

ImmutableString::ImmutableString(std::string_view text) : text_(Intern(text)) {}

}  // namespace KWB
