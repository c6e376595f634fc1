/*
 * Damages real frames at random and runs them through the header, picture, time, audio and probe
 * functions. Results are not compared with anything; the test passes by getting to its end.
 * Bitmaps, the audio buffer and a frame description live on from round to round, so the decoders
 * also meet leftovers of other formats.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "mediafiles/dv/DVAudio.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/testkit/DvTestSupport.h"

namespace {

// Thousands of damaged frames of every family go through every entry point.
// Each frame lives in a buffer of exactly its (often shortened) length, so a
// read past it shows under the address sanitizer.
TEST(DvFuzzTest, CorruptFramesNeverCrash) {
  const dvtest::FixtureSpec specs[] = {
      {"f_pal420", "720x576", "25", "yuv420p", true, 144000},
      {"f_ntsc411", "720x480", "30000/1001", "yuv411p", true, 120000},
      {"f_pal422", "720x576", "25", "yuv422p", false, 288000},
      {"f_1080x60", "1280x1080", "30000/1001", "yuv422p", false, 480000},
      {"f_1080x50", "1440x1080", "25", "yuv422p", false, 576000},
      {"f_720x50", "960x720", "50", "yuv422p", false, 288000},
  };
  std::vector<std::vector<std::uint8_t>> frames;
  for (const auto& spec : specs) {
    const auto file = dvtest::ReadBytes(dvtest::MakeDv(spec));
    ASSERT_GE(file.size(), spec.frameBytes) << spec.name;
    frames.emplace_back(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(spec.frameBytes));
  }

  // A fixed seed, so that a failing round comes back on the next run.
  std::mt19937 rng(20091);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Kept across rounds on purpose: the next frame often has another size or layout than the bitmap
  // was set up for.
  qd::bitmap::bitmap_t picture, thumb;
  std::vector<std::int16_t> audio(1944 * 2);
  // The description of the last accepted frame, used as the start in about half of the rounds.
  qd::dv::DVFrameInfo carried;
  const int kRounds = 3000;
  for (int round = 0; round < kRounds; ++round) {
    const auto& source = frames[static_cast<std::size_t>(pick(0, static_cast<int>(frames.size()) - 1))];
    std::size_t length = source.size();
    switch (pick(0, 3)) {
      case 0:
        // Any length from nothing to the full frame, so an empty buffer is among the inputs.
        length = static_cast<std::size_t>(pick(0, static_cast<int>(source.size())));
        break;
      case 1:
        // Cuts into the last sequence only. The smallest source has 120000 bytes, so the
        // subtraction can't wrap.
        length = source.size() - static_cast<std::size_t>(pick(1, 12000));
        break;
      default:
        break;
    }
    std::vector<std::uint8_t> frame(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(length));
    if (!frame.empty()) {
      // One round in three is damaged heavily; the others get at most 300 changed bytes, so that
      // enough of the structure survives to reach the deeper code.
      const int damage = pick(0, 2) == 0 ? pick(1000, 20000) : pick(1, 300);
      for (int d = 0; d < damage; ++d)
        frame[static_cast<std::size_t>(pick(0, static_cast<int>(frame.size()) - 1))] =
            static_cast<std::uint8_t>(pick(0, 255));
      // Now and then aim at the header fields that steer the layout.
      if (pick(0, 3) == 0 && frame.size() > 500) {
        frame[1] = static_cast<std::uint8_t>(pick(0, 1) ? 3 : pick(0, 255));
        // Byte 3 carries the line system in its top bit, and the low three bits of byte 4 the
        // track type. Bit 6 is kept clear.
        frame[3] = static_cast<std::uint8_t>(pick(0, 255) & ~0x40);
        frame[4] = static_cast<std::uint8_t>(pick(0, 7));
        // Puts a source pack in one of the 15 places of the first VAUX block; the highest is 243 +
        // 70 = 313, within the 500 bytes checked above. Byte 246 is the third data byte of the
        // pack at 243.
        frame[243 + 5 * pick(0, 14)] = 0x60;
        frame[246] = static_cast<std::uint8_t>(pick(0, 31));
      }
    }
    qd::dv::DVFrameInfo info = pick(0, 1) ? carried : qd::dv::DVFrameInfo{};
    if (qd::dv::ParseFrameHeader(frame.data(), frame.size(), info) >= 0) {
      // Saved before CountFrame and the deliberate mismatch below, so neither change is carried
      // into later rounds.
      carried = info;
      const std::uint8_t* start = frame.data();
      qd::dv::CountFrame(info, &start, frame.size());
      if (pick(0, 5) == 0) {
        // A description that does not fit the frame at all.
        info.format = std::array{0, 1, 4, 20, 21, 24, 7}[static_cast<std::size_t>(pick(0, 6))];
        info.is525 = pick(0, 1);
        info.chroma = pick(0, 2);
      }
      // Index 1 is tried even on formats that have one picture per frame.
      const int pictureIndex = pick(0, 1);
      if (pick(0, 3) == 0) {
        qd::dv::DecodeThumbnail(frame.data(), frame.size(), info, thumb, pictureIndex, pick(0, 1) != 0);
      } else {
        qd::dv::DecodeFrame(frame.data(), frame.size(), info, picture, pick(0, 1) != 0, pictureIndex,
                            pick(0, 7) == 0);
      }
    }
    // Time, audio and probe run even when the header was refused, since they take the bytes
    // without a description.
    qd::dv::DVTimeInfo time;
    qd::dv::ReadTimeInfo(frame.data(), frame.size(), time);
    for (int pair = 0; pair < 3; ++pair)
      qd::dv::ExtractAudio(frame.data(), frame.size(), audio.data(), audio.size() * 2, pair);
    qd::dv::ProbeFrameSize(frame.data(), frame.size());
  }
  SUCCEED();
}

}  // namespace
