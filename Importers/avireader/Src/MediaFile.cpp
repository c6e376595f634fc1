/*
 * Serves an AVI's sound as float channels and reads from DV frames what the file's header does not
 * tell: timecode, pulldown, aspect and audio layout. AudioConverter pulls raw sample frames
 * through a read callback, maps channels and scales them. For sound held inside DV frames,
 * MediaFile builds that converter on first use and supplies FillDVAudio as the callback, which
 * decodes frame after frame and remembers where it stopped. AnalyseDV looks at the first frame
 * once and stores its findings in members, which GetTimeInfo, GetPulldownCode and
 * GetDefaultPixelAspect then report without reading anything.
 */
#include "MediaFile.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ImporterFrame/CDVFrame.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace avireader {

// Starts the running position again at 0 but leaves the channel map alone. MapFromMask compares
// against `channels_`, so it has to be called after this.
void AudioConverter::Configure(int sourceChannels, int bytesPerSample, int sampleType, std::int64_t total,
                               ReadFunction read) {
  channels_ = sourceChannels;
  bytesPerSample_ = bytesPerSample;
  sampleType_ = sampleType;
  total_ = total;
  read_ = std::move(read);
  position_ = 0;
}

// Source channels are taken in rising order of the mask's bits, and each goes to the output listed
// for its bit. Mask 0x3F with six channels gives {0, 1, 4, 5, 2, 3}, so output 2 plays source 4. A
// bit that is clear or has no source channel left keeps -1, which plays as silence.
void AudioConverter::MapFromMask(std::uint32_t mask) {
  map_.clear();
  if (mask == 0) return;
  static constexpr struct {
    std::uint32_t bit;
    int output;
  } kSpeakers[] = {{0x1, 0}, {0x2, 1}, {0x4, 4}, {0x8, 5}, {0x10, 2}, {0x20, 3}};
  std::vector<int> map(6, -1);
  int source = 0;
  for (const auto& speaker : kSpeakers) {
    if ((mask & speaker.bit) != 0 && source < channels_)
      map[static_cast<std::size_t>(speaker.output)] = source++;
  }
  if (map != std::vector<int>{0, 1, 2, 3, 4, 5}) map_ = std::move(map);
}

float AudioConverter::ToFloat(const std::uint8_t* p, int sampleType) {
  switch (sampleType) {
    case 1:
      return static_cast<float>(static_cast<std::int8_t>(p[0])) * 0x1p-7f;
    case 2:
      // Unsigned bytes are centred on 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
      return static_cast<float>(static_cast<int>(p[0]) - 128) * 0x1p-7f;
    case 3:
      return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) * 0x1p-15f;
    case 4: {
      // The three bytes fill the top of a 32-bit word so that their sign lands in its sign bit.
      // Bytes 00 00 40 become 0x40000000, which scales to 0.5.
      const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                               static_cast<std::uint32_t>(p[1]) << 16 |
                                               static_cast<std::uint32_t>(p[2]) << 24);
      return static_cast<float>(v * 0x1p-31);
    }
    case 5: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v * 0x1p-31);
    }
    case 6: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case 7: {
      double v;
      std::memcpy(&v, p, 8);
      return static_cast<float>(v);
    }
    case 12:  // converted from compressed sound: full scale is 32767
      return static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32767.0f;
    default:
      return 0.0f;
  }
}

namespace {

// Stereo 16-bit frames to two float channels, eight frames a step; the
// frames done (a multiple of eight).
__attribute__((target("avx2"))) std::int64_t StereoS16ToFloatAvx2(const std::uint8_t* raw,
                                                                  std::int64_t frames, float* left,
                                                                  float* right) {
  const __m256 unit = _mm256_set1_ps(0x1p-15f);
  std::int64_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + f * 4));
    // Each 32-bit lane holds one frame, left in the low half. Shifting up and arithmetically down
    // again extends the left sample's sign; the right one needs only the shift down. Lane
    // 0x0001FFFF gives left -1 and right 1.
    const __m256i l = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i r = _mm256_srai_epi32(pairs, 16);
    _mm256_storeu_ps(left + f, _mm256_mul_ps(_mm256_cvtepi32_ps(l), unit));
    _mm256_storeu_ps(right + f, _mm256_mul_ps(_mm256_cvtepi32_ps(r), unit));
  }
  return f;
}

}  // namespace

