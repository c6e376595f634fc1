/*
 * Cuts a transport stream file into buffers of whole packets and can drop a packet on purpose.
 * Open must succeed first, because it finds how many packets the file holds. After that NextSizes
 * tells how large the next buffer is, and Fill reads that many packets through ReadPacket, which
 * also handles the wrap when looping. NextSizes and ReadPacket share packetsRead_, so the size
 * offered follows what has been read, including packets that were dropped.
 */
#include "HDVReplaySource.h"

#include <sys/stat.h>

#include <algorithm>

namespace captureplugins {

// At least one packet per buffer is enforced, since a count of 0 would make NextSizes offer empty
// buffers, which Fill refuses.
HDVReplaySource::HDVReplaySource(std::string path, bool loop, std::uint32_t packetsPerBuffer,
                                 std::uint32_t breakEvery, std::uint32_t rateCode)
    : path_(std::move(path)),
      loop_(loop),
      packetsPerBuffer_(std::max<std::uint32_t>(packetsPerBuffer, 1)),
      breakEvery_(breakEvery),
      rateCode_(rateCode) {}

HDVReplaySource::~HDVReplaySource() {
  if (file_ != nullptr) std::fclose(file_);
}

bool HDVReplaySource::Open(std::string* error) {
  file_ = std::fopen(path_.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open " + path_;
    return false;
  }
  struct stat info {};
  // A file shorter than one packet is refused, so packetsInFile_ is at least 1 and a looping read
  // has a packet to return to. The file stays open on this failure until the destructor closes it.
  if (fstat(fileno(file_), &info) != 0 || info.st_size < static_cast<off_t>(kPacketBytes)) {
    *error = path_ + " is empty";
    return false;
  }
  std::uint8_t first[kPacketBytes];
  if (std::fread(first, 1, kPacketBytes, file_) != kPacketBytes || first[0] != 0x47) {
    *error = path_ + " is not a transport stream";
    return false;
  }
  // A trailing partial packet is never sent.
  packetsInFile_ = static_cast<std::uint64_t>(info.st_size) / kPacketBytes;
  // The check above consumed the first packet, so playback has to go back to it.
  std::fseek(file_, 0, SEEK_SET);
  return true;
}

trovan::device::PluginVideoFormat HDVReplaySource::VideoFormat() const {
  trovan::device::PluginVideoFormat format{};
  format.width = 1440;
  format.height = 1080;
  format.aspect = 16.0f / 9.0f;
  format.colour = 1;
  return format;
}

void HDVReplaySource::NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) {
  // When not looping, the last buffer may be short: 1000 packets at 665 per buffer give 665, then
  // 335, then 0. A looping source offers full buffers throughout.
  std::uint64_t left = loop_ ? packetsPerBuffer_ : packetsInFile_ - std::min(packetsRead_, packetsInFile_);
  *videoBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, packetsPerBuffer_)) * kPacketBytes;
  *audioBytes = 0;  // the sound travels in the transport stream
}

// The wrap happens per packet, so one buffer can hold the end of the file followed by its start.
bool HDVReplaySource::ReadPacket(std::uint8_t* packet) {
  if (packetsRead_ >= packetsInFile_) {
    if (!loop_) return false;
    std::fseek(file_, 0, SEEK_SET);
    packetsRead_ = 0;
  }
  if (std::fread(packet, 1, kPacketBytes, file_) != kPacketBytes) return false;
  ++packetsRead_;
  return true;
}

bool HDVReplaySource::Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t*, std::uint32_t,
                           std::uint64_t index) {
  const std::uint32_t packets = videoBytes / kPacketBytes;
  if (packets == 0) return false;
  // Counted from the end of each group: with breakEvery_ at 3, buffers 2, 5 and 8 lose a packet.
  // The flag is local, so a buffer without a suitable packet loses none and the drop isn't carried
  // over.
  bool leaveOneOut = breakEvery_ != 0 && (index + 1) % breakEvery_ == 0;
  for (std::uint32_t i = 0; i < packets; ++i) {
    std::uint8_t* packet = video + static_cast<std::size_t>(i) * kPacketBytes;
    if (!ReadPacket(packet)) return false;
    // The PID is 13 bits: the low five of byte 1 and all of byte 2. PID 0 carries the programme
    // association table and 0x1FFF is padding; neither is dropped.
    const std::uint16_t pid = static_cast<std::uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    const bool payload = (packet[3] & 0x10) != 0;
    if (leaveOneOut && payload && pid != 0 && pid != 0x1FFF) {
      // This packet is lost on the bus: the next one of its stream takes its
      // place, and the stream's continuity counter skips.
      leaveOneOut = false;
      ++breaks_;
      // Reading into the same slot overwrites the dropped packet, so the buffer stays full while
      // the file position moves one packet further.
      if (!ReadPacket(packet)) return false;
    }
  }
  return true;
}

}  // namespace captureplugins
