#pragma once

#include <cstdint>
#include <vector>

namespace trovan::encoder {

// Lays a raw camera's sound into the audio blocks of the DV frames its
// pictures are encoded to, as a DV camera of the format records it:
// channels 1 and 2 in the first pair, 3 and 4 in the second and so on, a
// mono source on both sides of the first pair, silence in the pairs the
// source has no channels for.
//
// A DVCPRO HD 720p frame holds one picture but the audio blocks of two: the
// first picture of each pair carries the first two pairs of both pictures'
// sound, the second picture the next two. The sound of a first picture is
// only complete once the second has come, so at 720p the sound runs one
// picture (1/60 or 1/50 s) behind its picture; the first frame leads with
// that much silence.
//
// A camera whose rate does not fit the format's line system (25 frames a
// second encoded to a 525-line format, 30 to a 625-line one) sends more or
// less sound with a picture than the format's frame can hold. Each
// picture's sound is then time-scaled to the share of one frame of the
// format: nothing of it is lost and it stays with its picture, so a player
// running the take at the format's rate plays picture and sound together,
// both faster or slower than life. `TimeScaled` says when that happened.
//
// One encoder thread calls it, in picture order.
class FrameSound {
 public:
  // The format the frames are encoded to, by its image renderer code;
  // whatever was held for another format goes.
  void SetFormat(std::uint32_t destinationCode);

  // Writes the sound that came with one picture, `count` interleaved
  // little-endian 16-bit samples of `channels` channels at `rate`, into the
  // frame just encoded from it. Returns false (the audio blocks left as they
  // are) when the format carries no sound of that rate.
  bool Write(const std::uint8_t* data, int count, int channels, int rate, std::uint8_t* frame,
             std::uint32_t frameBytes);

  // A picture's sound had to be time-scaled since the format was set.
  bool TimeScaled() const { return timeScaled_; }

 private:
  void WritePairs(const std::vector<std::int16_t>& samples, int count, int channels, int rate, int firstPair,
                  std::uint8_t* frame, std::uint32_t frameBytes) const;

  std::uint32_t code_ = 0;
  bool is720_ = false;
  bool is525_ = true;
  // Pictures since the format was set: at 720p an even one starts a pair.
  std::uint64_t pictures_ = 0;
  // The remainder of the samples a picture should carry, in 1/`den` samples.
  std::int64_t share_ = 0;
  // 720p: sound waiting for its frame, and the span the last first picture
  // carried, whose further pairs its second picture carries.
  std::vector<std::int16_t> held_;
  std::vector<std::int16_t> span_;
  int heldChannels_ = 0;
  bool timeScaled_ = false;
};

}  // namespace trovan::encoder
