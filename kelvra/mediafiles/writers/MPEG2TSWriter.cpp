#include "mediafiles/writers/MPEG2TSWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "framework/os/Format.h"
#include "mediafiles/mpeg/FrameRateTable.h"
#include "mediafiles/mpeg/HDVAuxInfo.h"
#include "mediafiles/mpeg/PESPacket.h"
#include "mediafiles/mpeg/PMTSection.h"
#include "mediafiles/mpeg/ProgramAssociation.h"
#include "mediafiles/mpeg/TSPacket.h"
#include "yulmediatypes/FrameRate.h"

namespace qd::mediaio {

namespace {

constexpr int kPatPid = 0;
constexpr int kHdvAuxPid = 0x811;
constexpr int kMpeg2VideoStreamType = 2;

constexpr const char16_t* kWriteFailedText = u"MPEG file writing failed";

// A stuffing packet stands in for a table the stream never sent, so the
// header image is always three valid packets.
void FillNullPacket(std::uint8_t* packet) {
  std::memset(packet, 0xFF, MPEG2TSWriter::kPacketSize);
  packet[0] = 0x47;
  packet[1] = 0x1F;
  packet[2] = 0xFF;
  packet[3] = 0x10;
}

std::uint32_t Bcd(std::uint32_t value) { return ((value / 10) << 4) | (value % 10); }

// The 33-bit DTS of an MPEG-2 PES header that carries both stamps.
std::int64_t ReadDts(const std::uint8_t* b) {
  return (static_cast<std::int64_t>(b[14] & 0x0E) << 29) | (static_cast<std::int64_t>(b[15]) << 22) |
         (static_cast<std::int64_t>(b[16] & 0xFE) << 14) | (static_cast<std::int64_t>(b[17]) << 7) |
         (b[18] >> 1);
}

}  // namespace

MPEG2TSWriter::MPEG2TSWriter(const std::u16string& initialFileName, std::uint32_t queued)
    : Writer(initialFileName, queued) {
  for (auto& packet : headerPackets) FillNullPacket(packet);
  framesWritten = 0;
}

bool MPEG2TSWriter::ReadyQuery() { return false; }

std::int64_t MPEG2TSWriter::GetFrameDuration() { return ticksPerFrame; }

void MPEG2TSWriter::ResetRun() {
  ResetTimecodes();
  ticksPerFrame = 0;
  picturesSinceSequence = 0;
  state = kWaiting;
  timecode = 0;
  timecodeKnown = false;
  lastGopStart = 0;
  expectedCounter = 0xFF;
  startCodes.Reset();
  writePosition = 0;
  pesStartPosition = -1;
  pesStartPacket = nullptr;
  sequenceInPes = false;
  pendingFields = kNoFields;
  fieldCount = 0;
  groupPictures = 0;
  groupReferences = 0;
  groupReferencesLost = false;
  pesBytesLeft = -1;
  pesEnded = false;
}

std::int32_t MPEG2TSWriter::WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queued, bool) {
  qd::os::CriticalSectionLock hold(lock);
  const std::size_t count = data != nullptr ? bytes / kPacketSize : 0;
  if (isOpen == 0) {
    ResetRun();
    isOpen = 1;
    interruptReported = 0;
  } else {
    queuedFrames = queued;
  }
  // After a failed write the recording is over; nothing more is written
  // until the recorder closes the writer.
  if (state == kStopped) return kWriterFailed;
  const std::int32_t result = ParsePackets(static_cast<const std::uint8_t*>(data), count);
  if (result != 0) ReportInterrupted();
  return result < 0 ? result : 0;
}

