#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "PictureDriver.h"
#include "TsBuilder.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "mediafiles/mpeg/VideoDecoder.h"
#include "mediafiles/mpeg/VideoVlc.h"
#include "mediafiles/testkit/FieldStreams.h"
#include "mediafiles/testkit/MpegFixtures.h"
#include "testing/Psnr.h"

using namespace qd::mpeg;

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> planes[3];
};

Picture Copy(const VideoFrame& f) {
  Picture p;
  p.width = static_cast<int>(f.bitmap.width);
  p.height = static_cast<int>(f.bitmap.height);
  const bool full = f.chromaCode == 3;
  for (int c = 0; c < 3; ++c) {
    const int w = c && !full ? (p.width + 1) / 2 : p.width;
    const int h = c && !full ? (p.height + 1) / 2 : p.height;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = f.bitmap.planes[c] + y * f.bitmap.rowBytes[c];
      p.planes[c].insert(p.planes[c].end(), row, row + w);
    }
  }
  return p;
}

// ffmpeg's decode of a stream, as 4:2:0 pictures (optionally reduced by 2x2
// averaging for comparison with half-size decoding).
std::vector<Picture> Reference(const std::string& stream, int width, int height, bool half, bool halfChroma) {
  const std::string name = stream.substr(stream.rfind('/') + 1) + ".yuv";
  const std::string yuv = fixtures::Ffmpeg(name, "-i " + stream + " -map 0:v -f rawvideo -pix_fmt yuv420p");
  const std::vector<std::uint8_t> raw = fixtures::ReadBytes(yuv);
  std::vector<Picture> out;
  const std::size_t frameSize = static_cast<std::size_t>(width) * height * 3 / 2;
  for (std::size_t at = 0; at + frameSize <= raw.size(); at += frameSize) {
    Picture p;
    const std::uint8_t* src = raw.data() + at;
    for (int c = 0; c < 3; ++c) {
      const int w = c ? width / 2 : width, h = c ? height / 2 : height;
      if (!half || (c && !halfChroma)) {
        p.planes[c].assign(src, src + w * h);
      } else {
        for (int y = 0; y < h / 2; ++y)
          for (int x = 0; x < w / 2; ++x) {
            const std::uint8_t* s = src + 2 * y * w + 2 * x;
            p.planes[c].push_back(static_cast<std::uint8_t>((s[0] + s[1] + s[w] + s[w + 1] + 2) >> 2));
          }
      }
      src += w * h;
    }
    p.width = half ? width / 2 : width;
    p.height = half ? height / 2 : height;
    out.push_back(std::move(p));
  }
  return out;
}

double Psnr(const Picture& a, const Picture& b) {
  double error = 0;
  std::size_t count = 0;
  for (int c = 0; c < 3; ++c) {
    const std::size_t n = std::min(a.planes[c].size(), b.planes[c].size());
    error += kelvra::testkit::SquaredError(a.planes[c].data(), b.planes[c].data(), n);
    count += n;
  }
  return kelvra::testkit::PsnrOfSquaredError(error, count);
}

// Demultiplexes a transport stream into its video elementary stream, pushing
// out the last PES with one more packet as the next PES of a live stream would.
class VideoCollector : public TransportSplitter {
 public:
  std::vector<std::uint8_t> es;

  // Fed a few packets at a time, as a camera delivers them: a discontinuity
  // loses the rest of its buffer only.
  void ParseAll(std::vector<std::uint8_t> ts) {
    for (std::size_t at = 0; at < ts.size(); at += 188 * 7)
      Parse(ts.data() + at, std::min<std::size_t>(188 * 7, ts.size() - at));
    for (int n = 0; n < StreamCount(); ++n) {
      if (Stream(n).streamType != kVideoStream) continue;
      tsbuild::Bytes end =
          tsbuild::Packet(Stream(n).pid, Stream(n).expectedCounter, tsbuild::Pes(0xE0, {0, 0, 1, 0xB7}), 3);
      Parse(end.data(), end.size());
    }
  }

 protected:
  int OnVideoPacket(StreamEntry&, const PESPacket& p) override {
    es.insert(es.end(), p.payload, p.payload + p.payloadSize);
    return 0;
  }
  void OnResync() override { ++resyncs; }

 public:
  int resyncs = 0;
};

