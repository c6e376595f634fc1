/*
 * Plays a DV file frame by frame, rewriting the time code, recording date and recording time packs
 * inside each frame before handing it over. Open must succeed first: it finds the frame size and
 * the 525 or 625-line system that the format answers, the frame rate and the stamps depend on.
 * Fill then reads the file in sequence and uses its index only for the stamps, not for seeking.
 * Running out of material sets a flag that makes NextSizes report a video size of 0.
 */
#include "DVReplaySource.h"

#include <cstring>

#include "PluginSettings.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace captureplugins {

namespace {

constexpr std::size_t kBlock = 80;
constexpr std::size_t kSequence = 12000;

std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

// Writes `data` (first data byte lowest) over the four data bytes of a pack,
// keeping the flag bits `keep` (per byte) of what was there.
void WritePack(std::uint8_t* pack, std::uint8_t id, std::uint32_t data, std::uint32_t keep) {
  // Flag bits are kept only from a pack of the same kind; in any other pack those bits mean
  // something else, so they start from 0.
  const bool had = pack[0] == id;
  pack[0] = id;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t mask = static_cast<std::uint8_t>(keep >> (8 * i));
    std::uint8_t old = had ? pack[1 + i] : 0;
    pack[1 + i] = static_cast<std::uint8_t>((old & mask) | static_cast<std::uint8_t>(data >> (8 * i)));
  }
}

// The inverse of PackTimecode for 25 and 30 frames per second. The masks strip the flag bits that
// share bytes with the digits. Drop-frame 01:00:00;00 gives 108000 - 2 * (60 - 6) = 107892 real
// frames, which PackTimecode turns back into 01:00:00;00.
std::int64_t FrameCountOf(std::uint32_t packed, int fps, bool dropFrame) {
  auto digits = [](std::uint32_t byte) { return static_cast<int>((byte >> 4) * 10 + (byte & 0x0F)); };
  const int frames = digits(packed & 0x3F);
  const int seconds = digits(packed >> 8 & 0x7F);
  const int minutes = digits(packed >> 16 & 0x7F);
  const int hours = digits(packed >> 24 & 0x3F);
  std::int64_t count = ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds) * fps + frames;
  if (dropFrame && fps == 30) {
    const std::int64_t totalMinutes = hours * 60 + minutes;
    count -= 2 * (totalMinutes - totalMinutes / 10);
  }
  return count;
}

}  // namespace

DVReplaySource::DVReplaySource(std::string path, bool loop, std::uint32_t startTimecode,
                               std::time_t recordStart)
    : path_(std::move(path)), loop_(loop), startTimecode_(startTimecode), recordStart_(recordStart) {}

DVReplaySource::~DVReplaySource() {
  if (file_ != nullptr) std::fclose(file_);
}

bool DVReplaySource::Open(std::string* error) {
  file_ = std::fopen(path_.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open " + path_;
    return false;
  }
  // The largest DV frame (DVCPRO HD, 1080 lines) is 576,000 bytes.
  std::vector<std::uint8_t> first(576000);
  std::size_t got = std::fread(first.data(), 1, first.size(), file_);
  qd::dv::DVFrameInfo info;
  // A file shorter than the buffer is fine as long as its first frame is complete, so the frame
  // size is compared with the bytes read.
  if (qd::dv::ParseFrameHeader(first.data(), got, info) < 0 || info.frameBytes <= 0 ||
      static_cast<std::size_t>(info.frameBytes) > got) {
    *error = path_ + " does not start with a DV frame";
    return false;
  }
  frameBytes_ = static_cast<std::uint32_t>(info.frameBytes);
  is525_ = info.is525 != 0;
  wide_ = info.wide != 0;
  // Missing audio information is not an error: the rate and channel count just keep the values
  // they had.
  if (qd::dv::ParseAudioInfo(first.data(), got, info) >= 0) {
    audioRate_ = static_cast<std::uint32_t>(info.audioRate);
    audioChannels_ = static_cast<std::uint32_t>(info.audioChannels);
  }
  firstFrameCount_ = FrameCountOf(startTimecode_, is525_ ? 30 : 25, is525_);
  // The probe may have read past the first frame, so playback has to start again from the
  // beginning.
  std::fseek(file_, 0, SEEK_SET);
  return true;
}

std::uint32_t DVReplaySource::RateCode() const {
  return is525_ ? trovan::device::kRate2997 : trovan::device::kRate25;
}

trovan::device::PluginVideoFormat DVReplaySource::VideoFormat() const {
  trovan::device::PluginVideoFormat format{};
  format.width = 720;
  format.height = is525_ ? 480 : 576;
  format.aspect = wide_ ? 16.0f / 9.0f : 4.0f / 3.0f;
  format.colour = 0;
  return format;
}

trovan::device::PluginAudioAnswer DVReplaySource::AudioFormat() const { return {audioRate_, audioChannels_}; }

void DVReplaySource::NextSizes(std::uint32_t* videoBytes, std::uint32_t* audioBytes) {
  *videoBytes = atEnd_ ? 0 : frameBytes_;
  *audioBytes = 0;  // the sound travels inside the DV frame
}