std::int32_t MPEG2TSWriter::ParsePackets(const std::uint8_t* data, std::size_t count) {
  // Packets of earlier buffers are gone; a PES that began there cannot
  // start a file.
  pesStartPacket = nullptr;
  std::size_t parseCount = count;  // packets known to be on disk (or not to be written)
  std::int64_t bufferBase = -1;    // file offset of the buffer's first packet while writing
  bool writeFailed = false;
  if (state == kWriting) {
    bufferBase = writePosition;
    const std::size_t whole = static_cast<std::size_t>(WritePackets(data, count * kPacketSize));
    writePosition += static_cast<std::int64_t>(count * kPacketSize);
    if (whole < count) {
      // Only what reached the disk whole is parsed, so the cut keeps every
      // group of pictures that is complete in the file.
      parseCount = whole;
      writeFailed = true;
    }
  }

  std::int32_t result = 0;
  for (std::size_t j = 0; j < parseCount; ++j) {
    const std::uint8_t* packet = data + j * kPacketSize;
    const qd::mpeg::TSPacket ts(packet);
    const std::uint8_t* payload = ts.Payload();
    if (payload == nullptr) continue;
    const std::size_t size = ts.PayloadSize();
    const int pid = ts.Pid();

    if (pid == kPatPid || pid == networkPid || pid == pmtPid) {
      TakeTables(packet, pid, payload, size);
      continue;
    }
    if (pid == kHdvAuxPid) {
      if (size >= qd::mpeg::kHDVAuxPayloadSize) {
        qd::mpeg::HDVAuxInfo aux;
        qd::mpeg::ParseHDVAuxPacket(payload, &aux);
        packSeen = 1;
        timecode = aux.p37_40;
        timecodeKnown = true;
        packStamp = static_cast<std::int64_t>(aux.p16_20);
        scanCode = aux.p21_7 != 0 ? 2 : aux.p21_6 == 0 ? 1 : 0;
      }
      continue;
    }
    if (videoPid == 0 || pid != videoPid) continue;

    const std::uint8_t counter = static_cast<std::uint8_t>(ts.ContinuityCounter());
    if (state == kWriting) {
      // A lost (or repeated) packet damages the picture it belongs to; the
      // counter is taken up again so the groups that follow are still found.
      if (expectedCounter != 0xFF && counter != expectedCounter) result = 1;
      expectedCounter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
      std::size_t at = 0;
      const std::int32_t header = ReadPesHeader(payload, size);
      TrackPesEnd(payload, size, header != kNotPesStart);
      if (header != kNotPesStart) {
        pesStartPosition = bufferBase + static_cast<std::int64_t>(j * kPacketSize);
        sequenceInPes = false;
        if (header < 0) continue;
        at = static_cast<std::size_t>(header);
      }
      bool gop = false;
      ScanElementary(payload + at, size - at, bufferBase + static_cast<std::int64_t>(j * kPacketSize), &gop);
      continue;
    }

    // Waiting for the first group of pictures.
    expectedCounter = static_cast<std::uint8_t>((counter + 1) & 0x0F);
    std::size_t at = 0;
    const std::int32_t header = ReadPesHeader(payload, size);
    if (header != kNotPesStart) {
      pesStartPacket = packet;
      sequenceInPes = false;
      if (header < 0) continue;
      at = static_cast<std::size_t>(header);
    }
    while (at < size && state == kWaiting) {
      bool gop = false;
      at += ScanElementary(payload + at, size - at, -1, &gop);
      // A file starts only with a whole group: its PES began in this buffer
      // and carries the sequence header a decoder needs first.
      if (gop && pesStartPacket != nullptr && sequenceInPes && ticksPerFrame > 0) {
        const std::int32_t opened = OpenFile(u"m2t", Describe(), false, false);
        if (opened < 0) return opened;
        const std::size_t startIndex = static_cast<std::size_t>(pesStartPacket - data) / kPacketSize;
        const std::size_t toWrite = count - startIndex;
        bufferBase = kHeaderBytes - static_cast<std::int64_t>(startIndex * kPacketSize);
        std::size_t whole = 0;
        if (file->Seek(kHeaderBytes, 0) == kHeaderBytes) {
          whole = static_cast<std::size_t>(WritePackets(pesStartPacket, toWrite * kPacketSize));
        }
        writePosition = kHeaderBytes + static_cast<std::int64_t>(toWrite * kPacketSize);
        framesWritten += picturesSinceSequence;
        picturesSinceSequence = 0;
        state = kWriting;
        lastGopStart = kHeaderBytes;
        pesStartPosition = kHeaderBytes;
        if (whole < toWrite) {
          parseCount = startIndex + whole;
          writeFailed = true;
        }
      }
    }
    if (state == kWriting && j < parseCount) TrackPesEnd(payload, size, packet == pesStartPacket);
    if (state == kWriting && j < parseCount && at < size) {
      bool gop = false;
      ScanElementary(payload + at, size - at, bufferBase + static_cast<std::int64_t>(j * kPacketSize), &gop);
    }
  }

  if (writeFailed) {
    FailRecording(kWriterFailed);
    return kWriterFailed;
  }
  return result;
}

