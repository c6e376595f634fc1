/*
 * Checks the frame cache's keys and the importer streams' identities against values worked out
 * separately by a small Python script. The test writes one text line per case, runs the script
 * over them, then asks the library for the same cases in the same order and compares each GUID
 * with the next one the script printed. Frame keys are also collected in a set, so that an input
 * the library ignored would show up as a repeated key.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "Importer/VideoImporterStream.h"
#include "Importer/VideoSourceFrameCache.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using QV::VideoSourceFrameCache;

// Settings {1, 2, 3} become 010203. Empty data becomes a dash because the script splits the line
// on blanks and needs a third word; on a dash it skips the settings step, which differs from
// mixing in zero bytes, since that would still rehash the first three words.
std::string Hex(const void* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<const std::uint8_t*>(data)[i];
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text.empty() ? "-" : text;
}

// The key from its own reading of the rule: each piece's length added to the
// fourth word, then XXH3-128 over the first three words and the piece. The
// format is packed field by field; the GUID goes in its little-endian layout.
const char* const kJudge = R"(import sys, struct, uuid, xxhash
def mix(w, data):
    w[3] = (w[3] + len(data)) & 0xFFFFFFFF
    h = xxhash.xxh3_128_intdigest(struct.pack('<3I', w[0], w[1], w[2]) + data)
    w[0], w[1], w[2] = h & 0xFFFFFFFF, (h >> 32) & 0xFFFFFFFF, (h >> 64) & 0xFFFFFFFF
def guid(w):
    d4 = w[2].to_bytes(4, 'big') + w[3].to_bytes(4, 'big')
    return '{%08X-%04X-%04X-%s-%s}' % (w[0], w[1] >> 16, w[1] & 0xFFFF, d4[:2].hex().upper(), d4[2:].hex().upper())
for line in open(sys.argv[1]):
    kind, source, rest = line.split(None, 2)
    source = uuid.UUID(source).bytes_le
    w = [0, 0, 0, 0]
    if kind == 'stream':
        mix(w, b'StreamIndex plus ContentState')
        mix(w, source)
        mix(w, struct.pack('<i', int(rest)))
    else:
        fmt, frame, settings = rest.split()
        f = [int(x) for x in fmt.split(',')]
        mix(w, b'VideoSourceFrameCache')
        mix(w, source)
        mix(w, struct.pack('<2I4i2i2I', *f))
        mix(w, struct.pack('<I', int(frame)))
        if settings != '-':
            mix(w, bytes.fromhex(settings))
    print(guid(w))
)";

struct KeyCase {
  const char* name;
  com::GUID source;
  JQ::FrameFormat format;
  std::uint32_t frame;
  std::vector<std::uint8_t> settings;
};

// Ten numbers in the order the script packs them: two unsigned, four signed, two signed and two
// unsigned 32-bit values. A field added or moved here needs the same change in the script's pack
// format.
std::string FormatText(const JQ::FrameFormat& f) {
  std::ostringstream text;
  text << f.pixelFormat.fourCC << ',' << f.pixelFormat.properties << ',' << f.rect.left << ',' << f.rect.top
       << ',' << f.rect.right << ',' << f.rect.bottom << ',' << f.pixelAspectRatio.numerator << ','
       << f.pixelAspectRatio.denominator << ',' << f.fieldType << ',' << f.renderQuality;
  return text.str();
}

std::string GuidText(const com::GUID& guid) {
  const std::string text = guid.ToString();
  return text.substr(1, text.size() - 2);
}

TEST(VideoSourceFrameCache, KeysAndStreamIdentitiesEqualAnIndependentComputation) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  int status = 0;
  // Only a missing interpreter skips the test; one without the xxhash module fails it.
  kelvra::testkit::RunTool("/usr/bin/python3 -c 'import xxhash'", &status);
  ASSERT_EQ(status, 0) << "python3-xxhash is missing (scripts/install-deps installs it)";

  const com::GUID source{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
  // Differs from source in the last byte alone, so the key has to depend on the GUID right to its
  // end.
  const com::GUID other{0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFF}};
  JQ::FrameFormat base;
  base.pixelFormat = YW::kPixelFormat_YUY2_422_8u_601;
  base.rect = {0, 0, 1920, 1080};
  base.pixelAspectRatio = {1, 1};
  base.fieldType = yulmediatypes::kFieldType_UpperFirst;
  base.renderQuality = yulmediatypes::kRenderQuality_Full;
  // Changes a copy of the base format, so that no case inherits another's change.
  const auto with = [&](auto change) {
    JQ::FrameFormat format = base;
    change(format);
    return format;
  };
  // Each case after the first differs from it in one input. Frame 0x80000001 lies above the signed
  // 32-bit range; it is written as 2147483649 and packed by the script as unsigned.
  const std::vector<KeyCase> cases = {
      {"base", source, base, 7, {1, 2, 3}},
      {"source", other, base, 7, {1, 2, 3}},
      {"pixel format",
       source,
       with([](auto& f) { f.pixelFormat = YW::kPixelFormat_BGRA_4444_8u; }),
       7,
       {1, 2, 3}},
      {"rectangle", source, with([](auto& f) { f.rect.right = 960; }), 7, {1, 2, 3}},
      {"aspect",
       source,
       with([](auto& f) {
         f.pixelAspectRatio = {4, 3};
       }),
       7,
       {1, 2, 3}},
      {"field",
       source,
       with([](auto& f) { f.fieldType = yulmediatypes::kFieldType_Progressive; }),
       7,
       {1, 2, 3}},
      {"quality",
       source,
       with([](auto& f) { f.renderQuality = yulmediatypes::kRenderQuality_Reduced; }),
       7,
       {1, 2, 3}},
      {"frame", source, base, 8, {1, 2, 3}},
      {"large frame", source, base, 0x80000001u, {1, 2, 3}},
      {"one settings byte", source, base, 7, {1, 2, 4}},
      {"no settings", source, base, 7, {}},
  };
  std::string input;
  for (const KeyCase& c : cases)
    input += "frame " + GuidText(c.source) + " " + FormatText(c.format) + " " + std::to_string(c.frame) +
             " " + Hex(c.settings.data(), c.settings.size()) + "\n";
  // The script packs the index as signed, so -1 contributes four 0xFF bytes.
  for (int index : {1, 2, -1}) input += "stream " + GuidText(source) + " " + std::to_string(index) + "\n";
  const std::string script = kelvra::testkit::TempPath("frame-key.py");
  const std::string inputPath = kelvra::testkit::TempPath("frame-key.txt");
  kelvra::testkit::WriteFile(script, kJudge);
  kelvra::testkit::WriteFile(inputPath, input);
  std::istringstream out(kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(script) + " " + kelvra::testkit::Quote(inputPath),
      &status));
  ASSERT_EQ(status, 0);

  std::set<std::string> seen;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const YW::BinaryData settings =
        c.settings.empty() ? YW::BinaryData()
                           : YW::BinaryData(c.settings.data(), static_cast<std::int32_t>(c.settings.size()));
    const std::string key = VideoSourceFrameCache::GetIdentifierForFrame(c.frame, c.format, settings,
                                                                         yulcore::utility::Guid(c.source))
                                .Value()
                                .ToString();
    std::string judged;
    // GUID text holds no blanks, so one read takes one line of output. If the output ran short,
    // the test would stop here rather than compare with an empty string.
    ASSERT_TRUE(out >> judged);
    EXPECT_EQ(key, judged);
    EXPECT_TRUE(seen.insert(key).second) << "two inputs gave one key";
  }
  // These have to be the indices written to the input, in that order, as their results follow the
  // frame keys in the output.
  for (int index : {1, 2, -1}) {
    std::string judged;
    ASSERT_TRUE(out >> judged);
    EXPECT_EQ(
        QV::VideoImporterStream::StreamIdentity(yulcore::utility::Guid(source), index).Value().ToString(),
        judged)
        << index;
  }
}

}  // namespace
