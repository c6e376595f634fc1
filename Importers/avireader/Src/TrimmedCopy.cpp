#include "TrimmedCopy.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

constexpr std::uint16_t kVideoCode = 'd' | 'c' << 8;
constexpr std::uint16_t kAudioCode = 'w' | 'b' << 8;

std::uint16_t Tag(const std::vector<std::uint8_t>& format) {
  return format.size() < 2 ? 0 : static_cast<std::uint16_t>(format[0] | format[1] << 8);
}
std::uint16_t Half(const std::vector<std::uint8_t>& format, std::size_t at) {
  return format.size() < at + 2 ? 0 : static_cast<std::uint16_t>(format[at] | format[at + 1] << 8);
}

// The sound of the copy: its layout and where the copy stands in it.
struct Sound {
  int channels = 0;
  int bytesPerSample = 0;
  double rate = 0;         // sample frames a second
  std::int64_t first = 0;  // next sample frame to copy
  std::int64_t left = 0;   // sample frames still to copy
  std::int64_t written = 0;
  std::vector<std::uint8_t> buffer;  // one second
  std::int64_t PerChunk() const { return std::max<std::int64_t>(1, static_cast<std::int64_t>(rate)); }
};

}  // namespace

std::int32_t TrimmedCopy::Check(AVI_MediaFile& media, ImporterTrimCheckRecord* record) {
  std::int32_t result = 0;
  if (media.HasAudio()) {
    const std::vector<std::uint8_t> format = media.GetAudioFormat();
    if (!format.empty() && Tag(format) != 1 && Tag(format) != 0xFFFE) result = kCannotTrim;
  }
  if (record->keepVideo != 0 && media.HasVideo()) {
    const auto scale = static_cast<std::uint32_t>(media.GetFrameScale());
    // No frame scale names no frame to start on.
    if (scale == 0) return kCannotTrim;
    const std::uint32_t start = static_cast<std::uint32_t>(record->inPoint) / scale;
    const std::uint32_t count = static_cast<std::uint32_t>(record->duration) / scale;
    if (media.ResolveDataFrame(start) != start) {
      record->inPoint = static_cast<std::int32_t>(start * scale);
      record->duration = static_cast<std::int32_t>(count * scale);
    }
  }
  return result;
}

std::int32_t TrimmedCopy::Write(AVI_MediaFile& media, const ImporterTrimRecord& record) {
  const bool hasVideo = media.HasVideo();
  const bool video = record.keepVideo != 0 && hasVideo;
  const bool audio = media.HasAudio() && record.keepAudio != 0;
  if (!video && !audio) return 0;
  if (record.destinationPath == nullptr) return kCannotOpen;
  const std::int32_t rate = media.GetFrameRate(), scale = media.GetFrameScale();
  // Frames counted in a unit of no length, or at no rate, cannot be placed.
  if (hasVideo && (record.rateScale <= 0 || rate <= 0 || scale <= 0)) return kCannotOpen;

  MainAVIHeader main{};
  main.dwMicroSecPerFrame = video ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(scale) * 1000000u /
                                                               static_cast<std::uint32_t>(rate))
                                  : 1000;
  main.dwFlags = AVIF_HASINDEX;
  const auto duration = static_cast<std::uint32_t>(record.duration);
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
  const std::string destination = yulcore::ToUTF8(record.destinationPath);
  // Whatever happens next, the writer is closed; a failed copy leaves no file.
  std::int64_t framesWritten = 0;
  Sound sound;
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
    sound.channels = Half(format, 2);
    sound.bytesPerSample = sound.channels > 0 ? Half(format, 12) / sound.channels : 0;
    sound.rate = media.GetAudioSampleRate();
    if (sound.channels <= 0 || sound.bytesPerSample <= 0 || sound.rate <= 0) return finish(kWriteFailed);
    const auto frameBytes = static_cast<std::uint32_t>(sound.channels * sound.bytesPerSample);
    AVIStreamHeader header{};
    header.fccType = AviFourCC("auds");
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
  if (hasVideo) {
    firstFrame = record.inPoint / record.rateScale;
    endFrame = firstFrame + record.duration / record.rateScale;
    endFrame = std::min(endFrame, media.GetFrameCount());
    firstFrame = std::clamp<std::int64_t>(firstFrame, 0, endFrame);
  }
  std::int64_t audioStep = 0, nextAudioFrame = 0;
  if (audio) {
    const double r = sound.rate;
    if (hasVideo) {
      sound.first = static_cast<std::int64_t>(scale * r * static_cast<double>(firstFrame) / rate);
      // One sample more than the frames last, but never past the stored sound.
      sound.left =
          static_cast<std::int64_t>(scale * r * static_cast<double>(endFrame - firstFrame) / rate) + 1;
    } else {
      sound.first = record.inPoint;
      sound.left = record.duration;
    }
    const std::int64_t total = media.GetAudioSampleCount();
    sound.first = std::clamp<std::int64_t>(sound.first, 0, total);
    sound.left = std::clamp<std::int64_t>(sound.left, 0, total - sound.first);
    audioStep = hasVideo ? rate / scale : 0;
    nextAudioFrame = firstFrame + audioStep;
    try {
      sound.buffer.resize(static_cast<std::size_t>(sound.PerChunk()) *
                          static_cast<std::size_t>(sound.channels) *
                          static_cast<std::size_t>(sound.bytesPerSample));
    } catch (const std::bad_alloc&) {
      return finish(kNoBuffer);
    }
  }

  const auto progress = [&record](std::int64_t done, std::int64_t total) {
    if (record.progressCallback == nullptr || record.progressContext == nullptr) return true;
    return record.progressCallback(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total),
                                   record.progressContext) != 0;
  };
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
      sound.written += n;
    } else if (!readFailureSkips) {
      *result = read;
      return false;
    }
    sound.first += n;
    sound.left -= n;
    return true;
  };

  std::int32_t result = 0;
  bool cancelled = false;
  if (video) {
    std::vector<std::uint8_t> frame;
    for (std::int64_t f = firstFrame; f < endFrame && !cancelled && result == 0; ++f) {
      const std::int64_t key = media.ResolveDataFrame(f);
      const std::int32_t read = media.ReadNativeFrame(f, &frame);
      if (read == 0) {
        // DV frames are whole frames (an empty one the data of its key
        // frame); other frames as stored, an empty one empty.
        const std::uint32_t size =
            std::min<std::uint32_t>(media.GetFrameDataSize(f), static_cast<std::uint32_t>(frame.size()));
        if (writer->Write(videoStream, frame.data(), size, kVideoCode, key == f ? AVIIF_KEYFRAME : 0) !=
            AVIERR_OK)
          result = kWriteFailed;
        else
          ++framesWritten;
      } else {
        result = read;
      }
      if (result == 0 && audio && f >= nextAudioFrame && sound.left > 0) {
        writeSound(true, &result);
        nextAudioFrame = f + audioStep;
      }
      if (!progress(f + 1, endFrame)) cancelled = true;
    }
    while (!cancelled && result == 0 && audio && sound.left > 0)
      if (!writeSound(true, &result)) break;
  } else {
    const std::int64_t total = sound.left;
    while (!cancelled && result == 0 && sound.left > 0) {
      if (!writeSound(false, &result)) break;
      if (!progress(total - sound.left, total)) cancelled = true;
    }
  }
  return finish(result);
}

}  // namespace avireader