std::vector<Picture> Decode(const std::vector<std::uint8_t>& es, int lumaShift, int chromaShift) {
  std::vector<Picture> out;
  PictureDriver driver(lumaShift, chromaShift, [&](const VideoFrame& f) { out.push_back(Copy(f)); });
  driver.Feed(es.data(), es.size());
  driver.Flush();
  return out;
}

}  // namespace

TEST(VideoVlcTest, TablesArePrefixFree) {
  for (const VideoVlc* t :
       {&vlc::kMacroblockAddressIncrement, &vlc::kMacroblockTypeI, &vlc::kMacroblockTypeP,
        &vlc::kMacroblockTypeB, &vlc::kCodedBlockPattern, &vlc::kMotionCode, &vlc::kDualPrime,
        &vlc::kDcSizeLuma, &vlc::kDcSizeChroma, &vlc::kDctZeroFirst, &vlc::kDctZero, &vlc::kDctOne})
    EXPECT_TRUE(t->Valid());
  // Escape twice, then "1": 33 + 33 + 1.
  const VideoVlc::Entry escape = vlc::kMacroblockAddressIncrement.Lookup(0b0000000100000000);
  EXPECT_EQ(escape.value, 34);
  EXPECT_EQ(escape.length, 11);
}

struct StreamCase {
  const char* name;
  int lumaShift;
  int chromaShift;
  double worstPsnr;  // of any picture
};

class VideoDecoderStreamTest : public ::testing::TestWithParam<StreamCase> {};

// The HDV-sized stream through the demultiplexer and the decoder, judged
// against ffmpeg's own decode of the same file.
TEST_P(VideoDecoderStreamTest, MatchesFfmpeg) {
  const StreamCase c = GetParam();
  const std::string ts =
      std::string(c.name) == "progressive" ? fixtures::HdvStream() : fixtures::InterlacedStream();
  ASSERT_FALSE(ts.empty());
  VideoCollector demux;
  demux.ParseAll(fixtures::ReadBytes(ts));
  ASSERT_EQ(demux.resyncs, 0);
  const std::vector<Picture> ours = Decode(demux.es, c.lumaShift, c.chromaShift);
  const std::vector<Picture> reference = Reference(ts, 1440, 1080, c.lumaShift != 0, c.chromaShift != 0);
  ASSERT_EQ(ours.size(), reference.size());
  ASSERT_GT(ours.size(), 20u);
  double worst = 99;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i].width, reference[i].width);
    worst = std::min(worst, Psnr(ours[i], reference[i]));
  }
  RecordProperty("worst_psnr", std::to_string(worst));
  std::printf("%s shift %d: worst PSNR %.2f dB over %zu pictures\n", c.name, c.lumaShift, worst, ours.size());
  EXPECT_GT(worst, c.worstPsnr);
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoDecoderStreamTest,
                         ::testing::Values(StreamCase{"progressive", 0, 0, 60},
                                           StreamCase{"progressive", 1, 1, 40},
                                           StreamCase{"interlaced", 0, 0, 60},
                                           StreamCase{"interlaced", 1, 1, 40},
                                           // Half-size luma with full chroma: 4:4:4 output.
                                           StreamCase{"progressive", 1, 0, 40}),
                         [](const auto& info) {
                           return std::string(info.param.name) + (info.param.lumaShift ? "Half" : "Full") +
                                  (info.param.lumaShift && !info.param.chromaShift ? "FullChroma" : "");
                         });