// Gives 0 when sound was delivered, 1 when there is none at `position`, 3 for bad arguments, or
// the reader's error. Outputs may be null and are then skipped, and the part of a run past the end
// of the sound is filled with silence.
std::int32_t AudioConverter::ImportAudio(std::int64_t position, float** buffers, int outChannels,
                                         std::int64_t count) {
  if (buffers == nullptr || count < 0 || outChannels <= 0) return 3;
  const auto silence = [&](std::int64_t from) {
    for (int c = 0; c < outChannels; ++c)
      if (buffers[c] != nullptr) std::fill(buffers[c] + from, buffers[c] + count, 0.0f);
  };
  // A negative position asks for the sound after the last run delivered.
  if (position < 0) position = position_;
  // `position_` is not touched here, so a request beyond the end does not disturb later sequential
  // ones.
  if (position >= total_ || channels_ <= 0 || bytesPerSample_ <= 0) {
    silence(0);
    return 1;
  }
  const std::int64_t serve = std::min(count, total_ - position);
  const int frameBytes = channels_ * bytesPerSample_;
  // Reads go in pieces of about 32 KB: 16-bit stereo has 4-byte frames, so 8192 frames a piece. A
  // frame larger than 32768 bytes still gets a step of 1, without which the loop could not
  // advance.
  const std::int64_t step = std::max<std::int64_t>(1, 32768 / frameBytes);
  raw_.resize(static_cast<std::size_t>(step * frameBytes));
  std::int64_t done = 0;
  while (done < serve) {
    const std::int64_t want = std::min(step, serve - done);
    std::int64_t got = 0;
    // A reader's error ends the call before `position_` is updated, so a following sequential
    // request starts from the old place.
    const std::int32_t result = read_(position + done, want, raw_.data(), &got);
    if (result != 0) return result;
    // A reader that runs dry early is not an error: the rest becomes silence and the result is 0.
    if (got <= 0) break;
    got = std::min(got, want);
    // This path steps over two-byte samples, so type 3 must be configured with 2 bytes a sample.
    // Type 12 also holds 16-bit samples but has another scale, so it takes the general path below.
    if (sampleType_ == 3 && map_.empty() && outChannels <= channels_ &&
        std::all_of(buffers, buffers + outChannels, [](const float* b) { return b != nullptr; })) {
      // 16-bit samples in their own order, the common case: stereo four
      // frames a step, else one tight loop a channel.
      std::int64_t f0 = 0;
      // `f0` counts the frames already converted, and each stage goes on from it. With 15 frames,
      // AVX2 does 8, SSE2 the next 4 and the plain loop the last 3; without AVX2, SSE2 does 12.
      if (channels_ == 2 && outChannels == 2) {
        static const bool wide = __builtin_cpu_supports("avx2");
        if (wide) f0 = StereoS16ToFloatAvx2(raw_.data(), got, buffers[0] + done, buffers[1] + done);
        const __m128 unit = _mm_set1_ps(0x1p-15f);
        for (; f0 + 4 <= got; f0 += 4) {
          const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw_.data() + f0 * 4));
          const __m128i left = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
          const __m128i right = _mm_srai_epi32(pairs, 16);
          _mm_storeu_ps(buffers[0] + done + f0, _mm_mul_ps(_mm_cvtepi32_ps(left), unit));
          _mm_storeu_ps(buffers[1] + done + f0, _mm_mul_ps(_mm_cvtepi32_ps(right), unit));
        }
      }
      for (int c = 0; c < outChannels && f0 < got; ++c) {
        const std::uint8_t* p = raw_.data() + f0 * frameBytes + c * 2;
        float* out = buffers[c] + done;
        for (std::int64_t f = f0; f < got; ++f, p += frameBytes)
          out[f] = static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) * 0x1p-15f;
      }
      done += got;
      continue;
    }
    for (std::int64_t f = 0; f < got; ++f) {
      const std::uint8_t* frame = raw_.data() + f * frameBytes;
      for (int c = 0; c < outChannels; ++c) {
        if (buffers[c] == nullptr) continue;
        // Without a map, output c plays source c. Outputs past the end of a map, or pointing at a
        // channel the source lacks, get silence.
        const int source = map_.empty()                                ? c
                           : static_cast<std::size_t>(c) < map_.size() ? map_[static_cast<std::size_t>(c)]
                                                                       : -1;
        buffers[c][done + f] =
            source >= 0 && source < channels_ ? ToFloat(frame + source * bytesPerSample_, sampleType_) : 0.0f;
      }
    }
    done += got;
  }
  silence(done);
  // Only frames really read count, not the silence after them. If 600 of 1000 frames were left,
  // the position ends at the total and the next sequential request gives 1.
  position_ = position + done;
  return 0;
}