bool DVReplaySource::Fill(std::uint8_t* video, std::uint32_t videoBytes, std::uint8_t*, std::uint32_t,
                          std::uint64_t index) {
  if (atEnd_ || videoBytes < frameBytes_) return false;
  std::size_t got = std::fread(video, 1, frameBytes_, file_);
  // A short read means the file has run out, and a partial last frame is overwritten by the first
  // one. The index keeps counting, so the time code runs on across the loop.
  if (got < frameBytes_ && loop_) {
    std::fseek(file_, 0, SEEK_SET);
    got = std::fread(video, 1, frameBytes_, file_);
  }
  // Reached at the end without looping, or when even the rewound file does not give a whole frame.
  if (got < frameBytes_) {
    atEnd_ = true;
    return false;
  }
  const int fps = is525_ ? 30 : 25;
  const std::uint32_t timecode =
      PackTimecode(firstFrameCount_ + static_cast<std::int64_t>(index), fps, is525_);
  // The recording clock runs in real seconds: 29.97 frames make a second
  // of a 525-line recording.
  const std::int64_t elapsed =
      is525_ ? static_cast<std::int64_t>(index) * 1001 / 30000 : static_cast<std::int64_t>(index) / 25;
  // Frame 29 gives 29 * 1001 / 30000 = 0 and frame 30 gives 1, so the 525-line clock changes
  // second about every 29.97 frames.
  std::time_t when = recordStart_ + static_cast<std::time_t>(elapsed);
  std::tm recorded{};
  localtime_r(&when, &recorded);
  StampFrame(video, frameBytes_, timecode, recorded);
  return true;
}

void DVReplaySource::StampFrame(std::uint8_t* frame, std::size_t length, std::uint32_t timecode,
                                const std::tm& recorded) {
  // The lowest byte carries no date and is filled with ones. tm_mon counts from 0, hence the + 1,
  // and only the last two digits of the year fit.
  const std::uint32_t date = 0xFFu | static_cast<std::uint32_t>(Bcd(recorded.tm_mday)) << 8 |
                             static_cast<std::uint32_t>(Bcd(recorded.tm_mon + 1)) << 16 |
                             static_cast<std::uint32_t>(Bcd(recorded.tm_year % 100)) << 24;
  const std::uint32_t time = 0xFFu | static_cast<std::uint32_t>(Bcd(recorded.tm_sec)) << 8 |
                             static_cast<std::uint32_t>(Bcd(recorded.tm_min)) << 16 |
                             static_cast<std::uint32_t>(Bcd(recorded.tm_hour)) << 24;
  // Time code flag bits (colour frame, binary group flags) stay as the
  // material had them; the drop-frame bit is ours.
  const std::uint32_t keepTimecode = 0xC0808080;
  const std::uint32_t keepDate = 0x00E0C000;  // week day and the day's flag bits
  const std::uint32_t keepTime = 0xC0808000;

  // A sequence is 150 blocks of 80 bytes. One header, two subcode and three VAUX blocks come
  // first, and the bound makes sure those six lie inside the frame.
  for (std::size_t base = 0; base + 6 * kBlock <= length; base += kSequence) {
    std::uint8_t* sequence = frame + base;
    for (int block = 1; block <= 2; ++block) {
      std::uint8_t* subcode = sequence + block * kBlock;
      for (int sync = 0; sync < 6; ++sync) {
        // After the 3-byte block identity come sync blocks of 8 bytes, each a 3-byte identity and
        // a 5-byte pack.
        std::uint8_t* ssyb = subcode + 3 + 8 * sync;
        if (ssyb[0] == 0xFF || ssyb[1] == 0xFF) {
          // An empty sync block gets an identity of its own.
          ssyb[0] = 0x8F;
          ssyb[1] = static_cast<std::uint8_t>(0xF0 | ((block - 1) * 6 + sync));
          ssyb[2] = 0xFF;
          // Marks the pack as empty so that the test below fills it with the time code.
          ssyb[3] = 0xFF;
        }
        std::uint8_t* pack = ssyb + 3;
        if (pack[0] == 0x13 || pack[0] == 0xFF)
          WritePack(pack, 0x13, timecode, keepTimecode);
        else if (pack[0] == 0x62)
          WritePack(pack, 0x62, date, keepDate);
        else if (pack[0] == 0x63)
          WritePack(pack, 0x63, time, keepTime);
      }
    }
    bool hasDate = false;
    bool hasTime = false;
    for (int block = 0; block < 3; ++block) {
      std::uint8_t* vaux = sequence + 3 * kBlock + block * kBlock;
      for (int p = 0; p < 15; ++p) {
        std::uint8_t* pack = vaux + 3 + 5 * p;
        if (pack[0] == 0x13) WritePack(pack, 0x13, timecode, keepTimecode);
        if (pack[0] == 0x62) {
          WritePack(pack, 0x62, date, keepDate);
          hasDate = true;
        }
        if (pack[0] == 0x63) {
          WritePack(pack, 0x63, time, keepTime);
          hasTime = true;
        }
      }
    }
    if (!hasDate || !hasTime) {
      // Material without recording packs gets them in free pack slots.
      for (int block = 0; block < 3; ++block) {
        std::uint8_t* vaux = sequence + 3 * kBlock + block * kBlock;
        for (int p = 0; p < 15 && (!hasDate || !hasTime); ++p) {
          std::uint8_t* pack = vaux + 3 + 5 * p;
          if (pack[0] != 0xFF) continue;
          if (!hasDate) {
            // The date takes the first free slot and the time the next, as each pass fills one; an
            // empty pack has no flag bits to keep.
            WritePack(pack, 0x62, date, 0);
            hasDate = true;
          } else {
            WritePack(pack, 0x63, time, 0);
            hasTime = true;
          }
        }
      }
    }
  }
}

}  // namespace captureplugins