void MPEG2TSWriter::TakeTables(const std::uint8_t* packet, int pid, const std::uint8_t* payload,
                               std::size_t size) {
  const qd::mpeg::TSPacket ts(packet);
  std::size_t available = 0;
  const std::uint8_t* section =
      ts.PayloadUnitStart() ? qd::mpeg::PsiSection(payload, size, &available) : nullptr;
  if (pid == kPatPid) {
    qd::mpeg::ProgramAssociation programs;
    if (section == nullptr || !qd::mpeg::ParseProgramAssociation(section, available, programs)) return;
    networkPid = programs.networkPid;
    pmtPid = programs.pmtPid;
    std::memcpy(headerPackets[0], packet, kPacketSize);
    return;
  }
  if (pid == networkPid) {
    std::memcpy(headerPackets[1], packet, kPacketSize);
    return;
  }
  // The program map: only a packet that starts the section can stand in the
  // header image.
  if (section == nullptr) return;
  std::memcpy(headerPackets[2], packet, kPacketSize);
  const qd::mpeg::PMTSection pmt(section, available);
  for (int i = 0; i < pmt.StreamCount(); ++i) {
    int type = 0;
    int streamPid = 0;
    if (pmt.GetStream(i, &type, &streamPid) && type == kMpeg2VideoStreamType) {
      videoPid = static_cast<std::uint16_t>(streamPid);
      break;
    }
  }
}

std::int32_t MPEG2TSWriter::ReadPesHeader(const std::uint8_t* payload, std::size_t size) {
  if (size < 4 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1 || payload[3] != 0xE0)
    return kNotPesStart;
  qd::mpeg::PESPacket pes;
  if (!pes.Set(payload, static_cast<std::uint32_t>(size))) return kBadPesHeader;
  if (pes.headerSize >= 19 && (payload[7] & 0xC0) == 0xC0) {
    dts = ReadDts(payload);
  } else {
    dts += frameDuration90k;
  }
  return static_cast<std::int32_t>(pes.headerSize);
}

std::size_t MPEG2TSWriter::ScanElementary(const std::uint8_t* es, std::size_t size, std::int64_t position,
                                          bool* gopFound) {
  *gopFound = false;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = es[i];
    if (pendingFields != kNoFields) {
      fields[fieldCount++] = byte;
      if (fieldCount == (pendingFields == kPictureFields ? 2 : 4)) ApplyFields();
    }
    switch (startCodes.Push(byte)) {
      case qd::mpeg::kPictureStartCode:
        if (state == kWriting) OnPicture();
        break;
      case qd::mpeg::kSequenceHeaderCode:
        OnSequenceHeader(position);
        break;
      case qd::mpeg::kGroupStartCode:
        pendingFields = kGopFields;
        fieldCount = 0;
        // A new group.
        groupPictures = 0;
        groupReferences = 0;
        groupReferencesLost = false;
        if (state == kWaiting) {
          *gopFound = true;
          return i + 1;
        }
        break;
      default:
        break;
    }
  }
  return size;
}

void MPEG2TSWriter::OnPicture() {
  ++picturesSinceSequence;
  ++groupPictures;
  pendingFields = kPictureFields;
  fieldCount = 0;
  if (timecodeKnown) TrackTimecode(timecode, TimecodeFrameOffset());
  if (callback != nullptr) {
    callback->TimecodeUpdate(static_cast<std::int64_t>(framesWritten + picturesSinceSequence) * ticksPerFrame,
                             queuedFrames, lastTimecode, sampleTime, ticksPerFrame);
  }
}

