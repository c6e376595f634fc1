// A classic importer plug-in for the self test's tests: it reads RIFF WAVE
// files of 16-, 24- or 32-bit integer or 32-bit float samples (plain or
// extensible format chunks), mapped into memory at open, and answers the
// selectors of a sound-only file from them: the file information and
// sound at any position, converted as it is asked for. Integers become floats as ffmpeg's own
// conversion makes them (divided by 2^15, 2^23, 2^31), so its "-f f32le"
// decode of the same file is the judge of what the host reads.
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Importer/ImporterStreamRecords.h"
#include "ImporterSDK.h"

CV_RESOURCE(wavImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'K', 'v', 'W', 'v');
CV_PIPL_RESOURCE(wavPiPL, CV_IMPT_TYPE, 1, "WAV Test Importer", "WAV Test Importer", "Test",
                 CV_IMPORT_ENTRY_NAME);

namespace {

constexpr std::uint32_t kFileType = 0x7657764Bu;  // 'KvWv'

// An open file: its mapping and where its samples lie in it.
struct Clip {
  Clip() = default;
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  ~Clip() {
    if (map != nullptr) ::munmap(map, mapBytes);
  }
  std::int64_t Frames() const { return static_cast<std::int64_t>(frames); }

  void* map = nullptr;
  std::size_t mapBytes = 0;
  float sampleRate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  bool isFloat = false;
  const unsigned char* samples = nullptr;
  std::size_t frames = 0;
};

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// `n` samples `step` bytes apart from `p` into `out`, each decoded by
// `decode`: one loop per sample format, so the format is not asked again
// for every sample.
template <class Decode>
void ConvertSamples(const unsigned char* p, std::size_t step, float* out, std::size_t n, Decode decode) {
  for (std::size_t i = 0; i < n; ++i, p += step) out[i] = decode(p);
}

void ConvertSamples(const unsigned char* p, std::size_t step, float* out, std::size_t n, std::uint16_t bits,
                    bool isFloat) {
  if (isFloat) {
    ConvertSamples(p, step, out, n, [](const unsigned char* at) {
      float value;
      std::memcpy(&value, at, 4);
      return value;
    });
    return;
  }
  switch (bits) {
    case 16:
      ConvertSamples(p, step, out, n, [](const unsigned char* at) {
        return static_cast<float>(static_cast<std::int16_t>(Le16(at))) * (1.0f / 32768.0f);
      });
      return;
    case 24:
      ConvertSamples(p, step, out, n, [](const unsigned char* at) {
        // The three bytes as the top of a 32-bit word, shifted down with the sign.
        const auto top = static_cast<std::int32_t>(std::uint32_t{at[0]} << 8 | std::uint32_t{at[1]} << 16 |
                                                   std::uint32_t{at[2]} << 24);
        return static_cast<float>(top >> 8) * (1.0f / 8388608.0f);
      });
      return;
    default:
      ConvertSamples(p, step, out, n, [](const unsigned char* at) {
        return static_cast<float>(static_cast<std::int32_t>(Le32(at))) * (1.0f / 2147483648.0f);
      });
  }
}

// 16-bit stereo, the most common kind, in one pass over the frames into
// both planes, four frames at a time: each 32-bit lane holds a frame, its
// left sample in the low half. Every sample is converted exactly as the
// loop above converts it (a 16-bit integer and a power of two are exact in
// a float).
void ConvertStereo16(const unsigned char* p, float* left, float* right, std::size_t n) {
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4, p += 16) {
    const __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lefts = _mm_srai_epi32(_mm_slli_epi32(frames, 16), 16);
    const __m128i rights = _mm_srai_epi32(frames, 16);
    _mm_storeu_ps(left + i, _mm_mul_ps(_mm_cvtepi32_ps(lefts), scale));
    _mm_storeu_ps(right + i, _mm_mul_ps(_mm_cvtepi32_ps(rights), scale));
  }
  for (; i < n; ++i, p += 4) {
    left[i] = static_cast<float>(static_cast<std::int16_t>(Le16(p))) * (1.0f / 32768.0f);
    right[i] = static_cast<float>(static_cast<std::int16_t>(Le16(p + 2))) * (1.0f / 32768.0f);
  }
}

