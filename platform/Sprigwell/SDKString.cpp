/*
 * Keeps texts as UTF-8 in one locked table and gives out handles of an id and a random check word.
 * The UTF-16 forms convert and then go through the UTF-8 ones, so the table has one kind of text.
 * The error and warning texts are apart from it, held per thread and used without a lock.
 */
#include "Sprigwell/SDKString.h"

#include <map>
#include <mutex>
#include <random>

#include "yulcore/Utf16.h"

namespace QV {

namespace {

struct Entry {
  std::uint64_t check;
  std::string text;
};

struct Table {
  std::mutex lock;
  std::uint64_t nextId = 1;
  std::mt19937_64 random{std::random_device{}()};
  std::map<std::uint64_t, Entry> entries;
};

Table& TheTable() {
  // Never deleted, so code that runs while the process exits can still use it.
  static Table* table = new Table();
  return *table;
}

// The live entry a handle names, or null; call under the lock.
std::map<std::uint64_t, Entry>::iterator Lookup(Table& table, const CvSDKString& handle) {
  auto found = table.entries.find(handle.id);
  // The id alone is not enough: a live id with the wrong check word is treated as unknown.
  if (found == table.entries.end() || found->second.check != handle.check) return table.entries.end();
  return found;
}

}  // namespace

CvSDKString SDKString::Allocate(std::string_view text) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  CvSDKString handle{table.nextId++, 0};
  // Drawn again on 0, so no live handle has a check word of 0.
  do handle.check = table.random();
  while (handle.check == 0);
  table.entries.emplace(handle.id, Entry{handle.check, std::string(text)});
  return handle;
}

CvSDKString SDKString::Allocate(std::u16string_view text) { return Allocate(yulcore::ToUTF8(text)); }

bool SDKString::Find(const CvSDKString& handle, std::string* text) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto found = Lookup(table, handle);
  if (found == table.entries.end()) return false;
  if (text != nullptr) *text = found->second.text;
  return true;
}

bool SDKString::Find(const CvSDKString& handle, std::u16string* text) {
  std::string utf8;
  if (!Find(handle, &utf8)) return false;
  if (text != nullptr) *text = yulcore::ToUTF16(utf8);
  return true;
}

bool SDKString::Deallocate(const CvSDKString& handle) {
  // The cast picks the std::string overload; a bare nullptr would fit both.
  return FindAndDeallocate(handle, static_cast<std::string*>(nullptr));
}

bool SDKString::FindAndDeallocate(const CvSDKString& handle, std::string* text) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto found = Lookup(table, handle);
  if (found == table.entries.end()) return false;
  // The text can be moved out because its entry is erased next. Both happen under one lock, so
  // when two threads free the same handle only one gets true.
  if (text != nullptr) *text = std::move(found->second.text);
  table.entries.erase(found);
  return true;
}

bool SDKString::FindAndDeallocate(const CvSDKString& handle, std::u16string* text) {
  std::string utf8;
  // The handle is freed even when text is null.
  if (!FindAndDeallocate(handle, &utf8)) return false;
  if (text != nullptr) *text = yulcore::ToUTF16(utf8);
  return true;
}

std::size_t SDKString::LiveCount() {
  Table& table = TheTable();
  std::lock_guard<std::mutex> hold(table.lock);
  return table.entries.size();
}

namespace {
thread_local std::u16string errorText;
thread_local std::u16string warningText;
}  // namespace

void SDKErrors::SetSDKErrorString(const std::u16string& text) { errorText = text; }
void SDKErrors::SetSDKWarningString(const std::u16string& text) { warningText = text; }
std::u16string SDKErrors::GetSDKErrorString() { return errorText; }
std::u16string SDKErrors::GetSDKWarningString() { return warningText; }
void SDKErrors::Clear() {
  errorText.clear();
  warningText.clear();
}

}  // namespace QV
