// A classic importer plug-in that makes its media instead of reading a
// file, for the synthetic importer's tests: its module synthesises media
// (ImpNoFile). Every picture is a pattern of its frame number, row and
// column; the sound is a ramp per channel. It refuses an open selector (a
// synthetic instance is opened by its module) and file information asked
// with a file reference.
//
// Frame n, pixel (x, y): B = n, G = y, R = x, A = 255. Channel c, sample i:
// (i % 100) / 100 * (c + 1).
#include <cstring>

#include "Importer/ImporterStreamRecords.h"
#include "ImporterSDK.h"

CV_RESOURCE(toneImpt, CV_IMPT_TYPE, CV_IMPT_ID, 0, 0, 'K', 'v', 'S', 'y');
CV_PIPL_RESOURCE(tonePiPL, CV_IMPT_TYPE, 1, "Synthetic Tone", "Synthetic Tone", "Test", CV_IMPORT_ENTRY_NAME);

namespace {

constexpr std::uint32_t kFileType = 0x4B765379u;  // 'KvSy'
constexpr std::uint32_t kBGRA = 0x41524742u;
constexpr std::int32_t kFrames = 25, kChannels = 2;
constexpr float kSampleRate = 48000.0f;

struct Media {
  std::int32_t width = 64, height = 48, rate = 25, sampleSize = 1;
} media;

std::uint32_t Get32(const unsigned char* record, std::size_t offset) {
  std::uint32_t value;
  std::memcpy(&value, record + offset, 4);
  return value;
}

void Put32(unsigned char* record, std::size_t offset, std::uint32_t value) {
  std::memcpy(record + offset, &value, 4);
}

std::int32_t GetInfo(unsigned char* record) {
  // The host's interpretation stands where it gave one.
  if (Get32(record, kFileInfo_Width) != 0 && Get32(record, kFileInfo_Height) != 0) {
    media.width = static_cast<std::int32_t>(Get32(record, kFileInfo_Width));
    media.height = static_cast<std::int32_t>(Get32(record, kFileInfo_Height));
  }
  if (Get32(record, kFileInfo_TimeBaseRate) != 0 && Get32(record, kFileInfo_TimeBaseSample) != 0) {
    media.rate = static_cast<std::int32_t>(Get32(record, kFileInfo_TimeBaseRate));
    media.sampleSize = static_cast<std::int32_t>(Get32(record, kFileInfo_TimeBaseSample));
  }
  // Progressive when the host left the field order to the plug-in (3),
  // lower field first otherwise, so a test sees what the host asked.
  const bool hostGuessed = record[kFileInfo_FieldType] == 3;
  record[kFileInfo_HasVideo] = 1;
  record[kFileInfo_HasAudio] = 1;
  Put32(record, kFileInfo_Width, static_cast<std::uint32_t>(media.width));
  Put32(record, kFileInfo_Height, static_cast<std::uint32_t>(media.height));
  record[kFileInfo_PixelDepth] = 32;
  record[kFileInfo_FieldType] = hostGuessed ? 0 : 2;
  Put32(record, kFileInfo_AspectNum, 1);
  Put32(record, kFileInfo_AspectDen, 1);
  Put32(record, kFileInfo_TimeBaseRate, static_cast<std::uint32_t>(media.rate));
  Put32(record, kFileInfo_TimeBaseSample, static_cast<std::uint32_t>(media.sampleSize));
  Put32(record, kFileInfo_Length, static_cast<std::uint32_t>(kFrames * media.sampleSize));
  Put32(record, kFileInfo_Channels, kChannels);
  std::memcpy(record + kFileInfo_AudioRate, &kSampleRate, 4);
  Put32(record, kFileInfo_SampleType, 6);  // 32-bit float
  const auto samples = static_cast<std::int64_t>(kSampleRate) * kFrames * media.sampleSize / media.rate;
  std::memcpy(record + kFileInfo_SampleCount, &samples, 8);
  void* data = &media;
  std::memcpy(record + kFileInfo_PrivateData, &data, sizeof data);
  return 0;
}

std::int32_t GetFrame(const ImporterGetFrameRecord* record) {
  if (record->privateData != &media || record->pixels == nullptr || record->sampleSize <= 0) return 1;
  if (record->width != media.width || record->height != media.height || record->pixelFormat != kBGRA)
    return 1;
  const std::int64_t frame = record->time / record->sampleSize;
  if (frame < 0 || frame >= kFrames) return 1;
  for (std::int32_t y = 0; y < media.height; ++y) {
    unsigned char* row = record->pixels + static_cast<std::ptrdiff_t>(y) * record->rowBytes;
    for (std::int32_t x = 0; x < media.width; ++x) {
      row[4 * x] = static_cast<unsigned char>(frame);
      row[4 * x + 1] = static_cast<unsigned char>(y);
      row[4 * x + 2] = static_cast<unsigned char>(x);
      row[4 * x + 3] = 255;
    }
  }
  return 0;
}

std::int64_t next = 0;

std::int32_t ImportAudio(const ImporterAudioRecord* record) {
  if (record->privateData != &media) return 1;
  const std::int64_t start = record->position < 0 ? next : record->position;
  for (std::int32_t c = 0; c < kChannels; ++c)
    for (std::int32_t i = 0; i < record->frameCount; ++i)
      record->channels[c][i] = static_cast<float>((start + i) % 100) / 100.0f * static_cast<float>(c + 1);
  next = start + record->frameCount;
  return 0;
}

}  // namespace

extern "C" CV_PLUGIN_EXPORT int32_t xImportEntry(int32_t selector, void*, intptr_t param1, intptr_t param2) {
  switch (selector) {
    case static_cast<int32_t>(ImportSelector::Init): {
      auto* info = reinterpret_cast<ImporterInfoRecord*>(param1);
      info->priority = 50;
      info->noFile = 1;
      return kImportResult_InitCacheable;
    }
    case static_cast<int32_t>(ImportSelector::QuerySupportsVersion8):
      return kImportResult_SupportsVersion8;
    case static_cast<int32_t>(ImportSelector::GetIndFormat): {
      if (param1 != 0) return kImportResult_NoMoreFormats;
      auto* format = reinterpret_cast<ImporterIndFormatRecord*>(param2);
      format->filetype = kFileType;
      std::strcpy(format->formatName, "Synthetic Tone");
      std::strcpy(format->platformExtension, "kvsy");
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::OpenFile):
      return 1;
    case static_cast<int32_t>(ImportSelector::GetInfo): {
      const auto* access = reinterpret_cast<const ImporterFileAccessRecord*>(param1);
      if (access->fileref != -1) return 1;
      return GetInfo(reinterpret_cast<unsigned char*>(param2));
    }
    case static_cast<int32_t>(ImportSelector::GetIndPixelFormat): {
      if (param1 != 0) return 1;
      reinterpret_cast<ImporterPixelFormatRecord*>(param2)->pixelFormat = kBGRA;
      return 0;
    }
    case static_cast<int32_t>(ImportSelector::GetPreferredFrameSize):
      return 1;
    case static_cast<int32_t>(ImportSelector::GetFrame):
      return GetFrame(reinterpret_cast<const ImporterGetFrameRecord*>(param2));
    case static_cast<int32_t>(ImportSelector::ImportAudio):
      return ImportAudio(reinterpret_cast<const ImporterAudioRecord*>(param2));
    case static_cast<int32_t>(ImportSelector::CloseFile):
    case static_cast<int32_t>(ImportSelector::QuietFile):
    case static_cast<int32_t>(ImportSelector::GetSubTypeNames):
      return 0;
    default:
      return 3;
  }
}
