/*
 * Decodes play-format records and finds the modules that serve a type and subtype. Entries keep
 * the order in which they were added, and a lookup walks them in four passes from the most
 * specific match to the least. One lock guards the list, and results carry references of their
 * own, so they stay valid after it is released.
 */
#include "PlayFormatRegistry.h"

#include <algorithm>
#include <cstring>

#include "PlayerModule.h"
#include "base/ByteOrder.h"

namespace QV {

PlayFormatRecord ReadPlayFormat(const PlayFormatBytes& bytes) {
  PlayFormatRecord record{};
  const std::uint8_t* p = bytes.data();
  // Reading at fixed offsets keeps the result independent of the host's byte order and of the
  // buffer's alignment.
  record.formatSubtype = base::bytes::GetLE32(p + 0);
  record.formatVariant = base::bytes::GetLE32(p + 4);
  record.formatType = base::bytes::GetLE32(p + 8);
  record.formatFlags = base::bytes::GetLE32(p + 12);
  record.formatAnswer = base::bytes::GetLE32(p + 16);
  record.capabilityBits = base::bytes::GetLE32(p + 20);
  record.formatVersion = base::bytes::GetLE32(p + 24);
  std::memcpy(record.reserved, p + 28, sizeof record.reserved);
  return record;
}

bool PlayCodeMatches(std::uint32_t query, std::uint32_t value) {
  switch (query) {
    case PM_CODE_MANY:
      return true;
    case PM_CODE_NBAS:
      return value != PM_CODE_WILDCARD && value != 0;
    case PM_CODE_WILDCARD:
      // In a record, 0 means the same as the wildcard code.
      return value == PM_CODE_WILDCARD || value == 0;
    default:
      // A record's wildcard does not answer a specific query here; FindPlayerModules reaches it in
      // its later passes.
      return query == value;
  }
}

PlayFormatRegistry& PlayFormatRegistry::Instance() {
  // Never destroyed: a module let go while the process ends may still look.
  static auto* registry = new PlayFormatRegistry;
  return *registry;
}

void PlayFormatRegistry::Add(const std::vector<PlayFormatBytes>& records, PlayerModule* module) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const PlayFormatBytes& bytes : records)
    entries_.push_back({ReadPlayFormat(bytes), KWB::InterfaceRef<PlayerModule>(module)});
}

std::vector<KWB::InterfaceRef<PlayerModule>> PlayFormatRegistry::FindPlayerModules(std::uint32_t first,
                                                                                   std::uint32_t second) {
  std::vector<KWB::InterfaceRef<PlayerModule>> found;
  std::lock_guard<std::mutex> hold(lock_);
  auto pass = [&](auto takes) {
    for (const Entry& entry : entries_) {
      // Records without the selectable flag are passed over in every pass.
      if ((entry.record.formatFlags & PM_FORMAT_SELECTABLE) == 0 || !takes(entry.record)) continue;
      const bool known = std::any_of(found.begin(), found.end(),
                                     [&](const auto& module) { return module.Get() == entry.module.Get(); });
      // A module keeps the place of its first match, even if later passes match it again.
      if (!known) found.push_back(entry.module);
    }
  };
  // For two specific codes, a full-wildcard module added first still comes after an exact match
  // added later. The variant never excludes a record, as PM_CODE_MANY accepts any value.
  pass([&](const PlayFormatRecord& r) {
    return PlayCodeMatches(first, r.formatType) && PlayCodeMatches(second, r.formatSubtype) &&
           PlayCodeMatches(PM_CODE_MANY, r.formatVariant);
  });
  pass([&](const PlayFormatRecord& r) {
    return PlayCodeMatches(first, r.formatType) && PlayCodeMatches(PM_CODE_WILDCARD, r.formatSubtype);
  });
  pass([&](const PlayFormatRecord& r) {
    return PlayCodeMatches(PM_CODE_WILDCARD, r.formatType) && PlayCodeMatches(second, r.formatSubtype);
  });
  pass([&](const PlayFormatRecord& r) {
    return PlayCodeMatches(PM_CODE_WILDCARD, r.formatType) &&
           PlayCodeMatches(PM_CODE_WILDCARD, r.formatSubtype);
  });
  return found;
}

void PlayFormatRegistry::Clear() {
  // Declared outside the locked block so that the module references drop after the lock is
  // released; a module destroyed here can then call the registry without deadlocking.
  std::vector<Entry> gone;
  {
    std::lock_guard<std::mutex> hold(lock_);
    gone.swap(entries_);
  }
}

std::size_t PlayFormatRegistry::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

}  // namespace QV
