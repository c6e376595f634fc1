/*
 * Copies a range of an open AVI file into a new one without decoding a frame. Write handles stored
 * codecs and hands v210 and UYVY sources to WriteUncompressed, which fills sector-aligned buffers
 * for another writer. Both turn the range into frame numbers, let ScheduleSound place the sound,
 * then loop over the frames with a turn of sound about once a second and write what sound is left
 * at the end. The Sound record carries the position between turns. Once a writer has been opened,
 * each way out runs through a local finish function, which closes the writer before a failed copy
 * is deleted.
 */
#include "TrimmedCopy.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "rifflay/rifflay.h"
#include "riffwriter.h"
#include "yulcore/Utf16.h"

namespace avireader {

namespace {

// The blanks of the copy's XMP chunk, as many as a recorded take keeps.
constexpr std::uint32_t kXmpChunkBytes = 16384;

constexpr std::int32_t kCannotTrim = 20;
constexpr std::int32_t kNoBuffer = 4;
constexpr std::int32_t kWriteFailed = 21;
constexpr std::int32_t kCannotOpen = 22;
constexpr std::int32_t kUnsupportedSound = -1;

// The uncompressed writer's sector: its video buffers start on one and are
// a whole number of them long.
constexpr std::size_t kSector = 2048;
// The two codes are packed in opposite byte orders: from the lowest byte up the first reads UYVY
// and the second 012v.
constexpr std::uint32_t kUyvyCode = 0x59565955, kV210Code = 0x76323130;

// Two characters packed with the first in the low byte, so they land in the file in reading order,
// "dc" for a picture chunk and "wb" for a sound chunk.
constexpr std::uint16_t kVideoCode = 'd' | 'c' << 8;
constexpr std::uint16_t kAudioCode = 'w' | 'b' << 8;

// The format tag that opens a WAVEFORMATEX, or 0 when the block is too short to hold one.
std::uint16_t Tag(const std::vector<std::uint8_t>& format) {
  return format.size() < 2 ? 0 : static_cast<std::uint16_t>(format[0] | format[1] << 8);
}
// A little-endian 16-bit field at byte offset `at`. A block that ends before the field gives 0,
// which Write then refuses as a sound layout it cannot use.
std::uint16_t Half(const std::vector<std::uint8_t>& format, std::size_t at) {
  return format.size() < at + 2 ? 0 : static_cast<std::uint16_t>(format[at] | format[at + 1] << 8);
}

// The sound of the copy: its layout and where the copy stands in it.
struct Sound {
  int channels = 0;
  int bytesPerSample = 0;
  double rate = 0;         // sample frames a second
  // Moves together with `left`, so their sum, the end of the range, stays the same from turn to
  // turn.
  std::int64_t first = 0;  // next sample frame to copy
  std::int64_t left = 0;   // sample frames still to copy
  // Sample frames that reached the copy. It can fall behind `first`, which also moves over sound
  // that could not be read.
  std::int64_t written = 0;
  std::vector<std::uint8_t> buffer;  // one second
  // A second of sound in whole sample frames, with a floor of 1 so that a rate below one still
  // moves the copy forward.
  std::int64_t PerChunk() const { return std::max<std::int64_t>(1, static_cast<std::int64_t>(rate)); }
};

// Where the copy's sound starts and how much of it goes: with video, the
// samples the frames cover and one more, but never past the stored sound;
// without, the range as asked. Returns the frames between sound turns.
std::int64_t ScheduleSound(AVI_MediaFile& media, const ImporterTrimRecord& record, std::int64_t firstFrame,
                           std::int64_t endFrame, Sound* sound) {
  // Both callers refuse a rate or scale of zero when the file has video, so the divisions below
  // rely on that check having run.
  const std::int32_t rate = media.GetFrameRate(), scale = media.GetFrameScale();
  const double r = sound->rate;
  if (media.HasVideo()) {
    // Frame number times scale over rate is seconds, and times r is sample frames. At 30000/1001
    // and 48000 Hz, frame 30 starts at sample frame 48048, and a range of 30 frames takes 48048 +
    // 1 = 48049.
    sound->first = static_cast<std::int64_t>(scale * r * static_cast<double>(firstFrame) / rate);
    sound->left =
        static_cast<std::int64_t>(scale * r * static_cast<double>(endFrame - firstFrame) / rate) + 1;
  } else {
    // With no video the host's range already counts sample frames, so it is used as it stands.
    sound->first = record.inPoint;
    sound->left = record.duration;
  }
  const std::int64_t total = media.GetAudioSampleCount();
  // The start is limited first, because the room left for the length is measured from it. A start
  // past the end becomes the end, with nothing to copy.
  sound->first = std::clamp<std::int64_t>(sound->first, 0, total);
  sound->left = std::clamp<std::int64_t>(sound->left, 0, total - sound->first);
  // Whole frames in a second, rounded down: 30000/1001 gives 29. Rounding down makes the turns
  // come slightly early, so a full second per turn keeps up with the pictures. A rate under one
  // frame a second gives 0, which means a turn after each frame.
  return media.HasVideo() ? rate / scale : 0;
}

// Tells the host's progress function; false when it asks to cancel.
bool Progress(const ImporterTrimRecord& record, std::int64_t done, std::int64_t total) {
  // Both the function and its context must be set. Without either one the copy runs to its end and
  // cannot be cancelled.
  if (record.progressCallback == nullptr || record.progressContext == nullptr) return true;
  return record.progressCallback(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total),
                                 record.progressContext) != 0;
}

}  // namespace

