#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "mediafiles/mpeg/AudioFrameReader.h"
#include "mediafiles/mpeg/AudioLayer1.h"
#include "mediafiles/mpeg/AudioLayer2.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "mediafiles/testkit/BitWriter.h"
#include "mediafiles/testkit/MpegFixtures.h"

using namespace qd::mpeg;

namespace {

std::uint32_t Header(int version, int layerBits, int protection, int bitrate, int sampling, int padding,
                     int mode, int extension, int emphasis) {
  return 0xFFE00000u | (version << 19) | (layerBits << 17) | (protection << 16) | (bitrate << 12) |
         (sampling << 10) | (padding << 9) | (mode << 6) | (extension << 4) | emphasis;
}

std::vector<std::uint8_t> Bytes(std::uint32_t word) {
  return {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
          static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

// Splits an MPEG audio file into frames and decodes each with the decoder of
// its layer; returns the energy of each subband over the whole stream.
std::vector<double> SubbandEnergy(const std::vector<std::uint8_t>& data, int* frames, int* results) {
  std::vector<double> energy(32, 0.0);
  AudioFrameReader reader;
  std::unique_ptr<AudioLayer> decoder;
  std::vector<float> out1(1152), out2(1152);
  reader.Push(data.data(), data.size(),
              [&](const AudioFrameHeader& h, const std::uint8_t* frame, std::size_t size) {
                AudioBitReader bits(frame + 4 + (h.protection ? 0 : 2), size - 4 - (h.protection ? 0 : 2));
                if (!decoder || decoder->GetLayer() != h.layer) {
                  if (h.layer == 0)
                    decoder = std::make_unique<AudioLayer1>(&h, &bits, 0);
                  else
                    decoder = std::make_unique<AudioLayer2>(&h, &bits, 0);
                }
                decoder->SetSource(&h, &bits);
                const int result = decoder->DecodeFrame(out1.data(), out2.data());
                *results |= result == -1 ? 1 : 0;
                ++*frames;
                for (int ch = 0; ch < h.channels; ++ch)
                  for (int i = 0; i < 36 * 32; ++i)
                    energy[i % 32] += std::pow(decoder->SubbandSamples(ch)[i], 2.0);
              });
  return energy;
}

}  // namespace

TEST(AudioFrameHeaderTest, FieldsAndRefusals) {
  struct Case {
    std::uint32_t word;
    int result, frameBytes, sblimit, table, bound, channels;
  };
  const Case cases[] = {
      // Layer II, 48 kHz, 256 kbit/s stereo: 768 bytes with the header.
      {Header(3, 2, 1, 12, 1, 0, 0, 0, 0), 0, 768, 27, 0, 27, 2},
      // 384 kbit/s stereo at 48 kHz: table a, 27 subbands.
      {Header(3, 2, 1, 14, 1, 0, 0, 0, 0), 0, 1152, 27, 0, 27, 2},
      // 64 kbit/s stereo at 32 kHz (32 per channel): table d, 12 subbands.
      {Header(3, 2, 1, 4, 2, 0, 0, 0, 0), 0, 288, 12, 3, 12, 2},
      // 48 kbit/s mono at 44.1 kHz: table c; padding adds a byte.
      {Header(3, 2, 1, 2, 0, 1, 3, 0, 0), 0, 157, 8, 2, 8, 1},
      // 192 kbit/s stereo at 44.1 kHz: table b, 30 subbands.
      {Header(3, 2, 1, 10, 0, 0, 0, 0, 0), 0, 626, 30, 1, 30, 2},
      // Joint stereo, mode extension 1: subbands from 8 on are shared.
      {Header(3, 2, 1, 12, 1, 0, 1, 1, 0), 0, 768, 27, 0, 8, 2},
      // Layer I, 48 kHz, 384 kbit/s: 32 slots of 4 bytes.
      {Header(3, 3, 1, 12, 1, 0, 0, 0, 0), 0, 384, 32, 0, 32, 2},
      {Header(3, 2, 1, 15, 1, 0, 0, 0, 0), -5, 0, 0, 0, 0, 0},
      {Header(3, 2, 1, 0, 1, 0, 0, 0, 0), -5, 0, 0, 0, 0, 0},
      {Header(3, 2, 1, 12, 1, 0, 0, 0, 2), -6, 0, 0, 0, 0, 0},
      {Header(3, 0, 1, 12, 1, 0, 0, 0, 0), -4, 0, 0, 0, 0, 0},
      {Header(3, 2, 1, 12, 3, 0, 0, 0, 0), -2, 0, 0, 0, 0, 0},
      {Header(1, 2, 1, 12, 1, 0, 0, 0, 0), -1, 0, 0, 0, 0, 0},
      {0xFFC00000u, -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    AudioFrameHeader h;
    const auto bytes = Bytes(c.word);
    ASSERT_EQ(ParseAudioFrameHeader(bytes.data(), &h), c.result) << std::hex << c.word;
    if (c.result) continue;
    EXPECT_EQ(h.frameBytes, c.frameBytes) << std::hex << c.word;
    EXPECT_EQ(h.sblimit, c.sblimit);
    EXPECT_EQ(h.allocationTable, c.table);
    EXPECT_EQ(h.bound, c.bound);
    EXPECT_EQ(h.channels, c.channels);
  }
}

TEST(AudioFrameReaderTest, FindsEveryFrameAcrossPayloadsAndDamage) {
  const std::string mp2 = fixtures::Ffmpeg("tone.mp2",
                                           "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 "
                                           "-c:a mp2 -b:a 256k -ac 2 -f mp2");
  ASSERT_FALSE(mp2.empty());
  std::vector<std::uint8_t> data = fixtures::ReadBytes(mp2);
  ASSERT_EQ(data.size() % 768, 0u);
  const std::size_t frames = data.size() / 768;
  // Garbage between frame 3 and 4, including a false sync word.
  const std::vector<std::uint8_t> junk = {0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x47, 0xFF};
  data.insert(data.begin() + 3 * 768, junk.begin(), junk.end());

  AudioFrameReader reader;
  std::size_t found = 0;
  // Payload-sized pieces that cut frames anywhere.
  for (std::size_t at = 0; at < data.size(); at += 1000)
    reader.Push(data.data() + at, std::min<std::size_t>(1000, data.size() - at),
                [&](const AudioFrameHeader& h, const std::uint8_t* frame, std::size_t size) {
                  EXPECT_EQ(size, 768u);
                  EXPECT_EQ(frame[0], 0xFF);
                  EXPECT_EQ(h.layer, 1);
                  ++found;
                });
  EXPECT_EQ(found, frames);
  EXPECT_GE(reader.SkippedBytes(), junk.size());
}

TEST(AudioLayerTest, LayerTwoToneLandsInItsSubband) {
  struct Case {
    const char* name;
    const char* args;
  };
  // 1250 Hz lies mid-way in subband 1 at 48 kHz (750 Hz per subband) and in
  // subband 2 at 32 kHz (500 Hz per subband).
  const Case cases[] = {
      {"l2-48k-384k-1250.mp2", "-ar 48000 -b:a 384k -ac 2"},
      {"l2-48k-mono-1250.mp2", "-ar 48000 -b:a 64k -ac 1"},
      {"l2-32k-64k-1250.mp2", "-ar 32000 -b:a 64k -ac 2"},
  };
  for (const Case& c : cases) {
    const std::string path = fixtures::Ffmpeg(
        c.name, std::string("-f lavfi -i sine=frequency=1250:duration=1 -c:a mp2 ") + c.args + " -f mp2");
    ASSERT_FALSE(path.empty()) << c.name;
    int frames = 0, invalid = 0;
    const std::vector<double> energy = SubbandEnergy(fixtures::ReadBytes(path), &frames, &invalid);
    EXPECT_GT(frames, 20) << c.name;
    EXPECT_EQ(invalid, 0) << c.name;
    double total = 0;
    for (double e : energy) total += e;
    const int expected = std::string(c.name).find("32k") != std::string::npos ? 2 : 1;
    EXPECT_GT(energy[expected], 0.95 * total) << c.name;
  }
}

TEST(AudioLayerTest, InvalidAllocationOrScaleFactor) {
  const auto header = Bytes(Header(3, 3, 1, 12, 1, 0, 3, 0, 0));  // Layer I mono
  AudioFrameHeader h;
  ASSERT_EQ(ParseAudioFrameHeader(header.data(), &h), 0);
  std::vector<float> out1(1152), out2(1152);
  // Allocation 15 in subband 0; then allocation 1 with scale factor 63.
  const std::vector<std::uint8_t> badAllocation = {0xF0, 0, 0, 0};
  std::vector<std::uint8_t> badScale(16 + 1, 0);
  badScale[0] = 0x10;   // subband 0: allocation 1
  badScale[16] = 0xFC;  // its scale factor: 63
  for (const std::vector<std::uint8_t>* body :
       {&badAllocation, const_cast<const std::vector<std::uint8_t>*>(&badScale)}) {
    AudioBitReader bits(body->data(), body->size());
    AudioLayer1 decoder(&h, &bits, 0);
    EXPECT_EQ(decoder.DecodeFrame(out1.data(), out2.data()), -1);
  }
}

namespace {

// Collects the audio PES payloads of a transport stream.
class AudioCollector : public TransportSplitter {
 public:
  std::vector<std::vector<std::uint8_t>> payloads;

 protected:
  int OnAudioPacket(StreamEntry&, const PESPacket& p) override {
    payloads.emplace_back(p.payload, p.payload + p.payloadSize);
    return 0;
  }
};

}  // namespace

TEST(AudioFrameReaderTest, EveryFrameOfEveryTransportStreamPesIsDecoded) {
  const std::string ts = fixtures::HdvStream();
  ASSERT_FALSE(ts.empty());
  const std::string mp2 = fixtures::Ffmpeg("hdv-audio.mp2", "-i " + ts + " -map 0:a -c copy -f mp2");
  const std::size_t expected = fixtures::ReadBytes(mp2).size() / 1152;  // 384 kbit/s at 48 kHz
  AudioCollector demux;
  const std::vector<std::uint8_t> data = fixtures::ReadBytes(ts);
  demux.Parse(data.data(), data.size());
  ASSERT_GT(demux.payloads.size(), 2u);
  AudioFrameReader reader;
  std::unique_ptr<AudioLayer> decoder;
  std::vector<float> out1(1152), out2(1152);
  std::size_t frames = 0, invalid = 0, inPayloads = 0;
  for (const auto& payload : demux.payloads) {
    inPayloads += payload.size();
    reader.Push(payload.data(), payload.size(),
                [&](const AudioFrameHeader& h, const std::uint8_t* frame, std::size_t size) {
                  AudioBitReader bits(frame + 4 + (h.protection ? 0 : 2), size - 4 - (h.protection ? 0 : 2));
                  if (!decoder) decoder = std::make_unique<AudioLayer2>(&h, &bits, 0);
                  decoder->SetSource(&h, &bits);
                  invalid += decoder->DecodeFrame(out1.data(), out2.data()) == -1;
                  ++frames;
                });
  }
  EXPECT_EQ(reader.SkippedBytes(), 0u);
  EXPECT_EQ(invalid, 0u);
  // The last PES waits for a successor that never comes; all before it are
  // decoded frame by frame.
  EXPECT_EQ(frames, inPayloads / 1152);
  EXPECT_LT(frames, expected);
  EXPECT_GT(frames, expected / 2);
}

TEST(AudioLayerTest, RandomFramesStayInsideTheirBytes) {
  std::mt19937 rng(7);
  std::vector<float> out1(1152), out2(1152);
  for (int round = 0; round < 3000; ++round) {
    // A valid header of any layer, mode and rate, then noise of random length.
    const std::uint32_t word =
        Header(3, 2 + static_cast<int>(rng() % 2), 1, 1 + static_cast<int>(rng() % 14),
               static_cast<int>(rng() % 3), 0, static_cast<int>(rng() % 4), static_cast<int>(rng() % 4), 0);
    std::vector<std::uint8_t> frame = Bytes(word);
    frame.resize(4 + rng() % 1500);
    for (std::size_t i = 4; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(rng());
    AudioFrameHeader h;
    ASSERT_EQ(ParseAudioFrameHeader(frame.data(), &h), 0);
    AudioBitReader bits(frame.data() + 4, frame.size() - 4);
    std::unique_ptr<AudioLayer> decoder;
    if (h.layer == 0)
      decoder = std::make_unique<AudioLayer1>(&h, &bits, 0);
    else
      decoder = std::make_unique<AudioLayer2>(&h, &bits, 0);
    const int result = decoder->DecodeFrame(out1.data(), out2.data());
    EXPECT_TRUE(result == -1 || result == h.SamplesPerFrame());
  }
}

namespace {

// Decodes every frame of an MPEG audio file into interleaved float samples.
std::vector<float> DecodeToFloat(const std::vector<std::uint8_t>& data, int* channels) {
  std::vector<float> pcm;
  AudioFrameReader reader;
  std::unique_ptr<AudioLayer> decoder;
  std::vector<float> out1(1152), out2(1152);
  reader.Push(data.data(), data.size(),
              [&](const AudioFrameHeader& h, const std::uint8_t* frame, std::size_t size) {
                AudioBitReader bits(frame + 4 + (h.protection ? 0 : 2), size - 4 - (h.protection ? 0 : 2));
                if (!decoder || decoder->GetLayer() != h.layer) {
                  if (h.layer == 0)
                    decoder = std::make_unique<AudioLayer1>(&h, &bits, 0);
                  else
                    decoder = std::make_unique<AudioLayer2>(&h, &bits, 0);
                }
                decoder->SetSource(&h, &bits);
                const int n = decoder->DecodeFrame(out1.data(), out2.data());
                *channels = h.channels;
                for (int i = 0; i < n; ++i)
                  for (int ch = 0; ch < h.channels; ++ch) pcm.push_back((ch ? out2 : out1)[i]);
              });
  return pcm;
}

// The same as 16-bit samples, rounded and clipped.
std::vector<std::int16_t> DecodeToPcm(const std::vector<std::uint8_t>& data, int* channels) {
  std::vector<std::int16_t> pcm;
  for (float v : DecodeToFloat(data, channels))
    pcm.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))));
  return pcm;
}

// Layer I mono frames (48 kHz, 384 kbit/s): one silent frame, one whose
// first block holds a single full-scale sample in `subband`, then silence
// long enough for the impulse to pass through the whole window.
std::vector<std::uint8_t> LayerOneImpulse(int subband) {
  std::vector<std::uint8_t> out;
  for (int f = 0; f < 4; ++f) {
    BitWriter w;
    w.Put(Header(3, 3, 1, 12, 1, 0, 3, 0, 0), 32);
    const bool impulse = f == 1;
    for (int sb = 0; sb < 32; ++sb) w.Put(impulse && sb == subband ? 14 : 0, 4);  // 15 bits
    if (impulse) {
      w.Put(0, 6);  // scale factor 2.0
      // 32766 is the largest valid 15-bit code; 16383 stands for zero.
      for (int s = 0; s < 12; ++s) w.Put(s == 0 ? 32766 : 16383, 15);
    }
    std::vector<std::uint8_t> frame = w.Bytes();
    frame.resize(384, 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// A Layer I stream of random but valid frames: 48 kHz stereo, 384 kbit/s.
std::vector<std::uint8_t> RandomLayerOneStream(int frames) {
  std::mt19937 rng(11);
  std::vector<std::uint8_t> out;
  for (int f = 0; f < frames; ++f) {
    BitWriter w;
    w.Put(Header(3, 3, 1, 12, 1, 0, 0, 0, 0), 32);
    int allocation[2][32];
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch) {
        allocation[ch][sb] = sb < 20 ? static_cast<int>(rng() % 8) : 0;
        w.Put(allocation[ch][sb], 4);
      }
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < 2; ++ch)
        if (allocation[ch][sb]) w.Put(10 + rng() % 40, 6);
    for (int s = 0; s < 12; ++s)
      for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < 2; ++ch) {
          const int nb = allocation[ch][sb] ? allocation[ch][sb] + 1 : 0;
          if (nb) w.Put(rng() % ((1u << nb) - 1), nb);
        }
    std::vector<std::uint8_t> frame = w.Bytes();
    frame.resize(384, 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

}  // namespace

// Our decode of Layer I and II streams against ffmpeg's, sample by sample.
TEST(AudioLayerTest, MatchesFfmpegWithinOneLsb) {
  const std::string layerOne = fixtures::SharedTempDir() + "/random-layer1.mp1";
  {
    const auto bytes = RandomLayerOneStream(40);
    std::ofstream(layerOne, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const std::string layerTwo =
      fixtures::Ffmpeg("hdv-audio.mp2", "-i " + fixtures::HdvStream() + " -map 0:a -c copy -f mp2");
  for (const std::string& stream : {layerOne, layerTwo}) {
    const std::string name = stream.substr(stream.rfind('/') + 1) + ".pcm";
    const std::string pcmPath = fixtures::Ffmpeg(name, "-f mp3 -i " + stream + " -f s16le -acodec pcm_s16le");
    ASSERT_FALSE(pcmPath.empty()) << stream;
    const std::vector<std::uint8_t> raw = fixtures::ReadBytes(pcmPath);
    int channels = 0;
    const std::vector<std::int16_t> ours = DecodeToPcm(fixtures::ReadBytes(stream), &channels);
    ASSERT_EQ(ours.size() * 2, raw.size()) << stream;
    int worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const int theirs = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
      worst = std::max(worst, std::abs(theirs - ours[i]));
    }
    EXPECT_LE(worst, 1) << stream;
  }
}

// The impulse response of the synthesis filter bank against ffmpeg's float
// decode: each output sample is one window coefficient times a matrixing
// coefficient, so this pins every coefficient (and the alignment of the
// output) well inside one step of 2^-16. Together these subbands give every
// coefficient a matrixing factor far from zero.
TEST(AudioLayerTest, ImpulseResponseMatchesFfmpeg) {
  for (int subband : {0, 3, 5, 13, 26}) {
    const std::string stream = fixtures::SharedTempDir() + "/impulse-" + std::to_string(subband) + ".mp1";
    {
      const auto bytes = LayerOneImpulse(subband);
      std::ofstream(stream, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const std::string theirsPath =
        fixtures::Ffmpeg("impulse-" + std::to_string(subband) + ".f32",
                         "-f mp3 -c:a mp1float -i " + stream + " -f f32le -c:a pcm_f32le");
    ASSERT_FALSE(theirsPath.empty()) << "subband " << subband;
    const std::vector<std::uint8_t> raw = fixtures::ReadBytes(theirsPath);
    int channels = 0;
    const std::vector<float> ours = DecodeToFloat(fixtures::ReadBytes(stream), &channels);
    ASSERT_EQ(channels, 1);
    ASSERT_EQ(ours.size(), 4u * 384);
    ASSERT_EQ(raw.size(), ours.size() * 4) << "subband " << subband;
    double worst = 0, energy = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      float theirs;
      std::memcpy(&theirs, raw.data() + 4 * i, 4);
      worst = std::max(worst, std::abs(static_cast<double>(theirs) - ours[i]));
      energy += static_cast<double>(ours[i]) * ours[i];
    }
    EXPECT_GT(energy, 0.5) << "subband " << subband;
    // A quarter step of 2^-16 in a coefficient at the impulse's size of 2.
    EXPECT_LT(worst, 0.25 * 2.0 / 65536) << "subband " << subband;
  }
}
