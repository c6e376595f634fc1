/*
 * Checks the chained hashing of HashValue and MixHash in two ways: against a Python script that
 * recomputes each step with xxhash, and against fixed GUIDs. The state is four words: a mix hashes
 * the first three together with the new piece and replaces them, while the fourth carries the
 * running byte count. Recipes supplies the pieces and Hex passes them to the script as text. Words
 * and GUID are compared after every piece, so the first piece that diverges is the one reported.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using KWB::HashValue;
using KWB::MixHash;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Gives the n low bytes of v, least significant first, whatever the machine's own byte order:
// Le(720, 4) is D0 02 00 00.
std::vector<std::uint8_t> Le(std::uint64_t v, int n) {
  std::vector<std::uint8_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

// A run of mixes the way callers make them: the piece's byte count added to
// word 3, then the piece mixed in.
struct Recipe {
  const char* name;
  std::vector<std::vector<std::uint8_t>> pieces;
};

std::vector<Recipe> Recipes() {
  std::vector<std::uint8_t> big(1 << 20);
  // The fill is computed, not random, so each run hashes the same bytes and the slices below are
  // prefixes of one buffer.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  std::vector<std::uint8_t> keyText = Bytes("QV::StaticImageFactory::MakeImageCacheKey");
  // A mix puts 12 bytes of state before the piece, so the hashed input is 12 longer than the
  // lengths in the last recipe: 4 gives 16, 116 and 117 give 128 and 129, 228 and 229 give 240 and
  // 241. XXH3 changes its method just past 16, 128 and 240 bytes, so both sides of the two larger
  // limits are covered.
  return {
      {"media state", {Bytes("This is a hash for Media State."), Le(0x0123456789ABCDEFull, 8)}},
      {"image cache key",
       {keyText, Le(7, 4), Le(720, 4), Le(480, 4), Le(0x4152474200000040ull, 8), Le(0x0000000B0000000Aull, 8),
        Le(4, 4)}},
      {"empty pieces still mix", {{}, {}, Bytes("x")}},
      {"a megabyte", {big, Le(1, 1)}},
      {"lengths around XXH3's internal blocks",
       {std::vector<std::uint8_t>(big.begin(), big.begin() + 3),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 4),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 116),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 117),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 228),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 229),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 240),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 241),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 244),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 245),
        std::vector<std::uint8_t>(big.begin(), big.begin() + 1024)}},
  };
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  // The script splits its input on white space, where an empty line would vanish and shift all
  // later results by one piece; "-" keeps the place of an empty piece.
  return s.empty() ? "-" : s;
}

// python3-xxhash repeats the mixing from its own reading of the rule and
// prints the four words and the GUID after every piece.
const char* const kJudge = R"(import sys, struct, xxhash
pieces = open(sys.argv[1]).read().split()
w = [0, 0, 0, 0]
for p in pieces:
    data = b'' if p == '-' else bytes.fromhex(p)
    w[3] = (w[3] + len(data)) & 0xFFFFFFFF
    h = xxhash.xxh3_128_intdigest(struct.pack('<3I', w[0], w[1], w[2]) + data)
    w[0], w[1], w[2] = h & 0xFFFFFFFF, (h >> 32) & 0xFFFFFFFF, (h >> 64) & 0xFFFFFFFF
    d4 = w[2].to_bytes(4, 'big') + w[3].to_bytes(4, 'big')
    print(*w, '{%08X-%04X-%04X-%s-%s}' % (w[0], w[1] >> 16, w[1] & 0xFFFF, d4[:2].hex().upper(), d4[2:].hex().upper()))
)";

TEST(HashValue, MixInDataAndAsGuidMatchPythonXxhash) {
  // Without python3 the test is skipped, but python3 without the xxhash module is a failure, so a
  // half-installed machine does not pass unnoticed.
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  int status = 0;
  kelvra::testkit::RunTool("/usr/bin/python3 -c 'import xxhash'", &status);
  ASSERT_EQ(status, 0) << "python3-xxhash is missing (scripts/install-deps installs it)";
  const std::string script = kelvra::testkit::TempPath("mix.py");
  kelvra::testkit::WriteFile(script, kJudge);
  for (const Recipe& r : Recipes()) {
    SCOPED_TRACE(r.name);
    std::string hexes;
    for (const auto& p : r.pieces) hexes += Hex(p) + "\n";
    const std::string input = kelvra::testkit::TempPath("pieces.txt");
    kelvra::testkit::WriteFile(input, hexes);
    std::istringstream out(kelvra::testkit::RunTool(
        "/usr/bin/python3 " + kelvra::testkit::Quote(script) + " " + kelvra::testkit::Quote(input), &status));
    ASSERT_EQ(status, 0);
    // Starts at zero and lives across the pieces, as w does in the script, so each comparison also
    // depends on the pieces mixed before.
    HashValue v;
    for (const auto& p : r.pieces) {
      // The mix leaves word 3 alone, so the caller has to add the length; without this line word 3
      // would differ after the first piece that is not empty.
      v.AddByteCount(static_cast<std::uint32_t>(p.size()));
      MixHash::MixInData(v, p.data(), p.size());
      std::uint32_t w[4] = {};
      std::string guid;
      // The script prints the words in decimal and the GUID without spaces, so one >> reads each
      // of the five values.
      ASSERT_TRUE(out >> w[0] >> w[1] >> w[2] >> w[3] >> guid) << "python3 printed too little";
      EXPECT_EQ(v.words[0], w[0]);
      EXPECT_EQ(v.words[1], w[1]);
      EXPECT_EQ(v.words[2], w[2]);
      EXPECT_EQ(v.words[3], w[3]);
      EXPECT_EQ(v.AsGuid().ToString(), guid);
    }
  }
}

// Stored identities depend on these values: they must never change.
TEST(HashValue, FrozenValues) {
  struct Case {
    const char* text;
    const char* guid;
  };
  const Case cases[] = {
      {"", "{D20A2DA8-FACA-856A-2627-12B200000000}"},
      {"This is a hash for Media State.", "{CCF531AF-81C4-FBA1-41DC-E1260000001F}"},
  };
  for (const Case& c : cases) EXPECT_EQ(HashValue(c.text).AsGuid().ToString(), c.guid) << c.text;
  // A second mix, which reads the first one's words: a media state id.
  HashValue state("This is a hash for Media State.");
  const std::uint64_t modified = 0x0123456789ABCDEFull;
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(modified >> (8 * i));
  state.AddByteCount(8);
  MixHash::MixInData(state, bytes, 8);
  // Word 3 forms the last eight digits: the 31 text bytes (0x1F above) plus these 8 make 39, which
  // is 0x27.
  EXPECT_EQ(state.AsGuid().ToString(), "{EADFD0B8-02D2-0DD8-0993-8F5600000027}");
  // A null text is the zero value; mixing nothing into it still mixes.
  HashValue zero(nullptr);
  EXPECT_EQ(zero, HashValue());
  EXPECT_EQ(zero.AsGuid(), com::GUID());
  // No byte count is added here, so the change comes from hashing the 12 zero state bytes alone.
  MixHash::MixInData(zero, nullptr, 0);
  EXPECT_NE(zero, HashValue());
  // The conversion reads word 1 as data2 then data3, and words 2 and 3 most
  // significant byte first.
  HashValue v;
  v.words[0] = 0x01020304;
  v.words[1] = 0x05060708;
  v.words[2] = 0x090A0B0C;
  v.words[3] = 0x0D0E0F10;
  EXPECT_EQ(v.AsGuid().ToString(), "{01020304-0506-0708-090A-0B0C0D0E0F10}");
}

}  // namespace
