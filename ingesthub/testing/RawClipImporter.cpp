// A classic importer plug-in for the importer objects' tests: it reads
// ".kvr" raw clips, a 64-byte header followed by BGRA frames and
// interleaved 32-bit float sound (what ffmpeg writes as rawvideo and
// f32le), and answers the selectors of a file's streams from them: the file
// information, frames into the host's buffer, sound at a position, peaks.
//
// Header, little-endian: "KVRAW001", width, height, frame count, time-base
// rate, time-base sample size, channels, sample rate (float), 64-bit sample
// count, 64-bit offset of the frames, 64-bit offset of the sound, 32-bit
// flags (bit 0: report 3:2 pulldown), pad.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Importer/ImporterStreamRecords.h"
#include "ImporterSDK.h"

CV_RESOURCE(rawImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'K', 'v', 'R', 'w');
CV_PIPL_RESOURCE(rawPiPL, CV_IMPT_TYPE, 1, "Raw Clip Importer", "Raw Clip Importer", "Test",
                 CV_IMPORT_ENTRY_NAME);

namespace {

// The first character sits in the highest byte (K is 0x4B, w is 0x77), the opposite order to kBGRA
// below. The resource above spells out the same four characters.
constexpr std::uint32_t kFileType = 0x4B765277u;  // 'KvRw'
constexpr std::uint32_t kBGRA = 0x41524742u;      // "BGRA", first character lowest

// One open file and its parsed header. OpenClip allocates it, OpenFile hands its pointer to the
// host as private data, and CloseFile closes the file and deletes it. Both offsets count from the
// start of the file.
struct Clip {
  std::FILE* file = nullptr;
  std::int32_t width = 0, height = 0, frames = 0, rate = 0, sampleSize = 0, channels = 0;
  float sampleRate = 0;
  std::int64_t samples = 0, videoOffset = 0, audioOffset = 0;
  std::uint32_t flags = 0;
};

// Copies the bytes rather than casting the pointer, because header fields need not be aligned: the
// 64-bit sample count starts at offset 36. The bytes are taken in the machine's own order, so the
// little-endian header needs a little-endian machine.
template <class T>
T Read(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Returns null if the file cannot be opened, is shorter than the header or starts with another
// signature. The file is closed again in the last two cases; on success the clip owns it.
Clip* OpenClip(const char16_t* path) {
  std::string utf8;
  for (const char16_t* p = path; *p != 0; ++p) utf8.push_back(static_cast<char>(*p));  // test paths are ASCII
  std::FILE* file = std::fopen(utf8.c_str(), "rb");
  if (file == nullptr) return nullptr;
  unsigned char header[64];
  // The length is tested first, so the comparison only looks at a header that was filled
  // completely.
  if (std::fread(header, 1, 64, file) != 64 || std::memcmp(header, "KVRAW001", 8) != 0) {
    std::fclose(file);
    return nullptr;
  }
  auto* clip = new Clip;
  clip->file = file;
  clip->width = Read<std::int32_t>(header + 8);
  clip->height = Read<std::int32_t>(header + 12);
  clip->frames = Read<std::int32_t>(header + 16);
  clip->rate = Read<std::int32_t>(header + 20);
  clip->sampleSize = Read<std::int32_t>(header + 24);
  clip->channels = Read<std::int32_t>(header + 28);
  clip->sampleRate = Read<float>(header + 32);
  clip->samples = Read<std::int64_t>(header + 36);
  clip->videoOffset = Read<std::int64_t>(header + 44);
  clip->audioOffset = Read<std::int64_t>(header + 52);
  clip->flags = Read<std::uint32_t>(header + 60);
  return clip;
}

void Put32(unsigned char* record, std::size_t offset, std::uint32_t value) {
  std::memcpy(record + offset, &value, 4);
}

std::int32_t GetInfo(unsigned char* record, Clip* clip) {
  record[kFileInfo_HasVideo] = clip->frames > 0 ? 1 : 0;
  record[kFileInfo_HasAudio] = clip->channels > 0 ? 1 : 0;
  Put32(record, kFileInfo_Width, static_cast<std::uint32_t>(clip->width));
  Put32(record, kFileInfo_Height, static_cast<std::uint32_t>(clip->height));
  record[kFileInfo_PixelDepth] = 32;
  record[kFileInfo_FieldType] = 0;  // progressive
  Put32(record, kFileInfo_AspectNum, 1);
  Put32(record, kFileInfo_AspectDen, 1);
  Put32(record, kFileInfo_TimeBaseRate, static_cast<std::uint32_t>(clip->rate));
  Put32(record, kFileInfo_TimeBaseSample, static_cast<std::uint32_t>(clip->sampleSize));
  // The length is in time-base units, not frames: 48 frames with a sample size of 1001 give 48048,
  // which at a rate of 24000 is 2.002 seconds.
  Put32(record, kFileInfo_Length, static_cast<std::uint32_t>(clip->frames * clip->sampleSize));
  Put32(record, kFileInfo_HasPulldown, clip->flags & 1u);
  Put32(record, kFileInfo_Channels, static_cast<std::uint32_t>(clip->channels));
  std::memcpy(record + kFileInfo_AudioRate, &clip->sampleRate, 4);
  Put32(record, kFileInfo_SampleType, 6);  // 32-bit float
  std::memcpy(record + kFileInfo_SampleCount, &clip->samples, 8);
  // The pointer value itself goes into the record, not the clip's contents. GetFrame and
  // ImportAudio take a Clip pointer back from their own records' privateData.
  void* data = clip;
  std::memcpy(record + kFileInfo_PrivateData, &data, sizeof data);
  const char16_t description[] = u"raw test clip";
  // sizeof includes the terminating zero: 14 char16_t units, 28 bytes.
  std::memcpy(record + kFileInfo_Description, description, sizeof description);
  return 0;
}

// Serves a frame only at the clip's own size and in BGRA, with no scaling or conversion; other
// requests return 1 before the buffer is touched.
std::int32_t GetFrame(const ImporterGetFrameRecord* record) {
  auto* clip = static_cast<Clip*>(record->privateData);
  if (clip == nullptr || record->pixels == nullptr || record->sampleSize <= 0) return 1;
  if (record->width != clip->width || record->height != clip->height || record->pixelFormat != kBGRA)
    return 1;
  // Turns a time into a frame index, rounding down within a frame: with a sample size of 1001,
  // times 2002 to 3002 all give frame 2.
  const std::int64_t frame = record->time / record->sampleSize;
  if (frame < 0 || frame >= clip->frames) return 1;
  const std::size_t rowBytes = static_cast<std::size_t>(clip->width) * 4;
  // Frames lie back to back without padding: a clip 4 wide and 2 high has 16-byte rows and 32-byte
  // frames, so frame 3 starts 96 bytes after videoOffset.
  if (std::fseek(clip->file,
                 static_cast<long>(clip->videoOffset + frame * clip->height * static_cast<long>(rowBytes)),
                 SEEK_SET) != 0)
    return 1;
  // Read row by row because the host's rows may be spaced wider than the file's: record->rowBytes
  // steps through the buffer, while the local rowBytes is the amount read. A short read returns 1
  // with the earlier rows already written.
  for (std::int32_t row = 0; row < clip->height; ++row)
    if (std::fread(record->pixels + static_cast<std::ptrdiff_t>(row) * record->rowBytes, 1, rowBytes,
                   clip->file) != rowBytes)
      return 1;
  return 0;
}

// Sound at a sample position; positions outside the clip read as silence.
std::int32_t ImportAudio(const ImporterAudioRecord* record, std::int64_t* next) {
  auto* clip = static_cast<Clip*>(record->privateData);
  if (clip == nullptr) return 1;
  // A negative position continues where the last successful call ended: after 100 frames from
  // position 200, the next start is 300. A failed read returns before this mark is moved.
  const std::int64_t start = record->position < 0 ? *next : record->position;
  std::vector<float> frame(static_cast<std::size_t>(clip->channels));
  for (std::int32_t i = 0; i < record->frameCount; ++i) {
    const std::int64_t at = start + i;
    const bool inside = at >= 0 && at < clip->samples;
    if (inside) {
      // Seeks for each sample frame, which holds one float per channel: in stereo, position 10
      // lies 10 * 2 * 4 = 80 bytes after audioOffset.
      std::fseek(clip->file, static_cast<long>(clip->audioOffset + at * clip->channels * 4), SEEK_SET);
      if (std::fread(frame.data(), 4, frame.size(), clip->file) != frame.size()) return 1;
    }
    // The file interleaves channels but the host wants one array per channel, so each value goes
    // to its channel's array at index i.
    for (std::int32_t c = 0; c < clip->channels; ++c) record->channels[c][i] = inside ? frame[c] : 0.0f;
  }
  *next = start + record->frameCount;
  return 0;
}

// One mark for the whole plug-in, not one per clip: a successful sound call on any clip moves it.
std::int64_t sequentialNext = 0;
// Open clips by the file reference the plug-in hands the host.
std::vector<Clip*> clips;

}  // namespace

// What param1 and param2 point to depends on the selector, so each case does its own casts.
// OpenFile creates the clip, GetInfo finds it by file reference, GetFrame and ImportAudio reach it
// through private data, and CloseFile ends it.
extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void*, intptr_t param1, intptr_t param2) {
  switch (selector) {
    case static_cast<int32_t>(ImportSelector::Init):
      reinterpret_cast<ImporterInfoRecord*>(param1)->priority = 50;
      reinterpret_cast<ImporterInfoRecord*>(param1)->avoidAudioConform = 1;
      return kImportResult_InitCacheable;
    case static_cast<int32_t>(ImportSelector::QuerySupportsVersion8):
      return kImportResult_SupportsVersion8;
    case static_cast<int32_t>(ImportSelector::GetIndFormat): {
      if (param1 != 0) return kImportResult_NoMoreFormats;
      auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
      format->filetype = kFileType;
      std::strcpy(format->formatName, "Raw Test Clip");
      std::strcpy(format->platformExtension, "kvr");
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::OpenFile): {
      auto* open = reinterpret_cast<ImporterOpenRecord*>(param2);
      // A reopen after a quiet hands back the clip the quiet left open: the
      // host's file reference still names it.
      if (open->privatedata != nullptr) return 0;
      Clip* clip = OpenClip(open->fileinfo.filepath);
      if (clip == nullptr) return 2;
      // The host gets two handles to one clip: this pointer, and the index into clips written to
      // param1. The index is taken before the push_back, so the first clip opened gets 0.
      open->privatedata = clip;
      *reinterpret_cast<int32_t*>(param1) = static_cast<int32_t>(clips.size());
      clips.push_back(clip);
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::CloseFile): {
      auto* clip = reinterpret_cast<Clip*>(param2);
      if (clip != nullptr) {
        // The slot is set to null rather than erased, because erasing would shift the indexes that
        // other open clips are known by. GetInfo on the closed reference then finds null and
        // returns 1.
        for (Clip*& open : clips)
          if (open == clip) open = nullptr;
        std::fclose(clip->file);
        delete clip;
      }
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::GetInfo): {
      const auto* access = reinterpret_cast<const ImporterFileAccessRecord*>(param1);
      if (access->fileref < 0 || static_cast<std::size_t>(access->fileref) >= clips.size()) return 1;
      Clip* clip = clips[static_cast<std::size_t>(access->fileref)];
      return clip != nullptr ? GetInfo(reinterpret_cast<unsigned char*>(param2), clip) : 1;
    }
    case static_cast<int32_t>(ImportSelector::GetIndPixelFormat): {
      // Only index 0 has an answer, the one pixel format GetFrame accepts.
      if (param1 != 0) return 1;
      reinterpret_cast<ImporterPixelFormatRecord*>(param2)->pixelFormat = kBGRA;
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::GetPreferredFrameSize):
      return 1;
    case static_cast<int32_t>(ImportSelector::GetFrame):
      return GetFrame(reinterpret_cast<const ImporterGetFrameRecord*>(param2));
    case static_cast<int32_t>(ImportSelector::ImportAudio):
      return ImportAudio(reinterpret_cast<const ImporterAudioRecord*>(param2), &sequentialNext);
    // Quieting does nothing, so the file stays open and the clip pointer stays valid for the
    // reopen in OpenFile.
    case static_cast<int32_t>(ImportSelector::QuietFile):
    case static_cast<int32_t>(ImportSelector::GetSubTypeNames):  // none
      return 0;
    default:
      return 3;  // not supported
  }
}
