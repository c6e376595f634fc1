#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "Pictline/CPix.h"

namespace playstage_test {

// The BGRA bytes of a pixel handle's rows, packed.
inline std::vector<std::uint8_t> Pixels(CPixHand pix) {
  YW::Rect bounds;
  cpixGetBounds(pix, &bounds);
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y = 0; y < bounds.bottom - bounds.top; ++y) {
    const std::uint8_t* row = cpixGetPixels(pix) + static_cast<std::ptrdiff_t>(y) * cpixGetRowbytes(pix);
    bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(bounds.right - bounds.left) * 4);
  }
  return bytes;
}

// What the reference player handed the host: each frame's pixels by frame
// number, scrubbed frames apart, and how many came without a picture.
struct FrameBook {
  std::mutex mutex;
  std::map<std::int32_t, std::vector<std::uint8_t>> played, scrubbed;
  int missing = 0;

  // The reference player's frame sink (RPlaySetFrameSink) writing into the
  // book `Open` named.
  static void Sink(std::int32_t frame, std::int32_t scrubbed, CPix** pix) {
    FrameBook* book = Current();
    if (book == nullptr) {
      if (pix != nullptr) cpixDispose(pix);
      return;
    }
    std::lock_guard<std::mutex> hold(book->mutex);
    if (pix == nullptr) {
      ++book->missing;
      return;
    }
    (scrubbed ? book->scrubbed : book->played)[frame] = Pixels(pix);
    cpixDispose(pix);
  }
  // The book Sink writes into from now on (none: null).
  static void Open(FrameBook* book) { Current() = book; }

 private:
  static FrameBook*& Current() {
    static FrameBook* current = nullptr;
    return current;
  }
};

}  // namespace playstage_test
