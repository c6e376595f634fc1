/*
 * Turns the raw header bytes of a DV frame into a DVFrameInfo and reads time code, recording date
 * and audio layout from the same bytes. ParseFrameHeader comes first: it gathers the VAUX packs,
 * derives size, rate and chroma, and finishes with ParseAudioInfo. CountFrame relies on the packs
 * and sizes left in `info` and narrows them for variable-rate material, so it must follow a
 * successful parse of the same frame. ReadTimeInfo needs no earlier parse. Packs are kept as
 * 32-bit words in which all ones means "not found".
 */
#include "mediafiles/dv/DVFrameHeader.h"

#include "yulmediatypes/FrameRate.h"

namespace qd::dv {

namespace {

constexpr std::size_t kVauxStart = 3 * kDifBlockBytes;          // blocks 3..5 of a sequence
constexpr std::size_t kHeaderBytesNeeded = 6 * kDifBlockBytes;  // header, subcode and VAUX
// Both offsets are the first pack of a DIF block, past its 3-byte ID: 54 * 80 + 3 = 4323 and 70 *
// 80 + 3 = 5603.
constexpr std::size_t kAauxSourceOffset = 4323;
constexpr std::size_t kAauxControlOffset = 5603;

// Skips the pack type in byte 0, so PackByte(result, n) is pack[n + 1].
std::uint32_t PackData(const std::uint8_t* pack) {
  return static_cast<std::uint32_t>(pack[1]) | static_cast<std::uint32_t>(pack[2]) << 8 |
         static_cast<std::uint32_t>(pack[3]) << 16 | static_cast<std::uint32_t>(pack[4]) << 24;
}

// Resets the words first, so that a pack of an earlier frame cannot linger in `info`. Checks no
// length: the caller must have made sure of kHeaderBytesNeeded bytes. When a pack occurs twice,
// the later one wins.
void ReadVauxPacks(const std::uint8_t* frame, DVFrameInfo& info) {
  info.vauxSource = info.vauxSourceControl = info.vauxRate = 0xFFFFFFFF;
  info.vauxRecDate = info.vauxRecTime = info.vauxTimecode = info.vauxBinaryGroup = 0xFFFFFFFF;
  for (int block = 0; block < 3; ++block) {
    const std::uint8_t* b = frame + kVauxStart + block * kDifBlockBytes;
    if ((b[0] >> 5) != 2) continue;
    // 15 packs of 5 bytes after the 3-byte ID end at byte 78, inside the 80-byte block.
    for (int p = 0; p < 15; ++p) {
      const std::uint8_t* pack = b + 3 + 5 * p;
      switch (pack[0]) {
        case 0x13:
          info.vauxTimecode = PackData(pack);
          break;
        case 0x14:
          info.vauxBinaryGroup = PackData(pack);
          break;
        case 0x60:
          info.vauxSource = PackData(pack);
          break;
        case 0x61:
          info.vauxSourceControl = PackData(pack);
          break;
        case 0x62:
          info.vauxRecDate = PackData(pack);
          break;
        case 0x63:
          info.vauxRecTime = PackData(pack);
          break;
        case 0x64:
          info.vauxRate = PackData(pack);
          break;
        default:
          break;
      }
    }
  }
}

// A pack whose four data bytes are all 0xFF cannot be told from a missing one and counts as
// missing.
bool HasPack(std::uint32_t pack) { return pack != 0xFFFFFFFF; }

}  // namespace

int ParseFrameHeader(const std::uint8_t* frame, std::size_t length, DVFrameInfo& info) {
  // Both tests return before the first write, which is what keeps `info` unchanged on -1.
  if (frame == nullptr || length < kHeaderBytesNeeded) return -1;
  if ((frame[0] >> 5) != 0 || (frame[3] & 0x40) != 0) return -1;

  // Taken before is525 is overwritten, for the return value. A fresh DVFrameInfo holds 0, so a
  // first 525-line frame returns 1.
  const std::int32_t previous525 = info.is525;
  const bool dsf625 = (frame[3] & 0x80) != 0;
  const int apt = frame[4] & 7;
  info.standard = apt == 0 ? 2 : 0;
  ReadVauxPacks(frame, info);

  info.is525 = dsf625 ? 0 : 1;
  // Consumer DV gets its format without asking the source pack. Otherwise a frame lacking that
  // pack keeps the format already in `info`, just as `wide` survives below.
  if (info.standard == 2) {
    info.format = kFormatDv25;
  } else if (HasPack(info.vauxSource)) {
    info.format = PackByte(info.vauxSource, 2) & 0x1F;
  }
  if (HasPack(info.vauxSourceControl)) {
    const int aspect = PackByte(info.vauxSourceControl, 1) & 7;
    info.wide = (aspect == 2 || aspect == 7) ? 1 : 0;
  }

  // Without a rate pack the code is -1, which matches none of the comparisons below. The byte is
  // BCD: 0x60 gives 60.
  const bool hasRate = HasPack(info.vauxRate);
  const int rateCode = hasRate ? FromBcd(PackByte(info.vauxRate, 1)) : -1;
  if (!info.is525) {
    info.height = 576;
    info.chroma = 0;
    info.rate = 25.0f;
    info.rateNum = 25;
    info.rateDen = 1;
    info.frameTicksPerFrame = yulmediatypes::kFrameRate_VideoPAL.GetTicksPerFrame();
    info.contentTicksPerFrame = info.frameTicksPerFrame;
    if (rateCode == 50 && info.format == kFormatHd720) {
      info.contentTicksPerFrame = yulmediatypes::kFrameRate_VideoPAL_HD.GetTicksPerFrame();
    }
  } else {
    info.height = 480;
    info.chroma = 1;
    info.rate = static_cast<float>(yulmediatypes::kFrameRate_VideoNTSC.GetFramesPerSecond());
    info.rateNum = 30000;
    info.rateDen = 1001;
    info.frameTicksPerFrame = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
    info.contentTicksPerFrame = info.frameTicksPerFrame;
    if (rateCode == 60 && info.format == kFormatHd720) {
      info.contentTicksPerFrame = yulmediatypes::kFrameRate_VideoNTSC_HD.GetTicksPerFrame();
    } else if (rateCode == 24 && info.format == kFormatHd720) {
      info.contentTicksPerFrame = info.frameTicksPerFrame =
          yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
    }
  }

  info.width = 720;
  info.channels = 1;
  info.picturesPerFrame = 1;
  // Overrides the defaults set above, so it has to come after them. A format not listed here keeps
  // 720 pixels, one channel and the line system's height and chroma.
  switch (info.format) {
    case kFormatDvcpro25:
      if (!info.is525) info.chroma = 1;
      break;
    case kFormatDvcpro50:
      info.channels = 2;
      info.chroma = 2;
      break;
    case kFormatHd1080:
      info.width = info.is525 ? 1280 : 1440;
      info.height = 1080;
      break;
    case kFormatHd1035:
      info.width = 1280;
      info.height = 1035;
      break;
    case kFormatHd720:
      info.width = 960;
      info.height = 720;
      info.picturesPerFrame = 2;
      break;
    default:
      break;
  }
  if (info.format == kFormatHd1080 || info.format == kFormatHd1035 || info.format == kFormatHd720) {
    info.channels = 4;
    info.chroma = 2;
    info.standard = 1;
    info.wide = 1;
  }

  info.sequences = dsf625 ? 12 : 10;
  // Needs the final channel count: 525-line consumer DV gives 1 * 10 * 12000 = 120000 bytes, a
  // 625-line HD frame 4 * 12 * 12000 = 576000.
  info.frameBytes = info.channels * info.sequences * static_cast<std::int32_t>(kDifSequenceBytes);
  // A 720-line frame holds two pictures, so 30000/1001 becomes 60000/1001 and the ticks per
  // picture halve. contentTicksPerFrame is not divided.
  info.rate *= static_cast<float>(info.picturesPerFrame);
  info.rateNum *= info.picturesPerFrame;
  info.frameTicksPerFrame = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.frameTicksPerFrame) /
                                                      static_cast<std::uint64_t>(info.picturesPerFrame));

  // Runs after `standard` is final because it reads that field. Its result is ignored: missing
  // audio packs do not make the frame invalid.
  ParseAudioInfo(frame, length, info);
  return info.is525 != previous525 ? 1 : 0;
}