bool MediaFile::GetTimeInfo(ImporterTimeInfoRecord* record) {
  if (!hasTimecode_) return false;
  char text[32];
  const char separator = tcDrop_ ? ';' : ':';
  // The remainders keep the fields to two digits. Drop-frame timecode takes semicolons throughout,
  // as in 01;00;10;02.
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d%c%02d", tcHours_ % 100, separator, tcMinutes_ % 100,
                separator, tcSeconds_ % 100, separator, tcFrames_ % 100);
  std::memcpy(record->bytes + kCvTimeInfo_Timecode, text, std::strlen(text) + 1);
  std::memcpy(record->bytes + kCvTimeInfo_AltTimecode, text, std::strlen(text) + 1);
  for (int offset : {kCvTimeInfo_TimecodeScale, kCvTimeInfo_TimecodeSampleSize, kCvTimeInfo_AltTimecodeScale,
                     kCvTimeInfo_AltTimecodeSampleSize})
    std::memset(record->bytes + offset, 0, 4);
  return true;
}

// The pulldown phase picks the code: phase 0 gives 5 plain or 7 advanced, phase 4 gives 4 or 6. A
// phase outside 0 to 4 gives 0.
std::int32_t MediaFile::GetPulldownCode() const {
  static constexpr std::int32_t kAdvanced[5] = {7, 8, 9, 10, 6};
  static constexpr std::int32_t kPlain[5] = {5, 1, 2, 3, 4};
  if (pulldownPhase_ < 0 || pulldownPhase_ > 4) return 0;
  return advancedPulldown_ ? kAdvanced[pulldownPhase_] : kPlain[pulldownPhase_];
}

// Only DV derives its shape from the frame size and the wide flag. AnalyseDV sets that flag, so it
// must have run first for a wide recording to be reported as such.
PixelAspect MediaFile::GetDefaultPixelAspect() const {
  using namespace yulmediatypes;
  if (!isDV_) return storedAspect_;
  const auto pair = [](PixelAspectRatio r) { return PixelAspect{r.numerator, r.denominator}; };
  if (IsNTSCDV()) return pair(widescreen_ ? kPixelAspectRatio_DVNTSCWide : kPixelAspectRatio_DVNTSC);
  const std::int32_t height = GetHeight();
  if (height == 576) return pair(widescreen_ ? kPixelAspectRatio_DVPALWide : kPixelAspectRatio_DVPAL);
  if (height == 720 || height == 1080) return {1440, 1080};
  return {1, 1};
}

