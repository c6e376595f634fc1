/*
 * Maps a movie's audio tracks to streams and channels and converts their uncompressed samples to
 * float. MapAudioStream finds the track behind a stream number, and ChannelMapForLayout works out
 * which source channel feeds each output. ConvertSamples takes such a map, gets the sample width
 * from BytesPerSample and writes one float buffer per output. The functions keep no changing
 * state, so the results depend on the arguments alone.
 */
#include "NativeAudio.h"

#include <algorithm>
#include <cstring>

#include "Movscan/Movie.h"

namespace movreader_detail {

using QT::FourCC;

// A track of 1, 2 or 6 channels is one stream; another count gives one stream per channel. With
// tracks of 2, 4 and 1 channels, stream 0 is the first track, 1 to 4 are the second track's
// channels and 5 is the third track. Stream 3 thus gives track 1, channel offset 2, split. An
// index past the end leaves `found` unset.
AudioStreamChoice MapAudioStream(const std::vector<int>& trackChannels, int streamIndex) {
  AudioStreamChoice choice;
  int stream = 0;
  for (std::size_t t = 0; t < trackChannels.size(); ++t) {
    const int channels = trackChannels[t];
    const bool whole = channels == 1 || channels == 2 || channels == 6;
    const int streams = whole ? 1 : channels;
    for (int c = 0; c < streams; ++c, ++stream) {
      // The search goes one stream past the match, only to learn whether another follows.
      if (choice.found) {
        choice.moreFollow = true;
        return choice;
      }
      if (stream == streamIndex) {
        choice.found = true;
        choice.track = t;
        choice.channelOffset = whole ? 0 : c;
        choice.split = !whole;
      }
    }
  }
  return choice;
}

// Returns, for each output in the order of the tables below, the index of the source channel
// carrying its label. Labels 3, 1, 2, 5, 6, 4 give the map 1, 2, 3, 4, 0, 5. An empty map means
// the layout cannot be used: wrong label count, a channel count other than 2 or 6, or a speaker
// missing or named twice.
std::vector<int> ChannelMapForLayout(const std::vector<std::uint32_t>& labels, int channels) {
  if (labels.size() != static_cast<std::size_t>(channels)) return {};
  // Each output's labels: the plain one first, then the other names
  // layouts give the same speaker (surround direct, rear surround).
  static const std::vector<std::vector<std::uint32_t>> stereo = {{1}, {2}};
  static const std::vector<std::vector<std::uint32_t>> six = {{1}, {2}, {5, 10, 33}, {6, 11, 34}, {3}, {4}};
  const std::vector<std::vector<std::uint32_t>>* wanted = channels == 2   ? &stereo
                                                          : channels == 6 ? &six
                                                                          : nullptr;
  if (wanted == nullptr) return {};
  std::vector<int> map;
  for (const std::vector<std::uint32_t>& names : *wanted) {
    int found = -1;
    for (int c = 0; c < channels; ++c) {
      const std::uint32_t label = labels[static_cast<std::size_t>(c)];
      if (std::find(names.begin(), names.end(), label) == names.end()) continue;
      if (found >= 0) return {};  // a speaker named twice
      found = c;
    }
    if (found < 0) return {};
    map.push_back(found);
  }
  return map;
}

std::int32_t SampleTypeForFormat(std::uint32_t format) {
  switch (format) {
    case FourCC("16be"):
      return 8;
    case FourCC("16le"):
      return 3;
    case FourCC("fl32"):
    case FourCC("23lf"):
      return 11;
    case FourCC("23ni"):
      return 5;
    case FourCC("in32"):
      return 10;
    case FourCC("in24"):
    case FourCC("42ni"):
      return 9;
    case FourCC("fl64"):
    case FourCC("46lf"):
      return 7;
    case FourCC("raw "):
      return 1;
    case FourCC("twos"):
      return 2;
    default:
      return 14;
  }
}

// The widths must match what Sample reads for the same code, as ConvertAll steps and checks bounds
// by them. Unknown codes give 0, which makes ConvertSamples return at once. "raw " and "twos"
// count as one byte, so wider samples must come under another code.
int BytesPerSample(std::uint32_t format) {
  switch (format) {
    case FourCC("raw "):
    case FourCC("twos"):
      return 1;
    case FourCC("16be"):
    case FourCC("16le"):
      return 2;
    case FourCC("in24"):
    case FourCC("42ni"):
      return 3;
    case FourCC("in32"):
    case FourCC("23ni"):
    case FourCC("fl32"):
    case FourCC("23lf"):
      return 4;
    case FourCC("fl64"):
    case FourCC("46lf"):
      return 8;
    default:
      return 0;
  }
}

namespace {

// Builds the value from its lowest byte up, whatever the machine's own byte order. Bytes 12 34 in
// hex give 1234 when `big` is set and 3412 otherwise.
std::uint64_t Read(const std::uint8_t* p, int size, bool big) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(p[big ? size - 1 - i : i]) << (8 * i);
  return v;
}

// Integer samples are scaled to the range from -1 up to 1; float samples pass through unclamped.
// Codes spelled backwards, such as "23lf" for "fl32", are the little-endian forms.
float Sample(std::uint32_t format, const std::uint8_t* p) {
  switch (format) {
    case FourCC("16be"):
    case FourCC("16le"):
      return static_cast<std::int16_t>(Read(p, 2, format == FourCC("16be"))) / 32768.0f;
    case FourCC("in24"):
    case FourCC("42ni"):
      // Shifting the 24 bits to the top of the word puts their sign bit where a 32-bit integer has
      // its own: hex 800000 becomes 80000000 and gives -1.0.
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(Read(p, 3, format == FourCC("in24")))
                                       << 8) /
             2147483648.0f;
    case FourCC("in32"):
    case FourCC("23ni"):
      return static_cast<float>(static_cast<std::int32_t>(Read(p, 4, format == FourCC("in32"))) /
                                2147483648.0);
    case FourCC("fl32"):
    case FourCC("23lf"): {
      const auto bits = static_cast<std::uint32_t>(Read(p, 4, format == FourCC("fl32")));
      float v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    case FourCC("fl64"):
    case FourCC("46lf"): {
      const std::uint64_t bits = Read(p, 8, format == FourCC("fl64"));
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return static_cast<float>(v);
    }
    case FourCC("raw "):
      // These bytes are unsigned with silence at 128: 0 gives -1.0 and 128 gives 0.
      return (static_cast<int>(p[0]) - 128) / 128.0f;
    case FourCC("twos"):
      return static_cast<std::int8_t>(p[0]) / 128.0f;
    default:
      return 0.0f;
  }
}

}  // namespace

