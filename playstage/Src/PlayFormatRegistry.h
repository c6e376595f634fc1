#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "PlayerSDK.h"

namespace QV {

class PlayerModule;

// One play-format record as the plug-in filled it, byte for byte.
using PlayFormatBytes = std::array<std::uint8_t, PM_FORMAT_RECORD_SIZE>;

// The fields the host reads, from the little-endian record.
PlayFormatRecord ReadPlayFormat(const PlayFormatBytes& bytes);
// Whether a record value answers a query value (the query's "many", "nbas"
// and "????" are wildcards).
bool PlayCodeMatches(std::uint32_t query, std::uint32_t value);

// Every play format of every player module, in the order declared. Modules
// are added while plug-ins load and read by the host and the work queue's
// thread, so the list is locked.
class PlayFormatRegistry {
 public:
  static PlayFormatRegistry& Instance();

  void Add(const std::vector<PlayFormatBytes>& records, PlayerModule* module);
  // Distinct modules that serve the pair: exact matches first, then the type
  // with a wildcard subtype, the subtype with a wildcard type, full wildcards.
  std::vector<KWB::InterfaceRef<PlayerModule>> FindPlayerModules(std::uint32_t first, std::uint32_t second);
  // Lets go of every entry (the factory's end).
  void Clear();
  std::size_t Size();

 private:
  struct Entry {
    PlayFormatRecord record;
    KWB::InterfaceRef<PlayerModule> module;
  };
  std::mutex lock_;
  std::vector<Entry> entries_;
};

}  // namespace QV