// Intra pictures at half size are our own full-size pictures averaged 2x2
// (halves up) but for rounding, with frame- and field-coded blocks: every
// predicted picture starts from them. The reduced transform rounds once,
// after the average, where the full-size samples were rounded and clipped
// before it: a few samples in a hundred are one off, two where clipping
// took part.
TEST(VideoDecoderTest, HalfSizeIntraPicturesAreTheFullSizeOnesAveragedWithinRounding) {
  for (const std::string& ts : {fixtures::HdvStream(), fixtures::InterlacedStream()}) {
    SCOPED_TRACE(ts);
    ASSERT_FALSE(ts.empty());
    VideoCollector demux;
    demux.ParseAll(fixtures::ReadBytes(ts));
    const std::vector<Picture> full = Decode(demux.es, 0, 0);
    const std::vector<Picture> half = Decode(demux.es, 1, 1);
    ASSERT_EQ(full.size(), half.size());
    ASSERT_GT(full.size(), 12u);
    // Pictures 0 and 12 are the I pictures (groups of 12, closed).
    for (const std::size_t i : {std::size_t{0}, std::size_t{12}}) {
      const Picture& f = full[i];
      const Picture& h = half[i];
      ASSERT_EQ(h.width * 2, f.width);
      for (int c = 0; c < 3; ++c) {
        const int fw = c ? f.width / 2 : f.width, hw = c ? h.width / 2 : h.width;
        const int hh = c ? h.height / 2 : h.height;
        ASSERT_EQ(h.planes[c].size(), static_cast<std::size_t>(hw * hh));
        int wrong = 0, worst = 0;
        for (int y = 0; y < hh; ++y)
          for (int x = 0; x < hw; ++x) {
            const std::uint8_t* s = f.planes[c].data() + 2 * y * fw + 2 * x;
            const int d = std::abs(h.planes[c][y * hw + x] - ((s[0] + s[1] + s[fw] + s[fw + 1] + 2) >> 2));
            wrong += d != 0;
            worst = std::max(worst, d);
          }
        EXPECT_LE(worst, 2) << "picture " << i << " plane " << c;
        EXPECT_LT(wrong, hw * hh / 32) << "picture " << i << " plane " << c;
      }
    }
  }
}

TEST(VideoDecoderTest, ContinuityBreakResumesAtTheNextGop) {
  const std::string ts = fixtures::HdvStream();
  std::vector<std::uint8_t> data = fixtures::ReadBytes(ts);
  ASSERT_FALSE(data.empty());
  const std::vector<Picture> reference = Reference(ts, 1440, 1080, false, false);
  // Drop one video packet a third of the way in.
  std::size_t dropAt = 0;
  int videoPackets = 0;
  for (std::size_t at = 0; at + 188 <= data.size(); at += 188) {
    const int pid = ((data[at + 1] & 0x1F) << 8) | data[at + 2];
    if (pid == 0x100 && ++videoPackets == 900) {
      dropAt = at;
      break;
    }
  }
  ASSERT_NE(dropAt, 0u);
  data.erase(data.begin() + dropAt, data.begin() + dropAt + 188);

  VideoCollector demux;
  demux.ParseAll(data);
  EXPECT_EQ(demux.resyncs, 1);
  const std::vector<Picture> ours = Decode(demux.es, 0, 0);
  // Pictures before the break and from the next GOP on come through; those
  // in between are lost. Everything that is shown matches, aligned at the end.
  ASSERT_GT(ours.size(), 10u);
  ASSERT_LT(ours.size(), reference.size());
  const std::size_t tail = 12;
  for (std::size_t i = 1; i <= tail; ++i)
    EXPECT_GT(Psnr(ours[ours.size() - i], reference[reference.size() - i]), 40.0) << i;
}

TEST(VideoDecoderTest, CorruptedStreamsDecodeWithoutCrashing) {
  const std::vector<std::uint8_t> clean = fixtures::ReadBytes(fixtures::SmallStream());
  ASSERT_FALSE(clean.empty());
  std::mt19937 rng(99);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::uint8_t> data = clean;
    // Damage only payload bytes of some rounds, so that damaged pictures
    // (not just lost packets) reach the decoder.
    const int hits = 5 + round * 40;
    for (int i = 0; i < hits; ++i) {
      const std::size_t at = rng() % data.size();
      if (round % 2 == 0 && at % 188 < 4) continue;
      data[at] = static_cast<std::uint8_t>(rng());
    }
    VideoCollector demux;
    demux.ParseAll(data);
    for (int shift = 0; shift < 2; ++shift) {
      int pictures = 0;
      PictureDriver driver(shift, shift, [&](const VideoFrame&) { ++pictures; });
      driver.Feed(demux.es.data(), demux.es.size());
      driver.Flush();
    }
  }
  // Raw garbage straight into the decoder's operations.
  VideoDecoder decoder;
  decoder.lumaShift = decoder.cbShift = decoder.crShift = 0;
  const std::uint8_t header[] = {0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF, 0xE0, 0x18};
  ASSERT_EQ(decoder.ParseSequenceHeader(header, sizeof header), 0);
  VideoFrame* frame = new VideoFrame;
  frame->Allocate(352, 240, 1, 1);
  frame->notValid = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> junk(1 + rng() % 400);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    const std::uint8_t picture[] = {0, static_cast<std::uint8_t>(0x08 + (round % 3) * 0x08), 0xFF, 0xF8,
                                    0x7F};
    decoder.ReadPictureHeader(picture, sizeof picture);
    std::uint8_t coding[] = {0x8F, 0xFF, 0xF3, static_cast<std::uint8_t>(rng()), 0x80};
    coding[1] = static_cast<std::uint8_t>(0x11 + (rng() % 3) * 0x11);
    coding[0] = static_cast<std::uint8_t>(0x81 + rng() % 3);
    decoder.ParseExtension(coding, sizeof coding);
    int row = 0;
    const int slice = 1 + static_cast<int>(rng() % 0xB0);
    if (round % 3 == 0)
      decoder.DecodeIntraSlice(slice, junk.data(), junk.size(), frame, &row);
    else
      decoder.DecodePredictedSlice(slice, junk.data(), junk.size(), frame, frame, frame, &row);
  }
  frame->Release();
}

