/*
 * Decides whether a pin can carry PCM audio and prepares its connection for one wave format.
 * Construction keeps only the usable audio ranges; IsFormatSupported then tests a format against
 * them, and SetFormat writes the format into the connection record. SetFormat does not check the
 * ranges itself, so a caller who cares asks IsFormatSupported first.
 */
#include "capture/audio/ks/CKsAudPin.h"

#include <cstring>

#include "capture/audio/ks/CKsTrace.h"
#include "com/Result.h"

namespace qd::audio {

CKsAudPin::CKsAudPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result)
    : CKsPin(filter, pinId, result) {
  // The audio checks read what the base constructor gathered, so they run only if it succeeded.
  // With a null `result` they are skipped and the range list stays empty.
  if (result != nullptr && *result >= 0) *result = InitAudio();
}

std::int32_t CKsAudPin::InitAudio() {
  bool standardInterface = false;
  // One standard entry with Id 0 among those offered is enough; the others may be anything.
  for (const ks::KSPIN_INTERFACE& interface : interfaces_)
    standardInterface =
        standardInterface || (interface.Set == ks::KSINTERFACESETID_Standard && interface.Id == 0);
  bool standardMedium = false;
  for (const ks::KSPIN_MEDIUM& medium : mediums_)
    standardMedium = standardMedium || (medium.Set == ks::KSMEDIUMSETID_Standard && medium.Id == 0);
  if (!standardInterface || !standardMedium) {
    CKsTrace(3, "CKsAudPin::Init: pin %u does not stream in the standard way", pinId_);
    return com::E_FAIL;
  }
  ranges_.clear();
  for (const ks::KSDATARANGE_AUDIO& range : MultipleItems<ks::KSDATARANGE_AUDIO>(dataRanges_)) {
    if (!(range.DataRange.MajorFormat == ks::KSDATAFORMAT_TYPE_AUDIO)) continue;
    // Only PCM and wildcard sub-formats are kept, so any other sub-format can later match only
    // through a wildcard range.
    if (range.DataRange.SubFormat == ks::KSDATAFORMAT_SUBTYPE_PCM ||
        range.DataRange.SubFormat == ks::KSDATAFORMAT_SUBTYPE_WILDCARD)
      ranges_.push_back(range);
  }
  return ranges_.empty() ? com::E_FAIL : 0;
}

std::int32_t CKsAudPin::SetFormat(const ks::WAVEFORMATEX* format) {
  if (format == nullptr) return com::E_FAIL;
  const std::size_t waveBytes = sizeof(ks::WAVEFORMATEX) + format->cbSize;
  waveFormat_.assign(reinterpret_cast<const std::uint8_t*>(format),
                     reinterpret_cast<const std::uint8_t*>(format) + waveBytes);
  // The record is laid out as KSPIN_CONNECT, KSDATAFORMAT, then the wave format with its extra
  // bytes. Growing the vector keeps the connection header already at its front.
  connect_.resize(sizeof(ks::KSPIN_CONNECT) + sizeof(ks::KSDATAFORMAT) + waveBytes);
  ks::KSDATAFORMAT dataFormat;
  dataFormat.FormatSize = static_cast<ks::ULONG>(sizeof(ks::KSDATAFORMAT) + waveBytes);
  // Bytes per frame: 16 bits with 2 channels give 16 * 2 / 8 = 4.
  dataFormat.SampleSize = static_cast<ks::ULONG>(format->wBitsPerSample * format->nChannels / 8);
  dataFormat.MajorFormat = ks::KSDATAFORMAT_TYPE_AUDIO;
  dataFormat.SubFormat = ks::KSDATAFORMAT_SUBTYPE_PCM;
  // The sub-format is read only if the extra size really covers the extensible structure; a
  // shorter one stays PCM.
  if (format->wFormatTag == ks::WAVE_FORMAT_EXTENSIBLE && waveBytes >= sizeof(ks::WAVEFORMATEXTENSIBLE)) {
    ks::WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(static_cast<void*>(&extensible), format, sizeof extensible);
    dataFormat.SubFormat = extensible.SubFormat;
  }
  dataFormat.Specifier = ks::KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  std::memcpy(connect_.data() + sizeof(ks::KSPIN_CONNECT), &dataFormat, sizeof dataFormat);
  std::memcpy(connect_.data() + sizeof(ks::KSPIN_CONNECT) + sizeof(ks::KSDATAFORMAT), format, waveBytes);
  return 0;
}

bool CKsAudPin::IsFormatSupported(const ks::WAVEFORMATEX* format) const {
  if (format == nullptr) return false;
  // The sub-format: the extensible one, or the tag in the first word of the
  // standard audio sub-format.
  ks::GUID subFormat = ks::KSDATAFORMAT_SUBTYPE_PCM;
  // Tag 1 yields the PCM sub-format itself, while tag 3 yields the one for float samples.
  subFormat.data1 = format->wFormatTag;
  if (format->wFormatTag == ks::WAVE_FORMAT_EXTENSIBLE) {
    ks::WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(static_cast<void*>(&extensible), format, sizeof extensible);
    subFormat = extensible.SubFormat;
  }
  // A single range must satisfy every test; limits are not combined across ranges. A 48000 Hz
  // stereo format fails a range ending at 44100 Hz even if its channels and bits fit.
  for (const ks::KSDATARANGE_AUDIO& range : ranges_) {
    const ks::KSDATARANGE& data = range.DataRange;
    if (!(data.MajorFormat == ks::KSDATAFORMAT_TYPE_WILDCARD ||
          data.MajorFormat == ks::KSDATAFORMAT_TYPE_AUDIO))
      continue;
    if (!(data.SubFormat == ks::KSDATAFORMAT_SUBTYPE_WILDCARD || data.SubFormat == subFormat)) continue;
    if (!(data.Specifier == ks::KSDATAFORMAT_SPECIFIER_WILDCARD ||
          data.Specifier == ks::KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
      continue;
    if (range.MaximumChannels < format->nChannels) continue;
    if (format->wBitsPerSample < range.MinimumBitsPerSample ||
        format->wBitsPerSample > range.MaximumBitsPerSample)
      continue;
    if (format->nSamplesPerSec < range.MinimumSampleFrequency ||
        format->nSamplesPerSec > range.MaximumSampleFrequency)
      continue;
    return true;
  }
  return false;
}

}  // namespace qd::audio
