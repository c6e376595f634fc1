#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace PQ {

// {C4E1A7B2-3F58-4D2A-9E6C-1B7D0F83A5E4}
inline constexpr com::GUID kIID_IVideoFrameMemoryAccess{
    0xC4E1A7B2, 0x3F58, 0x4D2A, {0x9E, 0x6C, 0x1B, 0x7D, 0x0F, 0x83, 0xA5, 0xE4}};

// Raw memory a plug-in keeps beside its frames (decoder state, a frame
// before it is unpacked): whole pages, zeroed when made, and what they cost.
class IVideoFrameMemoryAccess : public KWB::KWBUnknown {
 public:
  virtual std::uint8_t* GetMemory() = 0;
  // Bytes usable (as asked for) and bytes held (whole pages): the cost the
  // media manager books.
  virtual std::int64_t GetSize() const = 0;
  virtual std::int64_t GetCost() const = 0;
};

// Pages for `bytes` bytes (1 to kMaxFrameBytes of FrameLayout.h): 0, or a
// negative result and an empty `memory`.
std::int32_t CreateVideoFrameMemoryAccess(KWB::InterfaceRef<IVideoFrameMemoryAccess>& memory,
                                          std::int64_t bytes);

}  // namespace PQ