std::int32_t TrimmedCopy::Check(AVI_MediaFile& media, ImporterTrimCheckRecord* record) {
  // The verdict on the sound does not end the check, so a file with compressed sound can answer 20
  // and still have its range rewritten below.
  std::int32_t result = 0;
  if (media.HasAudio()) {
    const std::vector<std::uint8_t> format = media.GetAudioFormat();
    // Tag 1 is plain PCM and 0xFFFE the extensible form. An empty format block is let through
    // here.
    if (!format.empty() && Tag(format) != 1 && Tag(format) != 0xFFFE) result = kCannotTrim;
  }
  if (record->keepVideo != 0 && media.HasVideo()) {
    const auto scale = static_cast<std::uint32_t>(media.GetFrameScale());
    // No frame scale names no frame to start on.
    if (scale == 0) return kCannotTrim;
    // Host times count in units of the frame scale, so the division drops a part of a frame. With
    // a scale of 1001 an in point of 3005 is frame 3.
    const std::uint32_t start = static_cast<std::uint32_t>(record->inPoint) / scale;
    const std::uint32_t count = static_cast<std::uint32_t>(record->duration) / scale;
    // The record is touched only when ResolveDataFrame names a frame other than `start`. What goes
    // back is `start` itself in host units, so 3005 becomes 3003, not the position of the resolved
    // frame.
    if (media.ResolveDataFrame(start) != start) {
      record->inPoint = static_cast<std::int32_t>(start * scale);
      record->duration = static_cast<std::int32_t>(count * scale);
    }
  }
  return result;
}

