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
  };

  TransportSplitter();
  virtual ~TransportSplitter();

  TransportSplitter(const TransportSplitter&) = delete;
  TransportSplitter& operator=(const TransportSplitter&) = delete;

  // Transport mode: whole 188-byte packets (a trailing partial packet is
  // dropped; every call must start on a packet boundary). Program-stream
  // mode: any bytes. Returns 1 when every packet was read, 0 when a
  // discontinuity dropped the rest of the buffer, a negative deliver result
  // in program-stream mode.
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

 protected:
  virtual int OnVideoPacket(StreamEntry& entry, const PESPacket& packet);
  virtual int OnAudioPacket(StreamEntry& entry, const PESPacket& packet);
  virtual int OnReserved();
  virtual int OnAuxInfo(const HDVAuxInfo& info);
  virtual void OnResync();
  virtual void OnReserved2();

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

  // Program stream: bytes of a pack or system header still to be skipped,
  // and, for a pack header, the offset of its stuffing-length byte.
  std::size_t skip_ = 0;
  int packStuffingAt_ = -1;
  // A system header being collected across calls.
  std::vector<std::uint8_t> systemHeader_;
  std::size_t systemHeaderWanted_ = 0;
};

}  // namespace qd::mpeg