namespace {

struct FieldCase {
  const char* name;
  int width, height;   // of the frames
  const char* coding;  // ffmpeg's options for the half-height source
  fieldstreams::Options options;
  // Least PSNR at half size, and at half size with full chroma.
  double half = 38, halfFullChroma = 38;
  // ffmpeg's options for a stream of frame pictures of the full size (field
  // and frame prediction and DCT), whose groups of pictures alternate with
  // those of the field pictures; none where the stream is field pictures
  // alone.
  const char* frameCoding = nullptr;
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// The groups of pictures of `a` and `b` in turn (a's first, b's second, a's
// third ...), each with the sequence header before it; the end code only at
// the end. ffmpeg's groups after the first are open: their first B pictures
// are predicted from the last picture of the group before, which is then the
// other stream's.
std::vector<std::uint8_t> AlternateGroups(const std::vector<std::uint8_t>& a,
                                          const std::vector<std::uint8_t>& b) {
  const auto groups = [](const std::vector<std::uint8_t>& es) {
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t at = qd::mpeg::FindStartCode(es.data(), es.size(), 0);
    while (at < es.size()) {
      const std::size_t end = qd::mpeg::FindStartCode(es.data(), es.size(), at + 4);
      const std::uint8_t code = es[at + 3];
      if (code == 0xB3 || out.empty()) out.emplace_back();
      if (code != 0xB7)
        out.back().insert(out.back().end(), es.begin() + static_cast<long>(at),
                          es.begin() + static_cast<long>(end));
      at = end;
    }
    return out;
  };
  const auto ga = groups(a), gb = groups(b);
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < std::min(ga.size(), gb.size()); ++i) {
    const auto& g = i % 2 ? gb[i] : ga[i];
    out.insert(out.end(), g.begin(), g.end());
  }
  out.insert(out.end(), {0, 0, 1, 0xB7});
  return out;
}

// The field-picture stream of a case, kept in the shared folder.
std::string FieldStream(const FieldCase& c) {
  const std::string source = fixtures::Ffmpeg(std::string("field-source-") + c.name + ".m2v",
                                              "-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
                                                  std::to_string(c.height / 2) + ":rate=25 " + c.coding +
                                                  " -c:v mpeg2video -f mpeg2video");
  if (source.empty()) return "";
  std::vector<std::uint8_t> fields = fieldstreams::Rewrite(fixtures::ReadBytes(source), c.options);
  if (c.frameCoding != nullptr && !fields.empty()) {
    const std::string frames = fixtures::Ffmpeg(std::string("field-frames-") + c.name + ".m2v",
                                                "-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
                                                    std::to_string(c.height) + ":rate=25 " + c.frameCoding +
                                                    " -c:v mpeg2video -f mpeg2video");
    if (frames.empty()) return "";
    fields = AlternateGroups(fields, fixtures::ReadBytes(frames));
  }
  return fieldstreams::SharedStream(std::string("field-") + c.name, fields);
}

class FieldPictureTest : public ::testing::TestWithParam<FieldCase> {};

// Streams of field pictures (I, P and B; field, 16x8 and dual-prime
// prediction; the second field predicted from the first; frame pictures in
// dual prime between them, or groups of ffmpeg's interlaced frame pictures),
// against ffmpeg's decode of the same stream: at full size frame by frame, at
// half size against ffmpeg's frames averaged 2x2, and at half size with full
// chroma. At half size each field is predicted from the reference's own lines
// of the field it selects; frame pictures among field pictures keep their
// lines for that too (had they kept only the averages of their line pairs,
// the field pictures predicted from them would see both fields in each row
// and drift to 31-34 dB).
TEST_P(FieldPictureTest, MatchesFfmpeg) {
  const FieldCase& c = GetParam();
  const std::string stream = FieldStream(c);
  ASSERT_FALSE(stream.empty());
  const std::vector<std::uint8_t> es = fixtures::ReadBytes(stream);
  const struct {
    int lumaShift, chromaShift;
    double least;
  } sizes[] = {{0, 0, 50}, {1, 1, c.half}, {1, 0, c.halfFullChroma}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.lumaShift * 2 + size.chromaShift);
    const std::vector<Picture> ours = Decode(es, size.lumaShift, size.chromaShift);
    const std::vector<Picture> reference =
        Reference(stream, c.width, c.height, size.lumaShift != 0, size.chromaShift != 0);
    ASSERT_GT(reference.size(), 3u);
    ASSERT_EQ(ours.size(), reference.size());
    double worst = 99;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].width, reference[i].width);
      const double psnr = Psnr(ours[i], reference[i]);
      worst = std::min(worst, psnr);
      EXPECT_GE(psnr, size.least) << "frame " << i;
    }
    std::printf("%s shift %d/%d: worst PSNR %.2f dB over %zu frames\n", c.name, size.lumaShift,
                size.chromaShift, worst, ours.size());
  }
}

