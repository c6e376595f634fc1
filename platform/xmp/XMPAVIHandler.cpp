#include "xmp/XMPAVIHandler.h"

#include <algorithm>
#include <cstring>

#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

std::uint32_t LE32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

bool XMPAVIHandler::Sniff(const unsigned char* head, std::size_t size) {
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0;
}

bool XMPAVIHandler::Open(const std::string& path, bool update) {
  if (!file_.Open(path, update)) return false;
  const std::uint64_t fileSize = file_.Size();
  unsigned char header[12];
  if (!file_.ReadAt(0, header, sizeof header) || !Sniff(header, sizeof header)) return false;
  // The chunks of the first form, as far as the file holds them.
  const std::uint64_t formEnd = std::min<std::uint64_t>(8 + std::uint64_t{LE32(header + 4)}, fileSize);
  std::uint64_t at = 12;
  while (at + 8 <= formEnd) {
    unsigned char chunk[8];
    if (!file_.ReadAt(at, chunk, sizeof chunk)) return false;
    const std::uint32_t size = LE32(chunk + 4);
    if (at + 8 + size > formEnd) break;  // a cut-off last chunk: what came before stands
    if (std::memcmp(chunk, "_PMX", 4) == 0 && chunkData_ == 0) {
      chunkData_ = at + 8;
      chunkSize_ = size;
    }
    at += 8 + size + (size & 1);
  }
  return true;
}

bool XMPAVIHandler::Get(std::string* packet) {
  if (!pending_.empty()) {
    *packet = pending_;
    return true;
  }
  if (chunkData_ == 0) return false;
  std::string bytes(chunkSize_, '\0');
  if (!file_.ReadAt(chunkData_, bytes.data(), bytes.size())) return false;
  // Readers stop at the packet's end; what follows is padding.
  const std::size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  *packet = std::move(bytes);
  return true;
}

void XMPAVIHandler::Put(const std::string& packet) {
  if (chunkData_ == 0) throw XMP_Error(kXMPErr_BadFileFormat, "The AVI file has no XMP chunk");
  // The packet's body, then blanks, then its trailer at the chunk's end: the
  // padding before the trailer is what may go to make it fit.
  std::size_t trailerAt = packet.rfind("<?xpacket end=");
  std::size_t trailerEnd = trailerAt == std::string::npos ? std::string::npos : packet.find("?>", trailerAt);
  std::string body = packet, trailer;
  if (trailerEnd != std::string::npos) {
    body = packet.substr(0, trailerAt);
    trailer = packet.substr(trailerAt, trailerEnd + 2 - trailerAt);
  }
  while (!body.empty() && std::strchr(" \t\r\n", body.back()) != nullptr) body.pop_back();
  if (body.size() + 1 + trailer.size() > chunkSize_)
    throw XMP_Error(kXMPErr_BadFileFormat, "The XMP packet does not fit the AVI file's XMP chunk");
  std::string bytes = body + "\n";
  bytes.append(chunkSize_ - bytes.size() - trailer.size(), ' ');
  bytes += trailer;
  pending_ = std::move(bytes);
}

void XMPAVIHandler::Write() {
  if (pending_.empty()) return;
  if (!file_.WriteAt(chunkData_, pending_.data(), pending_.size()) || !file_.Sync())
    throw XMP_Error(kXMPErr_ExternalFailure, "Cannot write the XMP chunk of " + file_.Path());
  pending_.clear();
}

XMP_OptionBits XMPAVIHandler::Flags() const {
  return kXMPFiles_CanRewrite | kXMPFiles_PrefersInPlace | kXMPFiles_AllowsOnlyXMP |
         kXMPFiles_ReturnsRawPacket;
}

}  // namespace xmp