namespace {

// `r` is the decoded rate code and a / b the scale. Code 24 gives 60000 * 4 / (1001 * 10), about
// 23.976 pictures a second.
struct RateScale {
  int r, a, b;
};

// Variable-rate 720p on the 525-line system: the rate code scales 60000/1001.
constexpr RateScale kScale525[] = {
    {2, 1, 28},   {3, 1, 20},   {4, 3, 44},   {6, 1, 10},   {8, 3, 22},   {10, 1, 3},  {12, 9, 44},
    {14, 5, 22},  {16, 9, 34},  {18, 3, 10},  {20, 15, 46}, {22, 3, 8},   {24, 4, 10}, {26, 15, 34},
    {28, 15, 32}, {30, 1, 2},   {32, 15, 28}, {34, 9, 16},  {36, 25, 42}, {38, 5, 8},  {40, 4, 6},
    {42, 25, 36}, {44, 25, 34}, {46, 45, 58}, {48, 8, 10},  {50, 5, 6},   {52, 5, 6},  {54, 5, 6},
    {56, 5, 6},   {58, 5, 6},   {60, 1, 1},
};

// On the 625-line system most codes give the rate in hundredths.
struct RateFraction {
  // num / den is the rate for code `r`: code 12 means 50/4 = 12.5 and code 23 means 23.15.
  int r, num, den;
};
constexpr RateFraction kRate625[] = {
    {12, 50, 4},     {18, 1786, 100}, {20, 1974, 100}, {23, 2315, 100}, {25, 50, 2},
    {27, 2717, 100}, {30, 2976, 100}, {32, 3214, 100}, {37, 3676, 100}, {50, 50, 1},
};

}  // namespace

