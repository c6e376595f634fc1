#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mediafiles/mpeg/StartCodeScanner.h"
#include "mediafiles/writers/Writer.h"

namespace qd::mediaio {

// Records an HDV camera's MPEG-2 transport stream into a ".m2t" file as it
// arrives: whole 188-byte packets, unchanged, from the first group of
// pictures on. The packets are only watched, to learn the picture format and
// time code, to count pictures and to remember where the last group of
// pictures begins. Closing cuts the file back to that point, so the file
// never ends in a broken group, and fills the 564-byte header area left free
// at its start with copies of the stream's PAT, network and PMT packets.
//
// A failed write (a full disk) ends the recording there: the file is cut to
// the groups of pictures that reached the disk whole, finished and reported,
// and the packets that follow are dropped until Close.
class MPEG2TSWriter : public Writer {
 public:
  static constexpr std::size_t kPacketSize = 188;
  static constexpr std::int64_t kHeaderBytes = 3 * kPacketSize;

  MPEG2TSWriter(const std::u16string& initialFileName, std::uint32_t queuedFrames);

  // The recorder may not end a transport stream file at an arbitrary buffer.
  bool ReadyQuery() override;
  // Takes a run of transport packets; bytes after the last whole packet are
  // ignored. The one-picture flag has no meaning here. Returns 0, or a
  // negative result code when the run could not be recorded.
  std::int32_t WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                           bool onePicture) override;
  std::int64_t GetFrameDuration() override;
  std::int32_t Close() override;

 private:
  enum State : std::uint32_t {
    kWaiting = 0,  // no file yet: waiting for the first group of pictures
    kWriting = 1,
    kStopped = 2,  // a write failed; the file is finished, packets are dropped
  };

  // Start code of a header whose field bytes are being gathered: four of a
  // sequence or group header, two of a picture header.
  enum Pending : std::uint8_t {
    kNoFields = 0,
    kPictureFields = 1,
    kSequenceFields = qd::mpeg::kSequenceHeaderCode,
    kGopFields = qd::mpeg::kGroupStartCode,
  };

  void ResetRun();
  // Watches (and, once writing, records) `count` packets. 0, 1 for a
  // continuity break on the video PID, or a negative result code.
  std::int32_t ParsePackets(const std::uint8_t* data, std::size_t count);
  void TakeTables(const std::uint8_t* packet, int pid, const std::uint8_t* payload, std::size_t size);
  // Handles one video packet; `position` is its file offset while writing.
  // Returns 0 or the result of a failed file start.
  std::int32_t ParseVideo(const std::uint8_t* packet, const std::uint8_t* payload, std::size_t size,
                          std::int64_t position, const std::uint8_t* buffer, std::size_t count,
                          std::int64_t* bufferBase);
  // Reads a video PES header at the start of a payload; returns the bytes of
  // header to skip, kNotPesStart when no video PES begins there, or
  // kBadPesHeader when its header runs past the payload.
  static constexpr std::int32_t kBadPesHeader = -1;
  static constexpr std::int32_t kNotPesStart = -2;
  std::int32_t ReadPesHeader(const std::uint8_t* payload, std::size_t size);
  // Feeds elementary-stream bytes through the start-code scanner. While
  // waiting it stops right after a group-of-pictures start code and returns
  // the bytes consumed with `*gopFound` set; otherwise it consumes them all.
  std::size_t ScanElementary(const std::uint8_t* es, std::size_t size, std::int64_t position, bool* gopFound);
  void OnPicture();
  void OnSequenceHeader(std::int64_t position);
  void ApplyFields();
  // Creates the file at the first group of pictures and writes the buffer
  // from the packet where that group's PES began.
  std::int32_t StartFile(const std::uint8_t* buffer, std::size_t count, std::int64_t* bufferBase);
  WriterCallback::infos_t Describe() const;
  // Checked write at the current file position; the whole packets that
  // reached the file, or -1 for all of them.
  std::int64_t WritePackets(const std::uint8_t* data, std::size_t bytes);
  // Ends the recording after a failed write of `result`.
  void FailRecording(std::int32_t result);
  void ReportInterrupted();
  // Cuts the file at the last group-of-pictures start, writes the header
  // image and reports the file finished.
  void FinishFile();
  void FinishFile(std::int64_t end);
  // The last group of pictures has every picture in, whole: the file may
  // keep it.
  bool LastGroupComplete() const;
  // Follows whether the video PES that a packet of `size` payload bytes
  // belongs to has ended (`start`: the packet begins it).
  void TrackPesEnd(const std::uint8_t* payload, std::size_t size, bool start);
  std::int32_t TimecodeFrameOffset() const;

  std::int32_t networkPid = -1;
  std::int32_t pmtPid = -1;
  std::uint8_t headerPackets[3][kPacketSize];
  std::int64_t ticksPerFrame = 0;
  std::uint32_t frameDuration90k = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float aspect = 0;
  std::uint32_t timecode = 0;
  std::int64_t packStamp = 0;
  std::int64_t dts = 0;
  std::uint32_t scanCode = 0;
  qd::mpeg::StartCodeScanner startCodes;
  std::uint16_t videoPid = 0;
  std::uint8_t packSeen = 0;
  std::int64_t lastGopStart = 0;
  std::uint32_t picturesSinceSequence = 0;
  std::uint32_t state = kWaiting;
  std::uint8_t expectedCounter = 0xFF;
  std::uint8_t interruptReported = 0;

  // A time code has been read in this run (00:00:00:00 included).
  bool timecodeKnown = false;
  // File offset of the next packet to be written.
  std::int64_t writePosition = 0;
  // Where the current video PES began: its file offset while writing, and
  // while waiting the packet in the buffer at hand (null when it began in an
  // earlier buffer, whose packets are gone).
  std::int64_t pesStartPosition = -1;
  const std::uint8_t* pesStartPacket = nullptr;
  // A sequence header was seen in the current video PES.
  bool sequenceInPes = false;
  // The four bytes after a sequence or group-of-pictures start code, which
  // may arrive in the next packet.
  std::uint8_t pendingFields = kNoFields;
  std::uint8_t fieldCount = 0;
  std::uint8_t fields[4] = {};
  // The group of pictures being written: its pictures and the temporal
  // references seen (bit n for reference n; lost when one is out of range).
  std::uint32_t groupPictures = 0;
  std::uint64_t groupReferences = 0;
  bool groupReferencesLost = false;
  // Bytes of the current video PES still to come (-1: open length), and
  // whether it has ended.
  std::int64_t pesBytesLeft = -1;
  bool pesEnded = false;
};

}  // namespace qd::mediaio