// Collects the timecode packs repeated through a DV frame's subcode and takes the value found most
// often, so that a few damaged copies do no harm. Gives 0 with the outputs set, or -1 with them
// untouched. `relaxed` lowers the votes needed for frames with few readable packs.
int MediaFile::VoteSubcodeTimecode(const std::uint8_t* frame, std::size_t size, bool relaxed, bool* dropFrame,
                                   int* hours, int* minutes, int* seconds, int* frames) {
  if (frame == nullptr || size < 4) return -1;
  const bool fifty = (frame[3] & 0x80) != 0;
  if (fifty && size < 144000) return -1;
  // Only whole sequences of 12000 bytes are visited, which keeps the pack addresses below inside
  // the frame.
  const std::size_t sequences = std::min<std::size_t>(fifty ? 12 : 10, size / 12000);
  struct Value {
    int h, m, s, f;
    bool drop;
    int votes;
  };
  Value values[25];
  int used = 0, total = 0;
  // The mask strips flag bits that share the tens digit. A frames byte of 0x69 with mask 3 gives 9
  // + 10 * 2 = 29, and its bit 0x40 is read separately as the drop flag.
  const auto bcd = [](std::uint8_t b, int tensMask) { return (b & 0xF) + 10 * ((b >> 4) & tensMask); };
  for (std::size_t seq = 0; seq < sequences; ++seq) {
    for (int block = 1; block <= 2; ++block) {
      for (int k = 0; k < 6; ++k) {
        const std::uint8_t* pack = frame + seq * 12000 + 80 * block + 6 + 8 * k;
        if (pack[0] != 0x13) continue;
        ++total;
        const Value v{bcd(pack[4], 3), bcd(pack[3], 7),       bcd(pack[2], 7),
                      bcd(pack[1], 3), (pack[1] & 0x40) != 0, 1};
        bool found = false;
        for (int i = 0; i < used && !found; ++i) {
          // The drop flag is not compared, so copies that differ only in it vote together and the
          // first one's flag is kept.
          if (values[i].h == v.h && values[i].m == v.m && values[i].s == v.s && values[i].f == v.f) {
            ++values[i].votes;
            found = true;
          }
        }
        // Once 25 different values are held, a new one still counts in `total` and so makes a
        // clear majority harder to reach.
        if (!found && used < 25) values[used++] = v;
      }
    }
  }
  const Value* best = nullptr;
  for (int i = 0; i < used; ++i)
    if (best == nullptr || values[i].votes > best->votes) best = &values[i];
  if (best == nullptr) return -1;
  // With all 120 packs of a ten-sequence frame present, the strict test needs more than 72 equal
  // votes and the relaxed one more than 24. The fixed minimum matters when few packs are found: of
  // 12, the strict test needs 11.
  const bool enough = relaxed ? best->votes > 2 && best->votes > total * 20 / 100
                              : best->votes > 10 && best->votes > total * 60 / 100;
  if (!enough || best->h > 23 || best->m > 59 || best->s > 59 || best->f > 29) return -1;
  // An all-zero value counts as no timecode.
  if (best->h == 0 && best->m == 0 && best->s == 0 && best->f == 0) return -1;
  *hours = best->h;
  *minutes = best->m;
  *seconds = best->s;
  *frames = best->f;
  *dropFrame = best->drop;
  return 0;
}

// The choice is stored in any case, but the map changes only when a converter exists and its
// channels are split. Mode 1 plays one channel, and mode 2 a pair, so stream 1 means channels 2
// and 3. Mode 3 plays up to the first four, with the other outputs silent.
void MediaFile::SetAudioMode(int mode, int stream) {
  audioMode_ = mode;
  audioStream_ = stream;
  if (!converter_ || !channelsSplit_) return;
  if (mode == 1) converter_->SetMap({stream});
  if (mode == 2) converter_->SetMap({2 * stream, 2 * stream + 1});
  if (mode == 3) {
    std::vector<int> map(6, -1);
    for (int c = 0; c < 4 && c < converter_->SourceChannels(); ++c) map[static_cast<std::size_t>(c)] = c;
    converter_->SetMap(std::move(map));
  }
}

void MediaFile::DetectAudioMode() {
  if (audioMode_ != 0) return;
  // Set before the frame is read, so each early return leaves mode 1 and detection does not run
  // again.
  audioMode_ = 1;
  std::vector<std::uint8_t> frame;
  if (!HasVideo() || ReadNativeFrame(0, &frame) != 0) return;
  std::uint32_t word = 0;
  // The first sequence whose audio block 0 carries the source pack.
  for (std::size_t seq = 0; (seq + 1) * 12000 <= frame.size(); ++seq) {
    const std::uint8_t* block = frame.data() + seq * 12000 + 480;
    if (block[3] != 0x50) continue;
    word = static_cast<std::uint32_t>(block[4]) | static_cast<std::uint32_t>(block[5]) << 8 |
           static_cast<std::uint32_t>(block[6]) << 16 | static_cast<std::uint32_t>(block[7]) << 24;
    break;
  }
  // Both flags sit in the pack's second data byte: 0x80 there selects mode 3, while 0x88 stays at
  // 1. With 0x8000 clear, 0x20 gives a low nibble of 0 and so mode 2, and 0x21 stays at 1.
  if ((word & 0x8000) != 0) {
    if ((word & 0x800) == 0) audioMode_ = 3;
  } else if ((word & 0x6000) != 0) {
    const std::uint32_t mode = (word >> 8) & 0xF;
    if (mode == 0 || mode == 3 || mode == 4 || mode == 6) audioMode_ = 2;
  }
}