// The flag byte `f` decides: without bit 7 the frame counts as parsed. Rate, size and channel
// fields are edited in place, so `info` must come fresh from ParseFrameHeader.
int CountFrame(DVFrameInfo& info, const std::uint8_t** frame, std::size_t length) {
  if (!HasPack(info.vauxRate)) return info.picturesPerFrame;
  const int f = PackByte(info.vauxRate, 0);
  const int r = FromBcd(PackByte(info.vauxRate, 1));
  if ((f & 0x80) == 0) return info.picturesPerFrame;

  if (info.picturesPerFrame == 1) {
    // With one picture per frame, only code 24 with bit 6 set, outside the two excluded formats,
    // changes the rate. Bit 0 then marks the frames to drop.
    if (r != 24 || (f & 0x40) == 0 || info.format == kFormatDvcpro25 || info.format == kFormatDv25) return 1;
    info.rate = 23.976025f;
    info.rateNum = 24000;
    info.frameTicksPerFrame = info.contentTicksPerFrame = yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
    return (f & 1) == 0 ? 1 : 0;
  }

  if (info.picturesPerFrame == 2) {
    if (info.is525) {
      const RateScale* found = nullptr;
      for (const auto& s : kScale525)
        if (s.r == r) found = &s;
      if (found == nullptr) return info.picturesPerFrame;
      info.rateNum = 60000 * found->a;
      info.rateDen = 1001 * found->b;
    } else {
      const RateFraction* found = nullptr;
      for (const auto& s : kRate625)
        if (s.r == r) found = &s;
      if (found != nullptr) {
        info.rateNum = found->num;
        info.rateDen = found->den;
      } else {
        // An unlisted code is taken as the rate itself, so 40 gives 40/1. Code 0 gives a zero
        // rate, and the check below drops the frame before it can be used.
        info.rateNum = r;
        info.rateDen = 1;
      }
    }
  }
  if (info.rateNum <= 0 || info.rateDen <= 0) return 0;
  info.rate = static_cast<float>(info.rateNum) / static_cast<float>(info.rateDen);
  info.frameTicksPerFrame = yulmediatypes::FrameRate(static_cast<double>(info.rate)).GetTicksPerFrame();

  const std::uint8_t* bytes = *frame;
  if (f & 2) {
    // Bit 1 alone: the frame counts only with 0x07 in byte 1, as one picture of half the bytes and
    // channels, and `frame` stays put. With both bits set it keeps its two pictures.
    if (info.picturesPerFrame == 2 && (f & 1) == 0) {
      if (bytes[1] != 0x07) return 0;
      info.frameBytes /= 2;
      info.channels /= 2;
      info.picturesPerFrame = 1;
      return 1;
    }
    return info.picturesPerFrame;
  }
  // Bit 0 alone: one picture, in the second half when byte 1 is 0x07, else in the first. With
  // neither bit set the frame is dropped.
  if (f & 1) {
    info.frameBytes /= 2;
    info.picturesPerFrame = 1;
    if (bytes[1] == 0x07) {
      // frameBytes is already halved, so twice its value is the whole frame: of 480000 bytes
      // `frame` skips 240000, provided the buffer holds them all.
      if (static_cast<std::size_t>(info.frameBytes) * 2 > length) return 0;
      *frame = bytes + info.frameBytes;
    }
    info.channels /= 2;
    return 1;
  }
  return 0;
}