void MPEG2TSWriter::OnSequenceHeader(std::int64_t position) {
  pendingFields = kSequenceFields;
  fieldCount = 0;
  sequenceInPes = true;
  if (state != kWriting) return;
  framesWritten += picturesSinceSequence;
  picturesSinceSequence = 0;
  // Cut before the whole PES, even when the start code itself straddled
  // into a later packet.
  lastGopStart = pesStartPosition >= 0 ? pesStartPosition : position;
}

void MPEG2TSWriter::ApplyFields() {
  const std::uint8_t* b = fields;
  if (pendingFields == kSequenceFields) {
    width = b[0] * 16u + (b[1] >> 4);
    height = (b[1] & 0x0Fu) * 256u + b[2];
    static constexpr float kAspects[16] = {0.0f, 1.0f, 1.3333334f, 1.7777778f, 2.21f};
    aspect = kAspects[b[3] >> 4];
    // A 1280-wide stream at 50 or 59.94 frames per second is recorded at
    // half that rate.
    const int code = qd::mpeg::HDVRecordedRateCode(b[3] & 0x0F, static_cast<int>(width));
    if (const qd::mpeg::FrameRateEntry* rate = qd::mpeg::FindFrameRate(code)) {
      ticksPerFrame = yulmediatypes::FrameRate(rate->numerator, rate->denominator).GetTicksPerFrame();
      frameDuration90k = static_cast<std::uint32_t>(qd::mpeg::FrameDuration90k(code));
    }
  } else if (pendingFields == kPictureFields) {
    // temporal_reference: the picture's place in display order in its group.
    const std::uint32_t reference = (static_cast<std::uint32_t>(b[0]) << 2) | (b[1] >> 6);
    if (reference < 64) {
      groupReferences |= std::uint64_t{1} << reference;
    } else {
      groupReferencesLost = true;
    }
  } else if (pendingFields == kGopFields && packSeen == 0) {
    // time_code: drop flag, hours(5), minutes(6), marker, seconds(6), pictures(6).
    const std::uint32_t hours = (b[0] >> 2) & 0x1F;
    const std::uint32_t minutes = ((b[0] & 0x03u) << 4) | (b[1] >> 4);
    const std::uint32_t seconds = ((b[1] & 0x07u) << 3) | (b[2] >> 5);
    const std::uint32_t pictures = ((static_cast<std::uint32_t>(b[2]) << 1) | (b[3] >> 7)) & 0x3F;
    timecode = Bcd(hours) << 24 | Bcd(minutes) << 16 | Bcd(seconds) << 8 | Bcd(pictures);
    timecodeKnown = true;
  }
  pendingFields = kNoFields;
}

std::int32_t MPEG2TSWriter::TimecodeFrameOffset() const {
  // A group-of-pictures time code belongs to the picture that follows it; an
  // aux packet's time code to the picture its stamp names.
  if (packSeen == 0 || frameDuration90k == 0) return 0;
  return static_cast<std::int32_t>((dts - packStamp + 1000) / frameDuration90k) - 1;
}

WriterCallback::infos_t MPEG2TSWriter::Describe() const {
  WriterCallback::infos_t infos;
  infos.width = width;
  infos.height = height;
  infos.aspectRatio = aspect;
  infos.frameDuration = ticksPerFrame;
  infos.containerName = u"M2T";
  infos.formatName = u"MPEG2";
  infos.audioChannels = 2;
  infos.audioBits = 16;
  infos.audioRate = 48000;
  infos.formatCode = width == 1440 ? 5 : 6;
  infos.scanCode = scanCode;
  return infos;
}