void MediaFile::AnalyseDV() {
  if (analysed_ || !isDV_) return;
  // Marked as done before the read, so an unreadable first frame is not tried again at each call.
  analysed_ = true;
  std::vector<std::uint8_t> frame;
  if (ReadNativeFrame(0, &frame) != 0 || frame.empty()) return;
  // At most the length of one 25 Mbit/s frame is examined, even when the stored frame is larger.
  const std::size_t size = std::min<std::size_t>(frame.size(), IsNTSCDV() ? 120000 : 144000);
  ImporterFrame::CDVFrame dv(frame.data(), size);
  bool advanced = false;
  hasPulldown_ = dv.Find24pPulldown(&advanced);
  advancedPulldown_ = hasPulldown_ && advanced;
  pulldownPhase_ = hasPulldown_ ? dv.PulldownType() : 0;
  int category = 0;
  widescreen_ = dv.FindAspect(&category) == 0 && category == 2;
  hasTimecode_ = VoteSubcodeTimecode(frame.data(), size, false, &tcDrop_, &tcHours_, &tcMinutes_, &tcSeconds_,
                                     &tcFrames_) == 0;
}

// Both the time and the date must be found. The time is searched first, and without it the date is
// not looked for.
bool MediaFile::VoteRecordingDateTime(const std::uint8_t* frame, std::size_t size, int* day, int* month,
                                      int* year, int* hours, int* minutes, int* seconds) {
  ImporterFrame::CDVFrame dv(frame, size);
  return dv.FindRecordingTime(hours, minutes, seconds) == 0 && dv.FindRecordingDate(day, month, year) == 0;
}

// Makes the decoder and converter on the first request for sound; later calls return early. The
// rate comes from the first frame, or is taken as 48000 when that frame cannot be read or decoded.
void MediaFile::BuildDVAudio() {
  if (!decoder_) decoder_ = std::make_unique<DVAudioDecoder>();
  if (converter_) return;
  converter_ = std::make_unique<AudioConverter>();
  int rate = 0, samples = 0;
  std::vector<std::uint8_t> frame;
  std::vector<std::int16_t> scratch(2 * DVAudioDecoder::kMostSamples);
  // A decoder of its own keeps this trial from touching the state of `decoder_`, which FillDVAudio
  // uses.
  DVAudioDecoder probe;
  if (ReadNativeFrame(0, &frame) != 0 ||
      probe.Decode(IsNTSCDV(), frame.data(), frame.size(), scratch.data(), &rate, &samples) != 0 || rate == 0)
    rate = 48000;
  sampleRate_ = static_cast<float>(rate);
  const double fps = IsNTSCDV() ? 29.97002997 : 25.0;
  // The length is estimated from the frame count: 250 frames of 625-line video at 48000 Hz give
  // 250 * 1920 = 480000 samples.
  const auto total = static_cast<std::int64_t>(static_cast<double>(GetFrameCount()) * (rate / fps));
  // The callback holds `this`, so the MediaFile must stay at its address for as long as the
  // converter is used.
  converter_->Configure(
      2, 2, 3, total, [this](std::int64_t first, std::int64_t count, std::uint8_t* out, std::int64_t* read) {
        return FillDVAudio(first, count, out, read);
      });
  // No request starts at -1, so the first fill has to look up its frame.
  nextExpected_ = -1;
  lastFrame_ = 0;
}

std::int64_t MediaFile::DVFrameFirstSample(std::int64_t frame, bool ntsc, double rate) {
  if (!ntsc) return static_cast<std::int64_t>(static_cast<double>(frame) * rate / 25.0 + 0.5);
  // 525-line frames carry locked sound in five-frame sequences: 1600 then
  // four times 1602 samples at 48 kHz, 1066 then four times 1068 at 32 kHz.
  const auto sequence = [frame](std::int64_t whole, std::int64_t firstFrame, std::int64_t others) {
    // Frame 7 at 48 kHz is the third of its sequence: 8008 + 1600 + 1602 = 11210 samples come
    // before it.
    const std::int64_t inSequence = frame % 5;
    return frame / 5 * whole + (inSequence == 0 ? 0 : firstFrame + (inSequence - 1) * others);
  };
  if (rate == 48000.0) return sequence(8008, 1600, 1602);
  if (rate == 32000.0) return sequence(5338, 1066, 1068);
  return static_cast<std::int64_t>(static_cast<double>(frame) * rate * 1001.0 / 30000.0 + 0.5);
}

