#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediafiles/mpeg/HDVAuxInfo.h"
#include "mediafiles/mpeg/PESPacket.h"
#include "mediafiles/mpeg/StartCodeScanner.h"

namespace qd::mpeg {

// Splits an MPEG-2 transport stream (or, in the second mode, a program
// stream) into complete PES packets per elementary stream and hands them to
// the subclass. It reads the PAT and PMT once, checks continuity counters,
// decodes HDV aux packets and, after any discontinuity, holds everything back
// until a video PES carries a sequence or GOP header again. One thread feeds
// it; the virtual operations run on that thread inside Parse.
class TransportSplitter {
 public:
  static constexpr int kMaxStreams = 8;
  static constexpr std::size_t kDescriptorBytes = 180;
  static constexpr int kAuxPid = 0x811;

  enum StreamType : std::uint8_t { kVideoStream = 2, kAudioStream = 3 };

  struct StreamEntry {
    std::uint8_t streamType = 0;
    std::uint16_t pid = 0;  // the PES stream id in program-stream mode
    std::uint8_t descriptors[kDescriptorBytes] = {};
    std::uint32_t descriptorSize = 0;
    std::vector<std::uint8_t> buffer;      // grows, never shrinks
    std::uint32_t fill = 0;                // bytes of the current PES held
    std::uint32_t remaining = 0;           // program stream: bytes still expected
    std::uint32_t lengthBytesPending = 0;  // program stream: length bytes not yet seen
    std::uint8_t discard = 0;
    std::uint8_t expectedCounter = 0;  // 255: no expectation
    // A further video stream of the program: listed, but not assembled.
    std::uint8_t ignored = 0;
    // PES_packet_length of the PES being collected (0: not given).
    std::uint32_t pesLength = 0;
    // How large a video PES without a length may grow: taken from the
    // stream's last sequence header (level and VBV size); 0 until one has
    // been seen.
    std::uint32_t pictureLimit = 0;
  };

  // A video PES without a length is held up to 512 KiB, and further up to
  // what the stream's level and VBV size allow, never beyond kHardPictureLimit
  // (against hostile streams).
  static constexpr std::uint32_t kUnboundedPes = 0x80000;
  static constexpr std::uint32_t kHardPictureLimit = 8u << 20;
  static std::uint32_t PictureLimit(int profileAndLevel, std::uint32_t vbvBytes);
  // The limit of the sequence header at the start of a video payload (up to
  // its first picture), 0 without one.
  static std::uint32_t SequencePictureLimit(const std::uint8_t* payload, std::size_t size);
  // Picture start codes in video bytes.
  static std::uint32_t CountPictures(const std::uint8_t* data, std::size_t size);

  // Stream types of video: MPEG-2, and MPEG-1 (which the decoder refuses,
  // but is told of).
  static bool IsVideoType(int streamType) { return streamType == kVideoStream || streamType == 1; }

  TransportSplitter();
  virtual ~TransportSplitter();

  TransportSplitter(const TransportSplitter&) = delete;
  TransportSplitter& operator=(const TransportSplitter&) = delete;

  // Transport mode: whole 188-byte packets (a trailing partial packet is
  // dropped; every call must start on a packet boundary). Program-stream
  // mode: any bytes. Returns 1 when the packets ran on without a break, 0
  // when a discontinuity lost what was being collected (the packets from the
  // one that showed it on are read as what follows it), a negative deliver
  // result in program-stream mode.
  int Parse(const std::uint8_t* bytes, std::size_t count);

  // 0 transport stream (default), 1 program stream.
  int ProgramStreamMode = 0;

  bool ProgramKnown() const { return programKnown_; }
  int NetworkPid() const { return networkPid_; }
  int PmtPid() const { return pmtPid_; }
  int StreamCount() const { return streamCount_; }
  bool Resyncing() const { return resync_; }
  const StreamEntry& Stream(int n) const { return streams_[n]; }
  const HDVAuxInfo& AuxInfo() const { return aux_; }
  std::uint32_t RateBound() const { return rateBound_; }
  // Video streams of the program left aside (only the first is assembled).
  int IgnoredVideoStreams() const { return ignoredVideo_; }
  // Pictures thrown away since construction.
  std::uint32_t LostPictures() const { return lostPictures_; }

 protected:
  virtual int OnVideoPacket(StreamEntry& entry, const PESPacket& packet);
  virtual int OnAudioPacket(StreamEntry& entry, const PESPacket& packet);
  virtual int OnReserved();
  virtual int OnAuxInfo(const HDVAuxInfo& info);
  virtual void OnResync();
  virtual void OnReserved2();
  // Video pictures thrown away: with the partial PES of a resync, as a PES
  // larger than its limit, or while waiting for a sequence or GOP header.
  // `cause` is a VideoStreamReport cause.
  virtual void OnPicturesLost(const StreamEntry& entry, std::uint32_t pictures, int cause);
  // A further video stream of the program, which is not assembled (told
  // once, when the program map is read).
  virtual void OnStreamIgnored(const StreamEntry& entry);

  // Throws away every partial PES and waits for the next video sequence or
  // GOP header.
  void Resync();

 private:
  using Deliver = int (TransportSplitter::*)(StreamEntry&, const PESPacket*);

  int ParseTransportPackets(const std::uint8_t* packets, std::size_t count);
  int ParseProgramStream(const std::uint8_t* bytes, std::size_t count);
  void ReadPmt(const std::uint8_t* payload, std::size_t size);
  void ReadSystemHeader(const std::uint8_t* header, std::size_t size);
  int AppendPESData(std::uint32_t startCode, StreamEntry& entry, const std::uint8_t* payload,
                    std::size_t size, Deliver deliver);
  int DeliverVideoPES(StreamEntry& entry, const PESPacket* packet);
  int DeliverAudioPES(StreamEntry& entry, const PESPacket* packet);
  int DeliverFirstVideoPES(StreamEntry& entry, const PESPacket* packet);
  int DeliverCollected(StreamEntry& entry);
  static void Reserve(StreamEntry& entry, std::size_t bytes);
  void ResyncFor(int cause);
  void LosePictures(StreamEntry& entry, std::uint32_t pictures, int cause);
  // Whether a video PES without a length may take `more` bytes beyond what it
  // holds; grows the buffer when it may.
  bool MayGrow(StreamEntry& entry, std::size_t more);

  StreamEntry streams_[kMaxStreams];
  bool programKnown_ = false;
  int networkPid_ = -1;
  int pmtPid_ = -1;
  int streamCount_ = 0;
  bool resync_ = false;
  int currentEntry_ = -1;
  StartCodeScanner startCodes_;
  std::uint32_t rateBound_ = 0;
  HDVAuxInfo aux_;
  int ignoredVideo_ = 0;
  std::uint32_t lostPictures_ = 0;
  // Why video is being held back after a resync.
  int lossCause_ = 0;
  bool videoDelivered_ = false;

  // Program stream: bytes of a pack or system header still to be skipped,
  // and, for a pack header, the offset of its stuffing-length byte.
  std::size_t skip_ = 0;
  int packStuffingAt_ = -1;
  // A system header being collected across calls.
  std::vector<std::uint8_t> systemHeader_;
  std::size_t systemHeaderWanted_ = 0;
};

}  // namespace qd::mpeg
