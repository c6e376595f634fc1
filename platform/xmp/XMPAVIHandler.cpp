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

void PutLE32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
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
  formEnd_ = at;
  formEndsFile_ = 8 + std::uint64_t{LE32(header + 4)} == fileSize && at == fileSize;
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
  appendPending_ = false;
  const bool fits = chunkData_ != 0 && Fits(packet, chunkSize_);
  if (!fits) {
    if (!formEndsFile_)
      throw XMP_Error(kXMPErr_BadFileFormat, chunkData_ == 0
                                                 ? "The AVI file has no XMP chunk and cannot take one"
                                                 : "The XMP packet does not fit the AVI file's XMP chunk");
    // A new chunk with room for the packet to grow by later updates.
    std::string bytes = packet;
    bytes.append(2048 + (bytes.size() & 1), ' ');
    if (bytes.size() > 0x7FFFFFFFu || formEnd_ + 8 + bytes.size() > 0xFFFFFFFFu)
      throw XMP_Error(kXMPErr_BadFileFormat, "The AVI file cannot grow to take the XMP packet");
    pending_ = std::move(bytes);
    appendPending_ = true;
    return;
  }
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
  std::string bytes = body + "\n";
  bytes.append(chunkSize_ - bytes.size() - trailer.size(), ' ');
  bytes += trailer;
  pending_ = std::move(bytes);
}

bool XMPAVIHandler::Fits(const std::string& packet, std::uint32_t chunkSize) {
  std::size_t trailerAt = packet.rfind("<?xpacket end=");
  std::size_t trailerEnd = trailerAt == std::string::npos ? std::string::npos : packet.find("?>", trailerAt);
  std::size_t bodySize = packet.size(), trailerSize = 0;
  if (trailerEnd != std::string::npos) {
    bodySize = trailerAt;
    trailerSize = trailerEnd + 2 - trailerAt;
  }
  while (bodySize > 0 && std::strchr(" \t\r\n", packet[bodySize - 1]) != nullptr) --bodySize;
  return bodySize + 1 + trailerSize <= chunkSize;
}

void XMPAVIHandler::Write() {
  if (pending_.empty()) return;
  if (appendPending_) {
    unsigned char head[8] = {'_', 'P', 'M', 'X'};
    PutLE32(head + 4, static_cast<std::uint32_t>(pending_.size()));
    unsigned char formSize[4];
    PutLE32(formSize, static_cast<std::uint32_t>(formEnd_ + 8 + pending_.size() - 8));
    // The chunk first, then the form's size that takes it in, then the old
    // chunk retired: a write cut short at any step leaves a readable file.
    if (!file_.WriteAt(formEnd_, head, sizeof head) ||
        !file_.WriteAt(formEnd_ + 8, pending_.data(), pending_.size()) || !file_.Sync() ||
        !file_.WriteAt(4, formSize, sizeof formSize) || !file_.Sync() ||
        (chunkData_ != 0 && (!file_.WriteAt(chunkData_ - 8, "JUNK", 4) || !file_.Sync())))
      throw XMP_Error(kXMPErr_ExternalFailure, "Cannot write the XMP chunk of " + file_.Path());
    chunkData_ = formEnd_ + 8;
    chunkSize_ = static_cast<std::uint32_t>(pending_.size());
    formEnd_ += 8 + pending_.size();
    pending_.clear();
    appendPending_ = false;
    return;
  }
  if (!file_.WriteAt(chunkData_, pending_.data(), pending_.size()) || !file_.Sync())
    throw XMP_Error(kXMPErr_ExternalFailure, "Cannot write the XMP chunk of " + file_.Path());
  pending_.clear();
}

XMP_OptionBits XMPAVIHandler::Flags() const {
  // A file that can take a new chunk takes any packet; one whose first form
  // is followed by others only takes one that fits the chunk it has.
  return (formEndsFile_ ? kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand : 0) | kXMPFiles_CanRewrite |
         kXMPFiles_PrefersInPlace | kXMPFiles_AllowsOnlyXMP | kXMPFiles_ReturnsRawPacket;
}

}  // namespace xmp
