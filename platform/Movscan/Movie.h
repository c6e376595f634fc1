#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace QT {

// Reads exactly `size` bytes at `offset` of the file; false when it cannot.
using ByteSource = std::function<bool(std::uint64_t offset, void* buffer, std::size_t size)>;

enum class MovieStatus {
  Ok,
  NotAMovie,  // no movie atom, or not an atom structure at all
  Damaged,    // an atom or a table does not fit where it stands
  TooLarge,   // more than the reader takes (movie atom, sample count)
  ReadFailed,
};

// One sample of a track whose samples are read one at a time (video).
struct Sample {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t duration = 0;  // in the track's time scale
};

// A chunk of a track read by sample ranges (sound): `count` samples of
// `bytesPerSample` (or of the table's size) from `offset`.
struct Chunk {
  std::uint64_t offset = 0;
  std::uint64_t firstSample = 0;
  std::uint32_t count = 0;
  std::uint32_t description = 0;  // 1-based sample description
};

struct Track {
  std::uint32_t id = 0;
  std::uint32_t handler = 0;  // 'vide', 'soun', 'tmcd' ...
  bool enabled = false;
  std::uint32_t timeScale = 0;
  std::uint64_t duration = 0;  // media duration in the time scale
  std::uint32_t descriptionCount = 0;
  std::uint32_t codec = 0;  // of the first sample description
  std::uint16_t width = 0, height = 0;
  std::uint32_t displayWidth = 0, displayHeight = 0;  // track header, 16.16
  std::uint32_t aspectH = 0, aspectV = 0;             // 'pasp'
  std::uint8_t fields = 0, fieldDetail = 0;           // 'fiel'
  std::uint16_t depth = 0;
  std::uint16_t channels = 0, bitsPerSample = 0;
  double sampleRate = 0;
  std::uint16_t soundVersion = 0;
  std::uint32_t lpcmFlags = 0;          // version 2 descriptions
  bool endianLittle = false;            // an 'enda' atom says so
  std::uint32_t uniformSampleSize = 0;  // 0: sizes per sample
  std::uint64_t sampleCount = 0;
  std::vector<Sample> samples;  // video and timecode tracks
  std::vector<Chunk> chunks;    // sound tracks
  // Timecode tracks: the description's counting and the start frame.
  std::uint32_t tcFlags = 0, tcTimeScale = 0, tcFrameDuration = 0;
  std::uint8_t tcFrames = 0;
  std::vector<std::uint8_t> reelName;  // raw text of the description's 'name'
  // Whether the first sample description's data reference is the movie's
  // own file. A media whose data lies elsewhere (another file, a URL) is not
  // read here; a track without data references counts as self-contained.
  bool mediaInFile = true;
  // Sound tracks: the channel layout ('chan') as one label per channel, in
  // the stored order (1 left, 2 right, 3 centre, 4 LFE, 5 left surround, 6
  // right surround ... as the layout's labels count them); empty when the
  // track gives none or one this reader does not know.
  std::vector<std::uint32_t> channelLabels;
};

struct Movie {
  std::uint32_t timeScale = 0;
  std::uint64_t duration = 0;
  std::vector<Track> tracks;
  // The movie's user data by atom type ('24dv', '\xA9TIM' ...), raw.
  std::map<std::uint32_t, std::vector<std::uint8_t>> userData;
};

// The PCM layout of a sound track as the reader's sample converter names it:
// '16be' '16le' 'in24' '42ni' 'in32' '23ni' 'fl32' '23lf' 'fl64' '46lf'
// 'raw ' (unsigned 8-bit) 'twos' (signed 8-bit); 0 when the track holds no
// PCM this reader converts.
std::uint32_t PcmFormat(const Track& track);

struct ReadLimits {
  std::uint64_t maxMovieAtom = 256ull << 20;
  int maxDepth = 32;
  std::uint64_t maxSamples = 1ull << 22;  // per track read sample by sample
};

// Finds the movie atom among the file's top-level atoms and reads it.
MovieStatus ReadMovie(const ByteSource& source, std::uint64_t fileSize, Movie* movie,
                      const ReadLimits& limits = {});

// Reads a movie atom's payload (the bytes after its header) held in memory.
MovieStatus ParseMovieAtom(const std::uint8_t* data, std::size_t size, Movie* movie,
                           const ReadLimits& limits = {});

constexpr std::uint32_t FourCC(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 | static_cast<unsigned char>(c[3]);
}

}  // namespace QT
