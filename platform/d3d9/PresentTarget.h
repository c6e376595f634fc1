#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "d3d9/D3D9Types.h"

namespace d3d9 {

// A back buffer whose contents need not survive the present (a discarding
// swap chain): a target that would copy all of it may keep the memory
// instead. It then sets `taken` and puts in `replacement` a block of the same
// `bytes` that it no longer needs (or null, and the swap chain allocates
// one). Blocks come from std::aligned_alloc (alignment 64) and are freed with
// std::free.
struct BackBufferHandOver {
  std::uint8_t* block = nullptr;
  std::size_t bytes = 0;
  bool taken = false;
  std::uint8_t* replacement = nullptr;
};

// What Present hands to a window: `width` x `height` pixels of a back buffer,
// rows of `pitch` bytes, four bytes a pixel (blue, green, red, alpha or pad),
// to be shown with their top-left corner at (`x`, `y`) of the window's client
// area. The pixels are valid only during the call, unless the target takes
// the back buffer through `handOver` (null when it may not).
struct PresentedRect {
  const std::uint8_t* pixels = nullptr;
  std::int32_t pitch = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  D3DFORMAT format = D3DFMT_X8R8G8B8;
  BackBufferHandOver* handOver = nullptr;
};

// A window the device presents into. The native window registers one; tests
// register a capture target. Calls come on the drawing thread.
class PresentTarget {
 public:
  virtual ~PresentTarget() = default;
  // The client-area size, used for back buffers created with size 0. False
  // when the window has none yet.
  virtual bool ClientSize(std::uint32_t* width, std::uint32_t* height) = 0;
  virtual void Present(const PresentedRect& rect) = 0;
};

// Registers the target of a window handle, replacing an earlier one. A null
// target removes it. When this returns, no Present into a replaced or
// removed target is running any more.
void RegisterPresentTarget(HWND window, std::shared_ptr<PresentTarget> target);
void UnregisterPresentTarget(HWND window);

// The target of a window, or null.
std::shared_ptr<PresentTarget> FindPresentTarget(HWND window);

// Runs `fn` with the target of `window` while the registry guarantees that
// it stays registered; false when there is none.
bool WithPresentTarget(HWND window, void (*fn)(PresentTarget&, void*), void* context);

}  // namespace d3d9
