#include "mediafiles/mpeg/TransportSplitter.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "capture/ctrl/VideoStreamReport.h"
#include "com/Result.h"
#include "mediafiles/mpeg/PMTSection.h"
#include "mediafiles/mpeg/ProgramAssociation.h"
#include "mediafiles/mpeg/StartCodeScanner.h"
#include "mediafiles/mpeg/TSPacket.h"

namespace qd::mpeg {

namespace {

// PES packets of the first video and audio stream begin with these.
constexpr std::uint32_t kVideoStartCode = 0x100u | kFirstVideoStreamCode;
constexpr std::uint32_t kAudioStartCode = 0x100u | kFirstAudioStreamCode;
constexpr std::uint32_t kPesHeadroom = 128;
constexpr int kFailure = com::E_FAIL;
using qd::ctrl::VideoStreamReport;

}  // namespace

TransportSplitter::TransportSplitter() = default;
TransportSplitter::~TransportSplitter() = default;

int TransportSplitter::OnVideoPacket(StreamEntry&, const PESPacket&) { return 0; }
int TransportSplitter::OnAudioPacket(StreamEntry&, const PESPacket&) { return 0; }
int TransportSplitter::OnReserved() { return 0; }
int TransportSplitter::OnAuxInfo(const HDVAuxInfo&) { return 0; }
void TransportSplitter::OnResync() {}
void TransportSplitter::OnReserved2() {}
void TransportSplitter::OnPicturesLost(const StreamEntry&, std::uint32_t, int) {}
void TransportSplitter::OnStreamIgnored(const StreamEntry&) {}

std::uint32_t TransportSplitter::PictureLimit(int profileAndLevel, std::uint32_t vbvBytes) {
  // The largest VBV buffer of any profile at the level (ISO/IEC 13818-2,
  // table 8-13), in bytes: a picture never exceeds its VBV buffer.
  std::uint32_t levelBytes = 0;
  if (profileAndLevel & 0x80) {
    if (profileAndLevel == 0x82) levelBytes = 47185920 / 8;  // 4:2:2 profile, high level
    if (profileAndLevel == 0x85) levelBytes = 9437184 / 8;   // 4:2:2 profile, main level
  } else {
    switch (profileAndLevel & 15) {
      case 4:  // high
        levelBytes = 12222464 / 8;
        break;
      case 6:  // high 1440
        levelBytes = 9781248 / 8;
        break;
      case 8:  // main
        levelBytes = 2441216 / 8;
        break;
      case 10:  // low
        levelBytes = 475136 / 8;
        break;
      default:
        break;
    }
  }
  const std::uint32_t limit = std::min(std::max({levelBytes, vbvBytes, kUnboundedPes}), kHardPictureLimit);
  return limit + kPesHeadroom;
}

std::uint32_t TransportSplitter::SequencePictureLimit(const std::uint8_t* p, std::size_t size) {
  std::uint32_t vbvValue = 0;
  bool header = false;
  for (std::size_t at = FindStartCode(p, size, 0); at < size; at = FindStartCode(p, size, at + 3)) {
    const std::uint8_t code = p[at + 3];
    if (code == kPictureStartCode) break;
    if (code == kSequenceHeaderCode && at + 12 <= size) {
      const std::uint8_t* b = p + at + 4;
      vbvValue = ((b[6] & 0x1Fu) << 5) | (b[7] >> 3);
      header = true;
    } else if (code == kExtensionCode && header && at + 10 <= size && (p[at + 4] >> 4) == 1) {
      const std::uint8_t* e = p + at + 4;
      const int profileAndLevel = ((e[0] & 15) << 4) | (e[1] >> 4);
      const std::uint32_t vbvBits = ((static_cast<std::uint32_t>(e[4]) << 10) | vbvValue) * 16384u;
      return PictureLimit(profileAndLevel, vbvBits / 8);
    }
  }
  // MPEG-1 (no extension): the VBV size alone.
  return header ? PictureLimit(0, vbvValue * 16384u / 8) : 0;
}

std::uint32_t TransportSplitter::CountPictures(const std::uint8_t* data, std::size_t size) {
  std::uint32_t pictures = 0;
  for (std::size_t at = FindStartCode(data, size, 0); at < size; at = FindStartCode(data, size, at + 3))
    if (data[at + 3] == kPictureStartCode) ++pictures;
  return pictures;
}

void TransportSplitter::LosePictures(StreamEntry& entry, std::uint32_t pictures, int cause) {
  // Before the first picture goes out, video is still finding its start:
  // what comes before it is not lost, unless it was too large to take.
  if (pictures == 0 || (!videoDelivered_ && cause == VideoStreamReport::kSourceGap)) return;
  lostPictures_ += pictures;
  OnPicturesLost(entry, pictures, cause);
}

int TransportSplitter::Parse(const std::uint8_t* bytes, std::size_t count) {
  if (!bytes) return 0;
  if (ProgramStreamMode == 1) return ParseProgramStream(bytes, count);
  return ParseTransportPackets(bytes, count / TSPacket::kSize);
}

void TransportSplitter::Resync() { ResyncFor(VideoStreamReport::kSourceGap); }

void TransportSplitter::ResyncFor(int cause) {
  // The picture being collected is lost with its PES.
  for (StreamEntry& e : streams_) {
    if (IsVideoType(e.streamType) && !e.ignored && !e.discard && e.fill > 0)
      LosePictures(e, std::max(1u, CountPictures(e.buffer.data(), e.fill)), cause);
  }
  lossCause_ = cause;
  for (StreamEntry& e : streams_) {
    e.fill = 0;
    e.remaining = 0;
    e.lengthBytesPending = 0;
    e.discard = 1;
    e.expectedCounter = 255;
  }
  currentEntry_ = -1;
  startCodes_.Reset();
  resync_ = true;
  OnResync();
}

void TransportSplitter::Reserve(StreamEntry& e, std::size_t bytes) {
  // Buffers only grow: the next PES of the stream reuses the memory.
  if (bytes > e.buffer.size()) {
    std::vector<std::uint8_t> grown(bytes);
    if (e.fill) std::memcpy(grown.data(), e.buffer.data(), e.fill);
    e.buffer.swap(grown);
  }
}

int TransportSplitter::ParseTransportPackets(const std::uint8_t* packets, std::size_t count) {
  bool resynced = false;
  for (std::size_t i = 0; i < count; ++i) {
    const TSPacket packet(packets + i * TSPacket::kSize);
    if (!packet.HasSync() || packet.TransportError() || !packet.CarriesPayload()) continue;
    const std::uint8_t* payload = packet.Payload();
    const std::size_t size = packet.PayloadSize();
    if (!payload) continue;
    const int pid = packet.Pid();

    if (pid == 0) {
      if (!programKnown_) {
        std::size_t available = 0;
        const std::uint8_t* section = PsiSection(payload, size, &available);
        ProgramAssociation pat;
        if (section && ParseProgramAssociation(section, available, pat)) {
          networkPid_ = pat.networkPid;
          pmtPid_ = pat.pmtPid;
          programKnown_ = true;
        }
      }
      continue;
    }
    if (pid == networkPid_) continue;
    if (pid == pmtPid_) {
      if (streamCount_ == 0) ReadPmt(payload, size);
      continue;
    }
    if (pid == kAuxPid) {
      // A short aux payload cannot hold the record: skip it rather than read
      // past the packet.
      if (size >= kHDVAuxPayloadSize) {
        ParseHDVAuxPacket(payload, &aux_);
        OnAuxInfo(aux_);
      }
      continue;
    }
    if (pid == 0x1FEF || pid == 0x1FFF) continue;

    StreamEntry* entry = nullptr;
    for (int n = 0; n < streamCount_; ++n) {
      if (streams_[n].pid == pid) {
        entry = &streams_[n];
        break;
      }
    }
    if (!entry || entry->ignored) continue;

    const int counter = packet.ContinuityCounter();
    // A jump of the counter loses what was being collected; the packet that
    // shows it begins what follows (after a splice, its first picture).
    if (entry->expectedCounter != 255 && entry->expectedCounter != counter) {
      Resync();
      resynced = true;
    }
    entry->expectedCounter = static_cast<std::uint8_t>((counter + 1) & 15);

    if (IsVideoType(entry->streamType)) {
      if (resync_) {
        if (AppendPESData(kVideoStartCode, *entry, payload, size, &TransportSplitter::DeliverFirstVideoPES) ==
            1)
          resync_ = false;
      } else {
        AppendPESData(kVideoStartCode, *entry, payload, size, &TransportSplitter::DeliverVideoPES);
      }
    } else if (entry->streamType == kAudioStream) {
      if (!resync_)
        AppendPESData(kAudioStartCode, *entry, payload, size, &TransportSplitter::DeliverAudioPES);
    }
  }
  return resynced ? 0 : 1;
}

void TransportSplitter::ReadPmt(const std::uint8_t* payload, std::size_t size) {
  std::size_t available = 0;
  const std::uint8_t* section = PsiSection(payload, size, &available);
  if (!section) return;
  const PMTSection pmt(section, available);
  // The table has room for a fixed number of streams; an HDV camera lists
  // far fewer, and any beyond the table are left out.
  const int count = std::min(pmt.StreamCount(), kMaxStreams);
  for (int n = 0; n < count; ++n) {
    StreamEntry& e = streams_[n];
    int type = 0, streamPid = 0;
    std::size_t copied = 0;
    pmt.GetStream(n, &type, &streamPid, e.descriptors, kDescriptorBytes, &copied);
    e.streamType = static_cast<std::uint8_t>(type);
    e.pid = static_cast<std::uint16_t>(streamPid);
    e.descriptorSize = static_cast<std::uint32_t>(copied);
  }
  streamCount_ = count;
  // One decoder takes the video: the first video stream the program lists.
  // The others are noted and left aside, so that their pictures never mix
  // with its own.
  bool video = false;
  for (int n = 0; n < count; ++n) {
    StreamEntry& e = streams_[n];
    if (!IsVideoType(e.streamType)) continue;
    if (video) {
      e.ignored = 1;
      ++ignoredVideo_;
      OnStreamIgnored(e);
    }
    video = true;
  }
}

int TransportSplitter::AppendPESData(std::uint32_t startCode, StreamEntry& e, const std::uint8_t* payload,
                                     std::size_t size, Deliver deliver) {
  int result = 0;
  if (size >= 4 && base::bytes::GetBE32(payload) == startCode) {
    if (e.fill > 6 && !e.discard) {
      PESPacket pes;
      if (pes.Set(e.buffer.data(), e.fill)) result = (this->*deliver)(e, &pes);
    }
    const std::uint32_t length = size >= 6 ? static_cast<std::uint32_t>((payload[4] << 8) | payload[5]) : 0;
    const std::uint32_t wanted = (length ? length : kUnboundedPes) + kPesHeadroom;
    if (wanted > e.buffer.size()) {
      e.fill = 0;
      Reserve(e, wanted);
    }
    e.fill = 0;
    e.discard = 0;
    e.pesLength = length;
  }
  if (!e.buffer.empty() && !e.discard) {
    if (e.fill + size > e.buffer.size()) {
      if (IsVideoType(e.streamType)) {
        if (e.pesLength == 0 && MayGrow(e, size)) {
          std::memcpy(e.buffer.data() + e.fill, payload, size);
          e.fill += static_cast<std::uint32_t>(size);
          return result;
        }
        // A picture larger than its stream allows (or a PES longer than its
        // own length says) is dropped, and video waits for the next sequence
        // or group of pictures.
        const int cause =
            e.pesLength == 0 ? VideoStreamReport::kPictureTooLarge : VideoStreamReport::kDamagedData;
        LosePictures(e, std::max(1u, CountPictures(e.buffer.data(), e.fill)), cause);
        e.discard = 1;
        ResyncFor(cause);
        return kFailure;
      }
      e.discard = 1;
      (this->*deliver)(e, nullptr);
      return kFailure;
    }
    std::memcpy(e.buffer.data() + e.fill, payload, size);
    e.fill += static_cast<std::uint32_t>(size);
  }
  return result;
}

bool TransportSplitter::MayGrow(StreamEntry& e, std::size_t more) {
  // The sequence header, when this picture carries one, sets the limit;
  // otherwise the last one seen does.
  if (const std::uint32_t limit = SequencePictureLimit(e.buffer.data(), e.fill)) e.pictureLimit = limit;
  const std::size_t limit = e.pictureLimit ? e.pictureLimit : kUnboundedPes + kPesHeadroom;
  const std::size_t needed = e.fill + more;
  if (needed > limit) return false;
  Reserve(e, std::min(limit, std::max(needed, 2 * e.buffer.size())));
  return true;
}

int TransportSplitter::DeliverVideoPES(StreamEntry& e, const PESPacket* packet) {
  if (!packet) {
    Resync();
    return 0;
  }
  if (const std::uint32_t limit = SequencePictureLimit(packet->payload, packet->payloadSize))
    e.pictureLimit = limit;
  videoDelivered_ = true;
  return OnVideoPacket(e, *packet);
}

int TransportSplitter::DeliverAudioPES(StreamEntry& e, const PESPacket* packet) {
  if (!packet) return 0;
  return OnAudioPacket(e, *packet);
}

int TransportSplitter::DeliverFirstVideoPES(StreamEntry& e, const PESPacket* packet) {
  if (!packet) return 0;
  // The first video delivered after a resync begins with a sequence header,
  // a group of pictures or an I picture (which needs no reference: after a
  // splice the stream goes on from it rather than from the next group).
  const std::uint8_t* p = packet->payload;
  const std::size_t size = packet->payloadSize;
  for (std::size_t at = FindStartCode(p, size, 0); at < size; at = FindStartCode(p, size, at + 3)) {
    const int code = p[at + 3];
    const bool intra = code == kPictureStartCode && at + 5 < size && ((p[at + 5] >> 3) & 7) == 1;
    if (code == kGroupStartCode || code == kSequenceHeaderCode || intra) {
      DeliverVideoPES(e, packet);
      return 1;
    }
    if (code == kPictureStartCode) break;
  }
  // The pictures passed over while waiting are lost for want of the
  // pictures they are predicted from, whatever lost those; before video
  // first went out after a gap they are the stream's start.
  if (!videoDelivered_ && lossCause_ == VideoStreamReport::kSourceGap) return 0;
  LosePictures(e, CountPictures(p, size), VideoStreamReport::kMissingReference);
  return 0;
}

void TransportSplitter::ReadSystemHeader(const std::uint8_t* h, std::size_t size) {
  // h starts at header_length; rate_bound spans bytes 2-4, the stream loop
  // starts at byte 8.
  if (size < 8) return;
  rateBound_ = ((h[2] & 0x7Fu) << 15) | (h[3] << 7) | (h[4] >> 1);
  int count = 0;
  for (std::size_t at = 8; at + 3 <= size && (h[at] & 0x80) && count < kMaxStreams; at += 3) {
    StreamEntry& e = streams_[count++];
    const int id = h[at];
    const bool audio = id == 0xB8 || (id >= 0xC0 && id <= 0xDF);
    e.streamType = audio ? kAudioStream : kVideoStream;
    e.pid = static_cast<std::uint16_t>(id);
    const std::uint32_t scale = (h[at + 1] & 0x20) ? 1024 : 128;
    const std::uint32_t bound = ((h[at + 1] & 0x1F) << 8) | h[at + 2];
    e.fill = 0;
    Reserve(e, std::max<std::size_t>(scale * bound, 6));
  }
  streamCount_ = count;
  programKnown_ = true;
}

int TransportSplitter::DeliverCollected(StreamEntry& e) {
  int result = 0;
  PESPacket pes;
  if (pes.Set(e.buffer.data(), e.fill)) {
    if (IsVideoType(e.streamType)) {
      if (resync_) {
        if (DeliverFirstVideoPES(e, &pes) == 1) resync_ = false;
      } else {
        result = DeliverVideoPES(e, &pes);
      }
    } else if (!resync_) {
      result = DeliverAudioPES(e, &pes);
    }
  }
  e.fill = 0;
  e.remaining = 0;
  currentEntry_ = -1;
  startCodes_.Reset();
  return result;
}

int TransportSplitter::ParseProgramStream(const std::uint8_t* bytes, std::size_t count) {
  std::size_t pos = 0;
  while (pos < count) {
    if (systemHeaderWanted_) {
      const std::size_t take = std::min(systemHeaderWanted_, count - pos);
      systemHeader_.insert(systemHeader_.end(), bytes + pos, bytes + pos + take);
      pos += take;
      systemHeaderWanted_ -= take;
      if (systemHeaderWanted_ == 0 && systemHeader_.size() == 2) {
        systemHeaderWanted_ = (systemHeader_[0] << 8) | systemHeader_[1];
      }
      if (systemHeaderWanted_ == 0) {
        if (!programKnown_) ReadSystemHeader(systemHeader_.data(), systemHeader_.size());
        systemHeader_.clear();
      }
      continue;
    }
    if (packStuffingAt_ >= 0) {
      if (packStuffingAt_ == 0) {
        skip_ = bytes[pos] & 7;
        packStuffingAt_ = -1;
        ++pos;
      } else {
        const std::size_t take = std::min<std::size_t>(packStuffingAt_, count - pos);
        pos += take;
        packStuffingAt_ -= static_cast<int>(take);
      }
      continue;
    }
    if (skip_) {
      const std::size_t take = std::min(skip_, count - pos);
      pos += take;
      skip_ -= take;
      continue;
    }

    if (currentEntry_ >= 0) {
      StreamEntry& e = streams_[currentEntry_];
      if (e.lengthBytesPending) {
        e.buffer[e.fill++] = bytes[pos++];
        if (--e.lengthBytesPending == 0) {
          const std::uint32_t length = (e.buffer[4] << 8) | e.buffer[5];
          Reserve(e, length + 6);
          e.remaining = length;
          if (e.remaining == 0) {
            const int result = DeliverCollected(e);
            if (result < 0) return result;
          }
        }
        continue;
      }
      const std::size_t take = std::min<std::size_t>(e.remaining, count - pos);
      std::memcpy(e.buffer.data() + e.fill, bytes + pos, take);
      e.fill += static_cast<std::uint32_t>(take);
      e.remaining -= static_cast<std::uint32_t>(take);
      pos += take;
      if (e.remaining == 0) {
        const int result = DeliverCollected(e);
        if (result < 0) return result;
      }
      continue;
    }

    const int code = startCodes_.Push(bytes[pos++]);
    if (code == StartCodeScanner::kNone) continue;
    if (code == kPackHeaderCode) {
      packStuffingAt_ = 9;
      startCodes_.Reset();
      continue;
    }
    if (code == kSystemHeaderCode) {
      systemHeader_.clear();
      systemHeaderWanted_ = 2;
      startCodes_.Reset();
      continue;
    }
    if (!programKnown_) continue;
    int found = -1;
    for (int n = 0; n < streamCount_; ++n) {
      if (streams_[n].pid == code) {
        found = n;
        break;
      }
    }
    if (found < 0) {
      // A stream the system header did not list: its packet is skipped over
      // as it is scanned.
      startCodes_.Reset();
      continue;
    }
    currentEntry_ = found;
    StreamEntry& e = streams_[found];
    Reserve(e, 6);
    e.fill = 0;
    e.buffer[0] = 0;
    e.buffer[1] = 0;
    e.buffer[2] = 1;
    e.buffer[3] = static_cast<std::uint8_t>(code);
    e.fill = 4;
    e.lengthBytesPending = 2;
  }
  return 0;
}

}  // namespace qd::mpeg