std::int32_t MediaFile::FillDVAudio(std::int64_t first, std::int64_t count, std::uint8_t* destination,
                                    std::int64_t* read) {
  *read = 0;
  const double fps = IsNTSCDV() ? 29.97002997 : 25.0;
  const double rate = sampleRate_ > 0 ? sampleRate_ : 48000.0;
  std::int64_t frame = 0;
  int offset = 0;
  // A request that goes on where the last one ended resumes from the stored frame and offset,
  // which also follows frames whose real sample count differs from the computed one.
  if (first == nextExpected_) {
    frame = lastFrame_;
    offset = lastOffset_;
  } else {
    // The estimate uses the average frame length and can miss at a boundary. Sample 1601 of
    // 525-line sound at 48 kHz gives frame 0, but frame 1 starts at 1600, so the search moves to
    // frame 1 with offset 1.
    frame = static_cast<std::int64_t>(static_cast<double>(first) * fps / rate);
    // The frame whose sound holds `first`: one either side of the estimate.
    while (frame > 0 && DVFrameFirstSample(frame, IsNTSCDV(), rate) > first) --frame;
    while (DVFrameFirstSample(frame + 1, IsNTSCDV(), rate) <= first) ++frame;
    offset = static_cast<int>(first - DVFrameFirstSample(frame, IsNTSCDV(), rate));
  }
  const std::int64_t frames = GetFrameCount();
  if (frame >= frames) return 0;
  // Assumes the whole count will be delivered. After a shorter run the caller's next position
  // differs, and its frame is looked up afresh.
  nextExpected_ = first + count;
  std::vector<std::int16_t> samples(2 * DVAudioDecoder::kMostSamples);
  std::vector<std::uint8_t> bytes;
  std::int64_t copied = 0;
  while (copied < count && frame < frames) {
    if (ReadNativeFrame(frame, &bytes) != 0) break;
    int frameRate = 0, inFrame = 0;
    // A frame that will not decode counts as holding no samples, and the loop passes on to the
    // next.
    if (decoder_->Decode(IsNTSCDV(), bytes.data(), bytes.size(), samples.data(), &frameRate, &inFrame) != 0)
      inFrame = 0;
    lastFrame_ = frame;
    // A frame may hold fewer samples than its computed share, so the offset is capped to keep the
    // copy length from going negative.
    const int from = std::min(offset, inFrame);
    const int take = static_cast<int>(std::min<std::int64_t>(inFrame - from, count - copied));
    std::memcpy(destination + copied * 4, samples.data() + 2 * from, static_cast<std::size_t>(take) * 4);
    copied += take;
    lastOffset_ = from + take;
    // From offset 80 in a 1920-sample frame, a request for 3000 takes 1840 here and 1160 from the
    // next frame, where the following request resumes. A frame left partly used means the count is
    // met, so `offset` needs no update then.
    if (lastOffset_ >= inFrame) {
      // The next request goes on with the next frame.
      ++frame;
      offset = 0;
      lastFrame_ = frame;
      lastOffset_ = 0;
    }
  }
  *read = copied;
  return 0;
}

// Builds the in-frame sound first if needed, as the getters below also do, so the first of these
// calls may read and decode a frame. Without any sound the result is 3.
std::int32_t MediaFile::ImportAudio(std::int64_t position, float** buffers, int outChannels,
                                    std::int64_t count) {
  if (AudioInFrames()) BuildDVAudio();
  if (!converter_) return 3;
  return converter_->ImportAudio(position, buffers, outChannels, count);
}

std::int64_t MediaFile::GetAudioSampleCount() {
  if (AudioInFrames()) BuildDVAudio();
  return converter_ ? converter_->Total() : 0;
}
int MediaFile::GetAudioChannels() {
  if (AudioInFrames()) BuildDVAudio();
  return converter_ ? converter_->SourceChannels() : 0;
}
float MediaFile::GetAudioSampleRate() {
  if (AudioInFrames()) BuildDVAudio();
  // Read from the member rather than the converter, and therefore only after BuildDVAudio has set
  // it for sound in frames.
  return sampleRate_;
}
int MediaFile::GetAudioBytesPerSample() {
  if (AudioInFrames()) BuildDVAudio();
  return converter_ ? converter_->BytesPerSample() : 0;
}
int MediaFile::GetAudioSampleType() {
  if (AudioInFrames()) BuildDVAudio();
  // A file without sound reports type 14, which ToFloat does not convert.
  return converter_ ? converter_->SampleType() : 14;
}

}  // namespace avireader