// The first usable time code stays, because the block loop stops once one is set. Date and time
// are overwritten by later sequences, so the last ones found win.
std::int32_t ReadTimeInfo(const std::uint8_t* frame, std::size_t length, DVTimeInfo& time) {
  time = DVTimeInfo{};
  if (frame == nullptr) return time.timecode;
  for (int seq = 0; seq < 10; ++seq) {
    const std::size_t base = seq * kDifSequenceBytes;
    if (base + kHeaderBytesNeeded > length) break;
    const std::uint8_t* s = frame + base;
    for (int block = 1; block <= 2 && time.timecode == -1; ++block) {
      for (int sync = 0; sync < 6; ++sync) {
        const std::uint8_t* sb = s + block * kDifBlockBytes + 3 + 8 * sync;
        // A sync block is 3 bytes of its own followed by a 5-byte pack, hence the pack type in
        // sb[3].
        if (sb[0] == 0xFF || sb[1] == 0xFF || (sb[1] & 0x0F) == 0 || sb[3] != 0x13) continue;
        const std::uint8_t* pack = sb + 3;
        // The digits stay BCD, without the masked-off bits. The masks also cap the result at
        // 0x3F7F7F7F, so a time code found never equals the -1 that means none.
        time.timecode = static_cast<std::int32_t>(static_cast<std::uint32_t>(pack[1] & 0x7F) |
                                                  static_cast<std::uint32_t>(pack[2] & 0x7F) << 8 |
                                                  static_cast<std::uint32_t>(pack[3] & 0x7F) << 16 |
                                                  static_cast<std::uint32_t>(pack[4] & 0x3F) << 24);
        break;
      }
    }
    for (int block = 0; block < 3; ++block) {
      const std::uint8_t* b = s + kVauxStart + block * kDifBlockBytes;
      for (int p = 0; p < 15; ++p) {
        const std::uint8_t* pack = b + 3 + 5 * p;
        if (pack[0] == 0x62) {
          time.day = FromBcd(pack[2] & 0x3F);
          time.month = FromBcd(pack[3] & 0x1F);
          time.year = 2000 + FromBcd(pack[4]);
        } else if (pack[0] == 0x63) {
          time.second = FromBcd(pack[2] & 0x7F);
          time.minute = FromBcd(pack[3] & 0x7F);
          time.hour = FromBcd(pack[4] & 0x3F);
        }
      }
    }
  }
  return time.timecode;
}

// Looks at the first sequence only and needs 5608 bytes, the end of the control pack. On failure
// the sound format is cleared, so that an earlier frame's does not survive.
int ParseAudioInfo(const std::uint8_t* frame, std::size_t length, DVFrameInfo& info) {
  if (frame == nullptr || length < kAauxControlOffset + 5 || frame[kAauxSourceOffset] != 0x50 ||
      frame[kAauxControlOffset] != 0x51) {
    info.audioChannels = info.audioRate = info.audioBits = info.audioMaxSamples = 0;
    info.audioSamples = 0;
    info.aauxSource = info.aauxSourceControl = 0xFFFFFFFF;
    return -1;
  }
  info.aauxSource = PackData(frame + kAauxSourceOffset);
  info.aauxSourceControl = PackData(frame + kAauxControlOffset);
  const std::uint32_t s = info.aauxSource;
  const int fifty = (PackByte(s, 2) >> 5) & 1;
  const int smp = (PackByte(s, 3) >> 3) & 7;
  const int qu = PackByte(s, 3) & 7;

  // The first three entries serve `fifty` 0, the last three `fifty` 1. With smp 0 and fifty 1 the
  // base is 1896; a count of 24 in the low six bits makes 1920 samples, which is 48000 / 25.
  static constexpr std::int32_t kMaxSamples[] = {1620, 1489, 1080, 1944, 1786, 1296};
  static constexpr std::int32_t kBaseSamples[] = {1580, 1452, 1053, 1896, 1742, 1264};
  static constexpr std::int32_t kRates[] = {48000, 44100, 32000};
  static constexpr std::int32_t kBits[] = {16, 12, 20};
  // The reserved sampling codes 3..7 name no rate we can play.
  const bool knownRate = smp < 3;
  // knownRate also guards the index: code 3 with `fifty` 0 would land in the other half of the
  // table, and code 7 past its end.
  info.audioMaxSamples = knownRate ? kMaxSamples[smp + 3 * fifty] : 0;
  // The two-bit field gives 2, 4, 6 or 8 channels.
  info.audioChannels = 2 * ((PackByte(s, 1) >> 5) & 3) + 2;
  info.audioRate = knownRate ? kRates[smp] : 0;
  info.audioBits = qu < 3 ? kBits[qu] : -1;
  info.audioFlag = 0;
  info.audioSamples = knownRate ? (PackByte(s, 0) & 0x3F) + kBaseSamples[smp + 3 * fifty] : -1;
  return (info.standard == 2 && (PackByte(info.aauxSourceControl, 2) & 0x7F) == 0x20) ? 1 : 0;
}

}  // namespace qd::dv
