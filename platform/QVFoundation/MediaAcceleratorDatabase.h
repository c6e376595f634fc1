#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace QV {

// {B18E1B56-36C4-4F21-B3C4-70154FF9810D}
inline constexpr com::GUID kIID_IMediaAcceleratorCopy{
    0xB18E1B56, 0x36C4, 0x4F21, {0xB3, 0xC4, 0x70, 0x15, 0x4F, 0xF9, 0x81, 0x0D}};

// An importer module that keeps accelerator files (indexes and the like
// beside the media): told when media moved, so it can move its files along.
class IMediaAcceleratorCopy : public KWB::KWBUnknown {
 public:
  // 0, or a negative result.
  virtual std::int32_t ReattachAccelerator(const std::u16string& oldPath, const std::u16string& newPath) = 0;
};

// The process's accelerator handlers, by the extension of their files.
class MediaAcceleratorDatabase {
 public:
  // Registers `handler` for accelerator files ending in `extension` (with or
  // without its dot; case does not matter). A module registers once per
  // load, so registering the same handler again for an extension changes
  // nothing; an empty extension or a null handler is ignored.
  static void RegisterAcceleratorHandler(std::u16string_view extension,
                                         const KWB::InterfaceRef<IMediaAcceleratorCopy>& handler);
  // Removes every registration of `handler` (a module that unloads).
  static void UnregisterAcceleratorHandler(const IMediaAcceleratorCopy* handler);
  // The handlers of an extension, in the order registered.
  static std::vector<KWB::InterfaceRef<IMediaAcceleratorCopy>> GetAcceleratorHandlers(
      std::u16string_view extension);
};

}  // namespace QV