namespace {

// One output channel: `decode` turns the bytes of one sample into float.
template <class Decode>
void ConvertChannel(const std::uint8_t* bytes, std::size_t frames, std::size_t stride, float* out,
                    Decode decode) {
  for (std::size_t f = 0; f < frames; ++f, bytes += stride) out[f] = decode(bytes);
}

template <class Decode>
void ConvertAll(const std::uint8_t* bytes, std::size_t frames, int bytesPerFrame, int channels, int size,
                const std::vector<int>& map, float* const* outputs, std::size_t outputOffset, Decode decode) {
  for (std::size_t o = 0; o < map.size(); ++o) {
    float* out = outputs[o] + outputOffset;
    const int source = map[o];
    // An output whose source does not exist, or would reach past the frame, is filled with
    // silence. With 2-byte samples and 4-byte frames, source 1 ends at byte 4 and passes; source 2
    // would end at 6.
    if (source < 0 || source >= channels || (source + 1) * size > bytesPerFrame) {
      std::memset(out, 0, frames * sizeof(float));
      continue;
    }
    ConvertChannel(bytes + source * size, frames, static_cast<std::size_t>(bytesPerFrame), out, decode);
  }
}

}  // namespace

// `outputs` needs a buffer for each map entry, with room for `outputOffset` plus `frames` floats.
// An unknown format returns with the buffers untouched, not silenced.
void ConvertSamples(std::uint32_t format, const std::uint8_t* bytes, std::size_t frames, int bytesPerFrame,
                    int channels, const std::vector<int>& map, float* const* outputs,
                    std::size_t outputOffset) {
  const int size = BytesPerSample(format);
  if (size == 0) return;
  const auto all = [&](auto decode) {
    ConvertAll(bytes, frames, bytesPerFrame, channels, size, map, outputs, outputOffset, decode);
  };
  // The two 16-bit formats have decoders of their own, which spares them the switch Sample runs
  // for each sample; the results are the same. Little-endian bytes 00 40 in hex are 16384 and give
  // 0.5.
  switch (format) {
    case FourCC("16le"):
      all([](const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8) / 32768.0f; });
      break;
    case FourCC("16be"):
      all([](const std::uint8_t* p) { return static_cast<std::int16_t>(p[1] | p[0] << 8) / 32768.0f; });
      break;
    default:
      all([format](const std::uint8_t* p) { return Sample(format, p); });
      break;
  }
}

}  // namespace movreader_detail