// Runs in a fixed order: refuse what cannot be placed, open the writer, add the streams, work out
// the frame range and its sound, then copy. Refusals before the writer opens return directly,
// while later ones must go through `finish`.
std::int32_t TrimmedCopy::Write(AVI_MediaFile& media, const ImporterTrimRecord& record) {
  if (media.IsV210() || media.IsUYVY()) return WriteUncompressed(media, record);
  const bool hasVideo = media.HasVideo();
  const bool video = record.keepVideo != 0 && hasVideo;
  const bool audio = media.HasAudio() && record.keepAudio != 0;
  if (!video && !audio) return 0;
  if (record.destinationPath == nullptr) return kCannotOpen;
  const std::int32_t rate = media.GetFrameRate(), scale = media.GetFrameScale();
  // Frames counted in a unit of no length, or at no rate, cannot be placed.
  if (hasVideo && (record.rateScale <= 0 || rate <= 0 || scale <= 0)) return kCannotOpen;

  MainAVIHeader main{};
  // Microseconds a frame lasts: 1001 * 1000000 / 30000 = 33366. The product is taken in 64 bits
  // because a scale above 4294 would overflow 32.
  main.dwMicroSecPerFrame = video ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(scale) * 1000000u /
                                                               static_cast<std::uint32_t>(rate))
                                  : 1000;
  main.dwFlags = AVIF_HASINDEX;
  const auto duration = static_cast<std::uint32_t>(record.duration);
  // The unit of the duration depends on the material: sample frames without video, thousandths of
  // a frame with pull-down, else the frame scale, so that 30030 at 1001 is 30 frames. This is the
  // figure the header opens with; the count actually written goes to Close.
  main.dwTotalFrames = !video                ? duration
                       : media.HasPulldown() ? duration / 1000
                                             : duration / static_cast<std::uint32_t>(scale);
  main.dwStreams = (video ? 1u : 0u) + (audio ? 1u : 0u);
  main.dwSuggestedBufferSize = 0x8000;
  if (video) {
    main.dwWidth = static_cast<std::uint32_t>(media.GetWidth());
    main.dwHeight = static_cast<std::uint32_t>(media.GetHeight());
  }

  auto writer = std::make_unique<riffwriter>();
  if (writer->Open(record.destinationPath, &main) != AVIERR_OK) return kCannotOpen;
  // Room for the copy's XMP, as a recorded take has: the host writes the
  // copy's timecode and logging into it after the trim.
  writer->ReserveXmpChunk(kXmpChunkBytes);
  // Kept in UTF-8 because unlink, which `finish` may call, takes a byte path.
  const std::string destination = yulcore::ToUTF8(record.destinationPath);
  // Whatever happens next, the writer is closed; a failed copy leaves no file.
  std::int64_t framesWritten = 0;
  Sound sound;
  // Captures the counters by reference, so Close gets their values at the moment of leaving. It
  // drops the writer and so may run only once. A cancelled copy arrives with 0 and keeps its file.
  const auto finish = [&](std::int32_t result) {
    writer->Close(static_cast<std::uint32_t>(framesWritten), static_cast<std::uint32_t>(sound.written));
    writer.reset();
    if (result != 0) ::unlink(destination.c_str());
    return result;
  };

  int videoStream = -1, audioStream = -1;
  if (video) {
    AVIStreamHeader header{};
    header.fccType = AviFourCC("vids");
    header.dwScale = static_cast<std::uint32_t>(scale);
    header.dwRate = static_cast<std::uint32_t>(rate);
    header.dwLength = 1;
    header.dwSuggestedBufferSize = media.GetFrameDataSize(0);
    header.rcFrame.right = media.GetWidth();
    header.rcFrame.bottom = media.GetHeight();
    const std::vector<std::uint8_t> format = media.GetBitmapInfo();
    if (writer->AddStream(&videoStream, &header, format.data(), static_cast<std::int32_t>(format.size())) !=
        AVIERR_OK)
      return finish(kWriteFailed);
  }
  if (audio) {
    const std::vector<std::uint8_t> format = media.GetAudioFormat();
    // Offsets 2 and 12 of a WAVEFORMATEX are the channel count and the bytes of one sample frame.
    // Stereo with 4 bytes a frame gives 2 bytes a sample.
    sound.channels = Half(format, 2);
    sound.bytesPerSample = sound.channels > 0 ? Half(format, 12) / sound.channels : 0;
    sound.rate = media.GetAudioSampleRate();
    // A short or zeroed format block ends here, before its values size the buffer or reach the
    // stream header.
    if (sound.channels <= 0 || sound.bytesPerSample <= 0 || sound.rate <= 0) return finish(kWriteFailed);
    const auto frameBytes = static_cast<std::uint32_t>(sound.channels * sound.bytesPerSample);
    AVIStreamHeader header{};
    header.fccType = AviFourCC("auds");
    // Rate over scale must come out as sample frames a second: with 4-byte frames at 48000 Hz the
    // scale is 4 and the rate 192000.
    header.dwScale = frameBytes;
    header.dwRate = static_cast<std::uint32_t>(frameBytes * sound.rate);
    header.dwSuggestedBufferSize = header.dwRate;
    header.dwQuality = 10000;
    header.dwSampleSize = frameBytes;
    if (writer->AddStream(&audioStream, &header, format.data(), static_cast<std::int32_t>(format.size())) !=
        AVIERR_OK)
      return finish(kWriteFailed);
  }

  // The frame range, and the sound that goes with it.
  std::int64_t firstFrame = 0, endFrame = 0;
  // Tests whether the file has video, not whether video is kept: a copy of the sound alone still
  // gets its range in frame units.
  if (hasVideo) {
    firstFrame = record.inPoint / record.rateScale;
    endFrame = firstFrame + record.duration / record.rateScale;
    // The end is limited to the stored frames before the start is limited to the end, so a range
    // wholly past the clip becomes empty.
    endFrame = std::min(endFrame, media.GetFrameCount());
    firstFrame = std::clamp<std::int64_t>(firstFrame, 0, endFrame);
  }
  std::int64_t audioStep = 0, nextAudioFrame = 0;
  if (audio) {
    audioStep = ScheduleSound(media, record, firstFrame, endFrame, &sound);
    nextAudioFrame = firstFrame + audioStep;
    try {
      // One second at 48000 Hz in 16-bit stereo is 192000 bytes. No turn asks for more than
      // PerChunk, so the buffer is never grown.
      sound.buffer.resize(static_cast<std::size_t>(sound.PerChunk()) *
                          static_cast<std::size_t>(sound.channels) *
                          static_cast<std::size_t>(sound.bytesPerSample));
    } catch (const std::bad_alloc&) {
      return finish(kNoBuffer);
    }
  }

  // One chunk of sound, up to a second; a sample read that fails skips the
  // chunk when `readFailureSkips`, else ends the copy with its result.
  const auto writeSound = [&](bool readFailureSkips, std::int32_t* result) {
    const std::int64_t n = std::min(sound.left, sound.PerChunk());
    const std::int32_t read = media.ReadAudio(sound.first, n, sound.buffer.data());
    if (read == 0) {
      const auto bytes = static_cast<std::uint32_t>(n * sound.channels * sound.bytesPerSample);
      if (writer->Write(audioStream, sound.buffer.data(), bytes, kAudioCode, 0) != AVIERR_OK) {
        *result = kWriteFailed;
        return false;
      }
      // Only sound that was written counts.
      sound.written += n;
    } else if (!readFailureSkips) {
      *result = read;
      return false;
    }
    // The position moves on after a skipped read too. The missing second is left out of the copy
    // and no silence takes its place.
    sound.first += n;
    sound.left -= n;
    return true;
  };

  std::int32_t result = 0;
  bool cancelled = false;
  if (video) {
    std::vector<std::uint8_t> frame;
    for (std::int64_t f = firstFrame; f < endFrame && !cancelled && result == 0; ++f) {
      // A frame that ResolveDataFrame maps to itself gets the key frame flag; one that points
      // elsewhere is written without it.
      const std::int64_t key = media.ResolveDataFrame(f);
      const std::int32_t read = media.ReadNativeFrame(f, &frame);
      if (read == 0) {
        // DV frames are whole frames (an empty one the data of its key
        // frame); other frames as stored, an empty one empty.
        const std::uint32_t size =
            std::min<std::uint32_t>(media.GetFrameDataSize(f), static_cast<std::uint32_t>(frame.size()));
        // The size is the smaller of the indexed size and the bytes read, so the writer is not
        // sent past the end of `frame`.
        if (writer->Write(videoStream, frame.data(), size, kVideoCode, key == f ? AVIIF_KEYFRAME : 0) !=
            AVIERR_OK)
          result = kWriteFailed;
        else
          ++framesWritten;
      } else {
        result = read;
      }
      // The first turn comes a full step after the first frame, so pictures lead the sound in the
      // file. The return value is not needed: a failed write sets `result`, which ends the loop.
      if (result == 0 && audio && f >= nextAudioFrame && sound.left > 0) {
        writeSound(true, &result);
        nextAudioFrame = f + audioStep;
      }
      // Counts in frame numbers of the source, not of the range: a copy of frames 100 to 199
      // starts at 101 of 200.
      if (!Progress(record, f + 1, endFrame)) cancelled = true;
    }
    // Sound the turns did not reach. For 60 frames at 30000/1001 and 48000 Hz, 96097 sample frames
    // are due; the turns after frames 29 and 58 take 96000, and 97 are written here.
    while (!cancelled && result == 0 && audio && sound.left > 0)
      if (!writeSound(true, &result)) break;
  } else {
    const std::int64_t total = sound.left;
    // Without pictures a failed read ends the copy instead of being skipped, and progress counts
    // sample frames.
    while (!cancelled && result == 0 && sound.left > 0) {
      if (!writeSound(false, &result)) break;
      if (!Progress(record, total - sound.left, total)) cancelled = true;
    }
  }
  return finish(result);
}

