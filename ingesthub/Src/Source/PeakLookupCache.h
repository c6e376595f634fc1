#pragma once

#include <cstdint>
#include <string>

#include "IngesthubExport.h"
#include "com/Guid.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// The process's memory of peak files: which file holds the peaks of which
// source (its identity: channel count, rate, stream index and content
// Guid), so that a file's header is read once. Two maps under one lock:
// identity to path, and path to whether its header was unreadable; both are
// dropped when more than 1000 paths are known, and at library shut-down.
class INGESTHUB_API PeakLookupCache {
 public:
  static constexpr std::size_t kMaxPaths = 1000;

  // The identity of a peak file's source.
  static com::GUID Identity(std::uint32_t channelCount, const yulmediatypes::FrameRate& rate,
                            std::uint32_t streamIndex, const yulcore::utility::Guid& sourceGuid);
  // The known peak file of that identity that still exists, or empty.
  static std::u16string FindPeakFile(std::uint32_t channelCount, const yulmediatypes::FrameRate& rate,
                                     std::uint32_t streamIndex, const yulcore::utility::Guid& sourceGuid);
  // Whether the file at `path` holds the peaks of that identity (its header
  // read the first time, complete or not).
  static bool IsMatchingPeakFile(const std::u16string& path, std::uint32_t channelCount,
                                 const yulmediatypes::FrameRate& rate, std::uint32_t streamIndex,
                                 const yulcore::utility::Guid& sourceGuid);
  static void Clear();
  // Paths known.
  static std::size_t KnownPaths();
};

// The content Guid in the header of the peak file at `path`.
INGESTHUB_API bool GetPeakFileSourceGuid(const std::u16string& path, yulcore::utility::Guid* guid);

}  // namespace QV