Clip* OpenClip(const char16_t* path) {
  std::string utf8;
  for (const char16_t* p = path; *p != 0; ++p) utf8.push_back(static_cast<char>(*p));  // test paths are ASCII
  const int fd = ::open(utf8.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat facts {};
  void* map = MAP_FAILED;
  if (::fstat(fd, &facts) == 0 && facts.st_size > 0)
    map = ::mmap(nullptr, static_cast<std::size_t>(facts.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  auto* clip = new Clip;
  clip->map = map;
  clip->mapBytes = static_cast<std::size_t>(facts.st_size);
  const auto* bytes = static_cast<const unsigned char*>(map);
  const std::size_t size = clip->mapBytes;
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    delete clip;
    return nullptr;
  }
  std::uint16_t tag = 0;
  std::uint32_t rate = 0;
  std::size_t dataBytes = 0;
  for (std::size_t at = 12; at + 8 <= size;) {
    const std::size_t chunk = Le32(&bytes[at + 4]);
    const std::size_t body = at + 8;
    const std::size_t inFile = std::min(chunk, size - body);
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && inFile >= 16) {
      tag = Le16(&bytes[body]);
      clip->channels = Le16(&bytes[body + 2]);
      rate = Le32(&bytes[body + 4]);
      clip->bits = Le16(&bytes[body + 14]);
      // Extensible: the sub-format's first two bytes are the plain tag.
      if (tag == 0xFFFE && inFile >= 26) tag = Le16(&bytes[body + 24]);
    } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
      clip->samples = &bytes[body];
      dataBytes = inFile;
    }
    at = body + chunk + (chunk & 1);
  }
  clip->isFloat = tag == 3 && clip->bits == 32;
  if (clip->samples == nullptr || clip->channels == 0 || rate == 0 ||
      !(clip->isFloat || (tag == 1 && (clip->bits == 16 || clip->bits == 24 || clip->bits == 32)))) {
    delete clip;
    return nullptr;
  }
  clip->sampleRate = static_cast<float>(rate);
  clip->frames = dataBytes / (std::size_t{clip->bits} / 8 * clip->channels);
  return clip;
}

void Put32(unsigned char* record, std::size_t offset, std::uint32_t value) {
  std::memcpy(record + offset, &value, 4);
}

std::int32_t GetInfo(unsigned char* record, Clip* clip) {
  record[kFileInfo_HasVideo] = 0;
  record[kFileInfo_HasAudio] = 1;
  Put32(record, kFileInfo_Channels, clip->channels);
  std::memcpy(record + kFileInfo_AudioRate, &clip->sampleRate, 4);
  Put32(record, kFileInfo_SampleType, 6);  // 32-bit float
  const std::int64_t frames = clip->Frames();
  std::memcpy(record + kFileInfo_SampleCount, &frames, 8);
  void* data = clip;
  std::memcpy(record + kFileInfo_PrivateData, &data, sizeof data);
  const char16_t description[] = u"WAV test file";
  std::memcpy(record + kFileInfo_Description, description, sizeof description);
  return 0;
}

// Sound at a sample position; positions outside the file read as silence.
std::int32_t ImportAudio(const ImporterAudioRecord* record) {
  auto* clip = static_cast<Clip*>(record->privateData);
  if (clip == nullptr || record->position < 0) return 1;
  const std::int64_t frames = clip->Frames();
  const auto inside = static_cast<std::size_t>(
      std::clamp<std::int64_t>(frames - record->position, 0, std::int64_t{record->frameCount}));
  const std::size_t sampleBytes = clip->bits / 8;
  const std::size_t frameBytes = sampleBytes * clip->channels;
  if (clip->channels == 2 && clip->bits == 16 && !clip->isFloat) {
    if (inside > 0)
      ConvertStereo16(clip->samples + static_cast<std::size_t>(record->position) * frameBytes,
                      record->channels[0], record->channels[1], inside);
    for (std::size_t c = 0; c < 2; ++c)
      std::fill(record->channels[c] + inside, record->channels[c] + record->frameCount, 0.0f);
    return 0;
  }
  for (std::size_t c = 0; c < clip->channels; ++c) {
    float* out = record->channels[c];
    if (inside > 0) {
      const unsigned char* p =
          clip->samples + static_cast<std::size_t>(record->position) * frameBytes + c * sampleBytes;
      ConvertSamples(p, frameBytes, out, inside, clip->bits, clip->isFloat);
    }
    std::fill(out + inside, out + record->frameCount, 0.0f);
  }
  return 0;
}

std::vector<Clip*> clips;

}  // namespace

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
      std::strcpy(format->formatName, "WAV Test File");
      std::strcpy(format->platformExtension, "wav");
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::OpenFile): {
      auto* open = reinterpret_cast<ImporterOpenRecord*>(param2);
      // A reopen after a quiet hands back the clip the quiet left open (it
      // keeps its mapping): the host's file reference still names it.
      if (open->privatedata != nullptr) return 0;
      Clip* clip = OpenClip(open->fileinfo.filepath);
      if (clip == nullptr) return 2;
      open->privatedata = clip;
      *reinterpret_cast<int32_t*>(param1) = static_cast<int32_t>(clips.size());
      clips.push_back(clip);
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::CloseFile): {
      auto* clip = reinterpret_cast<Clip*>(param2);
      for (Clip*& open : clips)
        if (open == clip) open = nullptr;
      delete clip;
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::GetInfo): {
      const auto* access = reinterpret_cast<const ImporterFileAccessRecord*>(param1);
      if (access->fileref < 0 || static_cast<std::size_t>(access->fileref) >= clips.size()) return 1;
      Clip* clip = clips[static_cast<std::size_t>(access->fileref)];
      return clip != nullptr ? GetInfo(reinterpret_cast<unsigned char*>(param2), clip) : 1;
    }
    case static_cast<int32_t>(ImportSelector::ImportAudio):
      return ImportAudio(reinterpret_cast<const ImporterAudioRecord*>(param2));
    case static_cast<int32_t>(ImportSelector::QuietFile):
    case static_cast<int32_t>(ImportSelector::GetSubTypeNames):  // none
      return 0;
    default:
      return 3;  // not supported
  }
}