fieldstreams::Options FieldOptions(bool topFirst, bool halves, bool dualPrime, bool predictedSecond,
                                   int framePictureEvery) {
  fieldstreams::Options o;
  o.topFirst = topFirst;
  o.halves = halves;
  o.dualPrime = dualPrime;
  o.predictedSecondField = predictedSecond;
  o.framePictureEvery = framePictureEvery;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FieldPictureTest,
    ::testing::Values(FieldCase{"TopFirst576", 720, 576, "-frames:v 10 -q:v 3 -g 9 -bf 2",
                                FieldOptions(true, true, false, true, 0)},
                      FieldCase{"BottomFirst576", 720, 576, "-frames:v 10 -q:v 3 -g 9 -bf 2",
                                FieldOptions(false, false, false, false, 0)},
                      FieldCase{"TopFirst1080", 1920, 1080, "-frames:v 5 -q:v 3 -g 6 -bf 2",
                                FieldOptions(true, true, false, true, 0)},
                      // Dual prime in field pictures alone, without B pictures.
                      FieldCase{"DualPrimeFields", 720, 576, "-frames:v 8 -q:v 3 -g 8 -bf 0",
                                FieldOptions(true, false, true, true, 0)},
                      // Field and frame pictures in turn, in dual prime, without B pictures.
                      FieldCase{"DualPrimeTopFirst", 720, 576, "-frames:v 8 -q:v 3 -g 8 -bf 0",
                                FieldOptions(true, false, true, true, 2)},
                      FieldCase{"DualPrimeBottomFirst", 720, 576, "-frames:v 8 -q:v 3 -g 8 -bf 0",
                                FieldOptions(false, true, true, true, 2)},
                      // Groups of field and of frame pictures in turn, each
                      // group's first B pictures predicted from the other kind.
                      // Their bounds are above the others': frame pictures
                      // that kept only their line pairs' averages reach 41-42
                      // dB (47-48 with full chroma) here.
                      FieldCase{"GroupsInTurnTopFirst", 720, 576, "-frames:v 18 -q:v 4 -g 6 -bf 2",
                                FieldOptions(true, true, true, true, 0), 44, 49,
                                "-frames:v 18 -q:v 4 -g 6 -bf 2 -flags +ildct+ilme -top 1"},
                      FieldCase{"GroupsInTurnBottomFirst", 720, 576, "-frames:v 18 -q:v 4 -g 6 -bf 2",
                                FieldOptions(false, false, false, false, 0), 44, 49,
                                "-frames:v 18 -q:v 4 -g 6 -bf 2 -flags +ildct+ilme -top 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