std::int64_t MPEG2TSWriter::WritePackets(const std::uint8_t* data, std::size_t bytes) {
  // One write per buffer; only a buffer beyond what one call can take is
  // split, at packet boundaries.
  constexpr std::size_t kMaxChunk = (INT_MAX / kPacketSize) * kPacketSize;
  std::size_t done = 0;
  while (done < bytes) {
    const std::size_t chunk = std::min(kMaxChunk, bytes - done);
    const std::int32_t written = file->Write(data + done, static_cast<std::int32_t>(chunk), nullptr);
    if (written > 0) done += static_cast<std::size_t>(written);
    if (written != static_cast<std::int32_t>(chunk)) break;
  }
  return static_cast<std::int64_t>(done / kPacketSize);
}

void MPEG2TSWriter::ReportInterrupted() {
  if (callback == nullptr || interruptReported != 0) return;
  interruptReported = 1;
  callback->RecordingInterrupted(sampleTime);
}

void MPEG2TSWriter::FailRecording(std::int32_t result) {
  ReportMessage(result, kWriteFailedText);
  ReportInterrupted();
  FinishFile();
  state = kStopped;
}

bool MPEG2TSWriter::LastGroupComplete() const {
  // Every picture of the group is in when their temporal references (their
  // places in display order) run from 0 to n - 1 without a gap and the data
  // of the last one has ended. Pictures come in coding order, so a stop
  // between a reference picture and the pictures shown before it leaves a
  // gap; without one, every picture has what it is predicted from.
  if (state != kWriting || picturesSinceSequence == 0 || groupPictures == 0) return false;
  if (groupReferencesLost || groupPictures > 64) return false;
  const std::uint64_t all = groupPictures == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << groupPictures) - 1;
  return groupReferences == all && pesEnded;
}

void MPEG2TSWriter::TrackPesEnd(const std::uint8_t* payload, std::size_t size, bool start) {
  if (start) {
    const std::uint32_t length = size >= 6 ? (payload[4] << 8 | payload[5]) : 0;
    pesBytesLeft = length != 0 ? static_cast<std::int64_t>(length) + 6 : -1;
  }
  if (pesBytesLeft >= 0) {
    pesBytesLeft -= static_cast<std::int64_t>(size);
    pesEnded = pesBytesLeft <= 0;
  } else {
    // A PES of open length ends inside a packet that its last bytes do not
    // fill: the packet is padded by its adaptation field. Its first packet
    // is shortened by the clock reference as well and says nothing.
    pesEnded = !start && size < kPacketSize - 4;
  }
}

void MPEG2TSWriter::FinishFile() { FinishFile(lastGopStart); }

void MPEG2TSWriter::FinishFile(std::int64_t end) {
  qd::os::Printf("Fixing file, end file to last know GOP start: %I64d\n", end);
  const bool cut = file->SetSize(end) >= 0;
  std::int32_t written = -1;
  if (file->Seek(0, 0) == 0)
    written = file->Write(headerPackets, static_cast<std::int32_t>(kHeaderBytes), nullptr);
  if (!cut || written != kHeaderBytes) ReportMessage(written < 0 ? written : kWriterFailed, kWriteFailedText);
  // Pictures after the cut were counted by the time-code tracker too; the
  // end time code belongs to the last picture kept.
  framesSeen -= std::min(framesSeen, picturesSinceSequence);
  picturesSinceSequence = 0;
  if (ticksPerFrame > 0) {
    ResolveTimecodes(static_cast<double>(yulmediatypes::kTicksPerSecond) /
                     static_cast<double>(ticksPerFrame));
  }
  CloseFile(ticksPerFrame);
}

std::int32_t MPEG2TSWriter::Close() {
  qd::os::CriticalSectionLock hold(lock);
  if (isOpen == 0) return 0;
  if (file != nullptr) {
    if (LastGroupComplete()) {
      // The stop came after the last picture of the group: it stays, and
      // the file ends with the last packet written.
      framesWritten += picturesSinceSequence;
      picturesSinceSequence = 0;
      FinishFile(writePosition);
    } else {
      FinishFile();
    }
    isOpen = 0;
  } else if (state == kStopped) {
    isOpen = 0;
  }
  // Closed before the first group of pictures: no file was made and the
  // writer goes on waiting.
  return 0;
}

}  // namespace qd::mediaio
