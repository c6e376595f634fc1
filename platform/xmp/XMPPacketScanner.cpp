/*
 * Finds an XMP packet in a file's raw bytes, whatever the format. Get reads block by block into a
 * window, drops bytes until the opening text turns up, then keeps everything until the trailer is
 * complete. Put refuses every update.
 */
#include "xmp/XMPPacketScanner.h"

#include <algorithm>
#include <vector>

#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

constexpr std::size_t kBlock = 1 << 20;
// A packet larger than this is not looked for further.
constexpr std::size_t kMaxPacket = 64 << 20;

}  // namespace

bool XMPPacketScanner::Open(const std::string& path) { return file_.Open(path, false); }

bool XMPPacketScanner::Get(std::string* packet) {
  static const std::string kBegin = "<?xpacket begin=";
  static const std::string kEnd = "<?xpacket end=";
  const std::uint64_t size = file_.Size();
  // Blocks overlap by the length of the opening text, so one that straddles
  // two blocks is found.
  std::string window;
  std::uint64_t at = 0;
  std::string found;
  bool inPacket = false;
  while (at < size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - at));
    std::string block(n, '\0');
    if (!file_.ReadAt(at, block.data(), n)) return false;
    at += n;
    window += block;
    if (!inPacket) {
      const std::size_t begin = window.find(kBegin);
      if (begin == std::string::npos) {
        // Keeps the last 16 bytes, the length of the opening text, as a match may be split between
        // blocks.
        window.erase(0, window.size() > kBegin.size() ? window.size() - kBegin.size() : 0);
        continue;
      }
      window.erase(0, begin);
      inPacket = true;
    }
    const std::size_t end = window.find(kEnd);
    if (end != std::string::npos) {
      // A trailer cut off before its closing mark waits for the next block.
      const std::size_t close = window.find("?>", end);
      if (close != std::string::npos) {
        *packet = window.substr(0, close + 2);
        return true;
      }
    }
    // Tested after the search, so a packet completed by this block is still returned.
    if (window.size() > kMaxPacket) return false;
  }
  return false;
}

void XMPPacketScanner::Put(const std::string&) {
  throw XMP_Error(kXMPErr_BadParam, "A scanned file takes no XMP update");
}

}  // namespace xmp