// Follows the order of Write, with stricter sound: a read that fails ends the copy rather than
// leaving a gap. The layout comes from the media file's sample type and not from the stored format
// block.
std::int32_t TrimmedCopy::WriteUncompressed(AVI_MediaFile& media, const ImporterTrimRecord& record) {
  const bool video = record.keepVideo != 0 && media.HasVideo();
  const bool audio = media.HasAudio() && record.keepAudio != 0;
  if (!video && !audio) return 0;
  if (record.destinationPath == nullptr) return kCannotOpen;
  const std::int32_t rate = media.GetFrameRate(), scale = media.GetFrameScale();
  if (media.HasVideo() && (rate <= 0 || scale <= 0)) return kCannotOpen;

  Sound sound;
  int sampleType = 0;
  if (audio) {
    // The uncompressed writer takes 16-bit integer or 32-bit float sound.
    const int type = media.GetAudioSampleType();
    if (type != 3 && type != 6) return kUnsupportedSound;
    sampleType = type == 3 ? 0 : 1;
    sound.bytesPerSample = type == 3 ? 2 : 4;
    sound.channels = media.GetAudioChannels();
    sound.rate = media.GetAudioSampleRate();
    if (sound.channels <= 0 || sound.rate <= 0) return kUnsupportedSound;
  }
  std::int32_t result = 0;
  // A failed allocation is held in `result` until the writer exists, so it leaves through `finish`
  // and takes precedence over a failed Init.
  if (audio) {
    try {
      sound.buffer.resize(static_cast<std::size_t>(sound.PerChunk()) *
                          static_cast<std::size_t>(sound.channels) *
                          static_cast<std::size_t>(sound.bytesPerSample));
    } catch (const std::bad_alloc&) {
      result = kNoBuffer;
    }
  }

  rifflay::rifflay writer;
  writer.ReserveXmpChunk(kXmpChunkBytes);
  // A copy without sound passes fixed fillers for the sound arguments: no channels, 2 bytes a
  // sample and a rate of 0.
  std::int32_t last = writer.Init(record.destinationPath, audio, audio ? sound.channels : 0, 0,
                                  audio ? sound.bytesPerSample : 2, sampleType, video,
                                  media.IsUYVY() ? kUyvyCode : kV210Code, rate, scale, media.GetWidth(),
                                  media.GetHeight(), audio ? static_cast<float>(sound.rate) : 0.0f,
                                  static_cast<std::int32_t>(kSector), 10, false);
  // Only a file the writer made is removed when the copy fails.
  const bool created = last >= 0;
  const std::string destination = yulcore::ToUTF8(record.destinationPath);
  // A Close that fails turns a good copy into a write failure, but an earlier error code is kept.
  // Closing comes before the file is removed.
  const auto finish = [&](std::int32_t code) {
    if (writer.Close() < 0 && code == 0) code = kWriteFailed;
    if (code != 0 && created) ::unlink(destination.c_str());
    return code;
  };
  if (result != 0) return finish(result);
  if (!created) return kCannotOpen;

  // A frame buffer on a sector boundary, frame 0's size and a little more
  // rounded up to whole sectors; a larger frame grows it.
  std::vector<std::uint8_t> block;
  std::uint8_t* aligned = nullptr;
  std::size_t length = 0;
  const auto reserve = [&](std::size_t bytes) {
    // Adds 20 bytes and rounds up to whole sectors: 2028 bytes fit in 2048, and 2029 need 4096.
    const std::size_t wanted = (bytes + 20 + kSector - 1) / kSector * kSector;
    if (wanted <= length) return true;
    try {
      // The extra sector leaves room for the shift to a boundary. The old contents are lost, so
      // the buffer must be reserved before a frame is copied in.
      block.assign(wanted + kSector, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(block.data());
    // The shift is 1 to 2048 bytes. A block already on a boundary moves a full sector, which the
    // extra sector just covers.
    aligned = block.data() + (kSector - address % kSector);
    length = wanted;
    return true;
  };
  if (video && !reserve(media.GetFrameDataSize(0))) return finish(kNoBuffer);

  std::int64_t firstFrame = 0, endFrame = 0;
  if (media.HasVideo()) {
    // The units here are those of the file's own frame scale; Write takes them from the record's
    // rateScale.
    const auto unitScale = static_cast<std::uint32_t>(scale);
    firstFrame = static_cast<std::uint32_t>(record.inPoint) / unitScale;
    endFrame = firstFrame + static_cast<std::uint32_t>(record.duration) / unitScale;
    endFrame = std::min(endFrame, media.GetFrameCount());
    firstFrame = std::min(firstFrame, endFrame);
  }
  std::int64_t audioStep = 0, nextAudioFrame = 0;
  if (audio) {
    audioStep = ScheduleSound(media, record, firstFrame, endFrame, &sound);
    nextAudioFrame = firstFrame + audioStep;
  }

  // One turn of sound, up to a second: a failed read or write ends the copy.
  const auto writeSound = [&]() {
    const std::int64_t n = std::min(sound.left, sound.PerChunk());
    // The read's own error code is not passed on; the host gets 21 for a failed read as for a
    // failed write.
    if (media.ReadAudio(sound.first, n, sound.buffer.data()) != 0) {
      result = kWriteFailed;
      return false;
    }
    last = writer.WriteAudio(sound.buffer.data(),
                             static_cast<std::uint32_t>(n * sound.channels * sound.bytesPerSample));
    sound.written += n;
    sound.first += n;
    sound.left -= n;
    if (last < 0) {
      result = kWriteFailed;
      return false;
    }
    return true;
  };

  bool cancelled = false;
  if (video) {
    std::vector<std::uint8_t> frame;
    for (std::int64_t f = firstFrame; f < endFrame && !cancelled && result == 0; ++f) {
      const std::int32_t read = media.ReadNativeFrame(f, &frame);
      if (read != 0) {
        result = read;
      } else {
        // The size is asked of the frame ResolveDataFrame names, and limited to the bytes read so
        // that the memcpy stays inside `frame`.
        const std::size_t size =
            std::min<std::size_t>(media.GetFrameDataSize(media.ResolveDataFrame(f)), frame.size());
        // Must come before the memcpy, since growing the buffer moves `aligned`.
        if (!reserve(size)) {
          result = kNoBuffer;
        } else {
          std::memcpy(aligned, frame.data(), size);
          if (writer.WriteVideo(aligned, static_cast<std::uint32_t>(size),
                                static_cast<std::uint32_t>(length)) < 0)
            result = kWriteFailed;
        }
      }
      if (result == 0 && audio && f >= nextAudioFrame && sound.left > 0) {
        writeSound();
        nextAudioFrame = f + audioStep;
      }
      if (!Progress(record, f + 1, endFrame)) cancelled = true;
    }
    // Writes the sound still due after the last frame, unless the host cancelled or the copy
    // failed.
    while (!cancelled && result == 0 && audio && sound.left > 0)
      if (!writeSound()) break;
  } else {
    const std::int64_t total = sound.left;
    while (!cancelled && result == 0 && sound.left > 0) {
      if (!writeSound()) break;
      if (!Progress(record, total - sound.left, total)) cancelled = true;
    }
  }
  return finish(result);
}

}  // namespace avireader
