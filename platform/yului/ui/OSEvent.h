#pragma once

#include <cstddef>
#include <cstdint>

namespace yului::ui {

// An event of the operating system handed to a window node's client
// function: a message number with its two parameters, and for data carried
// from another process (WM_COPYDATA) the data itself.
struct OSEvent {
  static constexpr std::uint32_t kDeviceChange = 0x219;  // first parameter 7: devices changed
  static constexpr std::uint32_t kCopyData = 74;         // first parameter: the data's tag

  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  const void* data = nullptr;
  std::size_t dataSize = 0;
};

}  // namespace yului::ui
