/*
 * Remembers, for the life of the process, which peak file belongs to which combination of
 * channels, rate, stream index and source Guid. IsMatchingPeakFile fills the maps by reading file
 * headers; FindPeakFile only looks up what was recorded that way and reads no header. Both go
 * through Identity, which turns the four values into one key. One mutex guards both maps, and file
 * access is kept outside it.
 */
#include "PeakLookupCache.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include "AudioPeakFile.h"
#include "KWBFoundation/MixHash.h"
#include "yulcore/Utf16.h"

namespace QV {

namespace {

// Orders Guids field by field, as std::map needs for its keys.
struct GuidLess {
  bool operator()(const com::GUID& a, const com::GUID& b) const {
    return std::tie(a.data1, a.data2, a.data3, a.data4) < std::tie(b.data1, b.data2, b.data3, b.data4);
  }
};

struct Maps {
  std::mutex lock;
  std::map<com::GUID, std::u16string, GuidLess> byIdentity;
  // Readable files are entered too, with false, so this also serves as the list of paths already
  // examined.
  std::map<std::u16string, bool> bad;  // path -> its header was unreadable
};

Maps& State() {
  // Never deleted, so no destructor can run at exit while another thread still uses the maps.
  static Maps* maps = new Maps;  // lives as long as the process
  return *maps;
}

bool Exists(const std::u16string& path) {
  // With the error code, a failed file query counts as "not there" instead of throwing.
  std::error_code error;
  return !path.empty() &&
         std::filesystem::is_regular_file(std::filesystem::path(yulcore::ToUTF8(path)), error);
}

// Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01.
void Put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

com::GUID PeakLookupCache::Identity(std::uint32_t channelCount, const yulmediatypes::FrameRate& rate,
                                    std::uint32_t streamIndex, const yulcore::utility::Guid& sourceGuid) {
  // The text, the Guid's 16 bytes, the channel count, the rate (its ticks a
  // frame) and the stream index, little-endian.
  std::uint8_t bytes[16 + 16 + 4 + 8 + 4] = {};
  // Exactly 16 characters, without the terminating zero. The fields follow at offsets 16, 32, 36
  // and 44 and fill the 48 bytes.
  std::memcpy(bytes, "Peak lookup guid", 16);
  const com::GUID& g = sourceGuid.Value();
  Put32(bytes + 16, g.data1);
  bytes[20] = static_cast<std::uint8_t>(g.data2), bytes[21] = static_cast<std::uint8_t>(g.data2 >> 8);
  bytes[22] = static_cast<std::uint8_t>(g.data3), bytes[23] = static_cast<std::uint8_t>(g.data3 >> 8);
  std::memcpy(bytes + 24, g.data4.data(), 8);
  Put32(bytes + 32, channelCount);
  const auto ticks = static_cast<std::uint64_t>(rate.GetTicksPerFrame());
  Put32(bytes + 36, static_cast<std::uint32_t>(ticks));
  Put32(bytes + 40, static_cast<std::uint32_t>(ticks >> 32));
  Put32(bytes + 44, streamIndex);
  KWB::HashValue hash;
  hash.AddByteCount(sizeof bytes);
  KWB::MixHash::MixInData(hash, bytes, sizeof bytes);
  return hash.AsGuid();
}

std::u16string PeakLookupCache::FindPeakFile(std::uint32_t channelCount, const yulmediatypes::FrameRate& rate,
                                             std::uint32_t streamIndex,
                                             const yulcore::utility::Guid& sourceGuid) {
  const com::GUID identity = Identity(channelCount, rate, streamIndex, sourceGuid);
  std::u16string path;
  {
    Maps& maps = State();
    std::lock_guard hold(maps.lock);
    auto it = maps.byIdentity.find(identity);
    if (it == maps.byIdentity.end()) return {};
    // Copied under the lock so that the file check below can run without it.
    path = it->second;
  }
  return Exists(path) ? path : std::u16string();
}

bool PeakLookupCache::IsMatchingPeakFile(const std::u16string& path, std::uint32_t channelCount,
                                         const yulmediatypes::FrameRate& rate, std::uint32_t streamIndex,
                                         const yulcore::utility::Guid& sourceGuid) {
  if (!Exists(path)) return false;
  const com::GUID wanted = Identity(channelCount, rate, streamIndex, sourceGuid);
  Maps& maps = State();
  {
    std::lock_guard hold(maps.lock);
    auto known = maps.bad.find(path);
    // A path seen before is answered from the maps without opening the file again, until the maps
    // are cleared.
    if (known != maps.bad.end()) {
      if (known->second) return false;
      auto it = maps.byIdentity.find(wanted);
      return it != maps.byIdentity.end() && it->second == path;
    }
  }
  // The header is read outside the lock: another thread may read it too,
  // and both record the same.
  std::uint32_t channels = 0, stream = 0;
  yulmediatypes::FrameRate fileRate = yulmediatypes::kFrameRate_Zero;
  yulcore::utility::Guid guid;
  const bool read = AudioPeakFile::ReadPeakFileHeader(path, &channels, &fileRate, &stream, &guid);
  std::lock_guard hold(maps.lock);
  // Checked before adding, so the map may reach kMaxPaths + 1 entries; the next header read then
  // empties both maps, which keeps both bounded.
  if (maps.bad.size() > kMaxPaths) {
    maps.bad.clear();
    maps.byIdentity.clear();
  }
  maps.bad[path] = !read;
  if (!read) return false;
  // Recorded under the identity in the header, not the wanted one. A file of stream 1 tested for
  // stream 0 returns false here, yet FindPeakFile can then find it for stream 1.
  const com::GUID found = Identity(channels, fileRate, stream, guid);
  maps.byIdentity[found] = path;
  return found == wanted;
}

void PeakLookupCache::Clear() {
  Maps& maps = State();
  std::lock_guard hold(maps.lock);
  maps.bad.clear();
  maps.byIdentity.clear();
}

std::size_t PeakLookupCache::KnownPaths() {
  Maps& maps = State();
  std::lock_guard hold(maps.lock);
  return maps.bad.size();
}

// Reads the header on every call and leaves the maps alone; the null arguments are values not
// wanted here.
bool GetPeakFileSourceGuid(const std::u16string& path, yulcore::utility::Guid* guid) {
  return AudioPeakFile::ReadPeakFileHeader(path, nullptr, nullptr, nullptr, guid);
}

}  // namespace QV
