// The chunk catalogue over files built in memory: RIFF pieces walked piece
// by piece, truncated and damaged files, nesting a hostile file carries, and
// the private time, aspect and pull-up chunks read into the host's records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ChunkCatalogue.h"
#include "RiffBuilder.h"
#include "VfWFileReader.h"
#include "testing/TempFiles.h"

namespace {

using namespace avitest;
using avireader::CatalogueEntry;
using avireader::ChunkCatalogue;
using avireader::Code;

// The catalogue of `bytes` as a file; the descriptor stays open while the
// object lives, as the media file keeps it.
class Catalogued {
 public:
  // The bytes go to a real file because the catalogue scans a descriptor. The scan finishes here,
  // so a test can query the catalogue as soon as the object exists.
  Catalogued(const std::string& name, const Bytes& bytes) {
    const std::string path = kelvra::testkit::TempPath(name);
    EXPECT_TRUE(kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    catalogue.Scan(fd_);
  }
  ~Catalogued() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor number, and both destructors would close it.
  Catalogued(const Catalogued&) = delete;
  Catalogued& operator=(const Catalogued&) = delete;

  ChunkCatalogue catalogue;

 private:
  // Minus one means no file was opened, and the destructor then closes nothing.
  int fd_ = -1;
};

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Word(std::uint32_t value) {
  Bytes b;
  Put32(b, value);
  return b;
}
// Builds a 20-byte record: the tag, then four 32-bit words. The first word, 20, equals the
// record's whole length. The version sits in the upper half of the second, so version 1 is stored
// as 00 01 00 00.
Bytes AspectRecord(std::uint16_t version, std::uint32_t numerator, std::uint32_t denominator) {
  Bytes b;
  PutTag(b, "PARf");
  // These words go out most significant byte first, unlike the little-endian sizes of RIFF chunks:
  // 40 becomes 00 00 00 28.
  for (std::uint32_t v : {20u, static_cast<std::uint32_t>(version) << 16, numerator, denominator})
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes Header() { return List("LIST", "hdrl", {MainHeader(1)}); }
// Six bytes of data are an even length, so no padding enters the sums: a chunk takes 8 + 6 = 14
// bytes and Movi(3) takes 12 + 3 * 14 = 54.
Bytes Movi(std::size_t frames) {
  std::vector<Bytes> chunks;
  for (std::size_t i = 0; i < frames; ++i) chunks.push_back(Chunk("00dc", Bytes(6, 1)));
  return List("LIST", "movi", chunks);
}
// The search for the terminator stops at the field's size, so a field that lacks one yields its
// full width instead of running into the next field.
std::string Field(const ImporterTimeInfoRecord& r, int offset, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(r.bytes + offset);
  return std::string(text, strnlen(text, size));
}

TEST(ChunkCatalogueTest, EveryPieceIsWalkedAndMoviIsOneEntryAtItsEnd) {
  const Bytes first = Riff({Header(), Movi(3), Chunk("idx1", Bytes(16, 0))});
  const Bytes second = List("RIFF", "AVIX", {Movi(2)});
  Bytes file = first;
  Append(file, second);
  Catalogued c("catalogue-pieces.avi", file);
  std::vector<std::uint32_t> ids;
  for (const CatalogueEntry& e : c.catalogue.Entries()) ids.push_back(e.id);
  // A movi list is entered under its form type, while hdrl appears as LIST followed by its member
  // avih. The second RIFF piece adds its own two entries after idx1.
  const std::vector<std::uint32_t> expected = {Code("RIFF"), Code("LIST"), Code("avih"), Code("movi"),
                                               Code("idx1"), Code("RIFF"), Code("movi")};
  EXPECT_EQ(ids, expected);
  // The position is that of the last piece's "RIFF" tag, and the size is the value of its size
  // field. Here that is 44: the AVIX piece takes 12 + 40 bytes, less the 8 of tag and size.
  EXPECT_EQ(c.catalogue.LastRiffPosition(), first.size());
  EXPECT_EQ(c.catalogue.LastRiffSize(), second.size() - 8);
  CatalogueEntry movi;
  ASSERT_TRUE(c.catalogue.Find(Code("movi"), Code("AVI "), &movi));
  const std::size_t moviAt = 12 + Header().size();
  EXPECT_EQ(movi.size, Movi(3).size() - 8);
  // For movi the position is the first byte after the list, whereas for avih below it is the start
  // of the chunk's data: 12 bytes of RIFF header, 12 of list header and 8 of chunk header make 32.
  EXPECT_EQ(movi.position, moviAt + Movi(3).size());
  CatalogueEntry avih;
  ASSERT_TRUE(c.catalogue.Find(Code("avih"), Code("hdrl"), &avih));
  EXPECT_EQ(avih.position, 12u + 12u + 8u);
  EXPECT_FALSE(c.catalogue.Find(Code("00dc"), 0, nullptr)) << "movi's members are not catalogued";
}

TEST(ChunkCatalogueTest, ATruncatedOrDamagedFileIsWalkedUpToWhatReads) {
  // The first piece claims a kilobyte more than the file holds.
  Bytes cut = Riff({Header(), List("LIST", "Tdat", {Chunk("rn_O", Text("Reel 7"))})});
  {
    std::uint32_t size = 0;
    std::memcpy(&size, cut.data() + 4, 4);
    size += 1024;
    std::memcpy(cut.data() + 4, &size, 4);
  }
  // Only the outer size is wrong here. The members are intact, so the walk must still reach rn_O
  // and then end without adding a zero entry.
  Catalogued truncated("catalogue-truncated.avi", cut);
  EXPECT_TRUE(truncated.catalogue.Find(Code("rn_O"), Code("Tdat"), nullptr));
  for (const CatalogueEntry& e : truncated.catalogue.Entries())
    EXPECT_NE(e.id, 0u) << "nothing read past the end";

  // A list inside the piece claiming more than the file: the header past
  // the end is a zero entry, and the scan stops.
  Bytes damaged = Riff({Header()});
  Bytes list;
  PutTag(list, "LIST");
  // The list claims 4000 bytes but holds just its form type and one short chunk, so the walk looks
  // for a further member beyond the end of the file.
  Put32(list, 4000);
  PutTag(list, "Tdat");
  Append(list, Chunk("tc_O", Text("01:00:00:00")));
  Append(damaged, list);
  {
    // The outer piece is enlarged as well, to end beyond the list's claimed end. Otherwise the
    // list would overrun its parent, which is a different kind of damage.
    const auto size = static_cast<std::uint32_t>(damaged.size() - 8 + 4000);
    std::memcpy(damaged.data() + 4, &size, 4);
  }
  Catalogued broken("catalogue-damaged.avi", damaged);
  ASSERT_FALSE(broken.catalogue.Entries().empty());
  EXPECT_EQ(broken.catalogue.Entries().back().id, 0u);
  EXPECT_TRUE(broken.catalogue.Find(Code("tc_O"), Code("Tdat"), nullptr)) << "what read stays";
  ImporterTimeInfoRecord record{};
  // The zero entry at the end does not spoil the earlier ones: the timecode catalogued before the
  // scan stopped can still be read.
  EXPECT_TRUE(broken.catalogue.GetTimeInfo(&record));
  EXPECT_EQ(Field(record, kCvTimeInfo_Timecode, 18), "01:00:00:00");
}

// A file of lists nested far deeper than any writer nests them: the walk
// stays within its depth and goes on after them.
TEST(ChunkCatalogueTest, ListsNestAtMostThirtyTwoDeep) {
  // At 12 bytes a list header, this makes about 2.4 MB of nesting. A walk that recursed once for
  // each list with no limit would need 200000 levels of stack.
  constexpr int kDepth = 200000;
  Bytes inner = Chunk("cmnt", Text("deep"));
  // Built from the inside out, each list's size naming its members.
  Bytes nested;
  nested.reserve(static_cast<std::size_t>(kDepth) * 12 + inner.size());
  std::vector<std::uint8_t> heads(static_cast<std::size_t>(kDepth) * 12);
  for (int i = 0; i < kDepth; ++i) {
    // Header i encloses all the headers after it and the inner chunk. The size counts 4 bytes of
    // form type plus those members: the last list gives 4 + 0 + 12 = 16, the first 4 + 199999 * 12
    // + 12 = 2400004.
    const auto members = static_cast<std::uint32_t>(4 + (kDepth - 1 - i) * 12 + inner.size());
    std::uint8_t* h = heads.data() + static_cast<std::size_t>(i) * 12;
    std::memcpy(h, "LIST", 4);
    for (int b = 0; b < 4; ++b) h[4 + b] = static_cast<std::uint8_t>(members >> (8 * b));
    std::memcpy(h + 8, "Cdat", 4);
  }
  Append(nested, heads);
  Append(nested, inner);
  Catalogued c("catalogue-deep.avi", Riff({Header(), nested, Chunk("ISMT", Text("02:00:00:00"))}));
  int lists = 0;
  for (const CatalogueEntry& e : c.catalogue.Entries()) lists += e.id == Code("LIST") ? 1 : 0;
  EXPECT_EQ(lists, 1 + ChunkCatalogue::kMostDepth) << "hdrl and the lists down to the limit";
  // The comment chunk lies in the innermost list, far below the limit, so it must be absent. ISMT
  // follows the outermost list and is reached by skipping that list's whole size.
  EXPECT_FALSE(c.catalogue.Find(Code("cmnt"), 0, nullptr));
  EXPECT_TRUE(c.catalogue.Find(Code("ISMT"), Code("AVI "), nullptr)) << "the walk goes on after them";
}

TEST(ChunkCatalogueTest, TimeChunksFillTheirFieldsCutAndTerminated) {
  const Bytes time = List("LIST", "Tdat",
                          {Chunk("tc_O", Text("00:00:01:00")), Chunk("tc_O", Text("10:20:30;00 and more")),
                           Chunk("tc_A", Text("11:00:00:00")), Chunk("rn_O", Text(std::string(50, 'R'))),
                           Chunk("rn_A", Text("Second")), Chunk("ts_O", Word(30000)),
                           Chunk("tz_O", Word(1001)), Chunk("ts_A", Word(25)), Chunk("tz_A", Bytes{1, 2})});
  const Bytes comment = List("LIST", "Cdat", {Chunk("cmnt", Text(std::string(300, 'c')))});
  const Bytes header = List("LIST", "hdrl", {MainHeader(1), Chunk("ISMT", Text("09:00:00:00"))});
  Catalogued c("catalogue-time.avi", Riff({header, time, comment}));
  ImporterTimeInfoRecord record{};
  // A nonzero fill shows which bytes the call writes. It also exposes a missing terminator, since
  // the unbounded string reads below would run on into the 0x55 bytes.
  std::memset(record.bytes, 0x55, sizeof record.bytes);
  ASSERT_TRUE(c.catalogue.GetTimeInfo(&record));
  // The later tc_O wins over the earlier one and over the header's ISMT; a
  // text as long as its field is cut to the field less one and terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes + kCvTimeInfo_Timecode)),
            "10:20:30;00 and m");
  EXPECT_EQ(Field(record, kCvTimeInfo_AltTimecode, 18), "11:00:00:00");
  // The reel name field has 40 bytes, so 50 letters are cut to 39 and a terminator. In the same
  // way the comment's 300 letters become 255 in a field of 256.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes + kCvTimeInfo_ReelName)),
            std::string(39, 'R'));
  EXPECT_EQ(Field(record, kCvTimeInfo_AltReelName, 40), "Second");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes + kCvTimeInfo_LogComment)),
            std::string(255, 'c'));
  const auto word = [&](int offset) {
    std::uint32_t v = 0;
    std::memcpy(&v, record.bytes + offset, 4);
    return v;
  };
  EXPECT_EQ(word(kCvTimeInfo_TimecodeScale), 30000u);
  EXPECT_EQ(word(kCvTimeInfo_TimecodeSampleSize), 1001u);
  EXPECT_EQ(word(kCvTimeInfo_AltTimecodeScale), 25u);
  EXPECT_EQ(word(kCvTimeInfo_AltTimecodeSampleSize), 0x55555555u) << "a short word chunk is left out";
  EXPECT_EQ(record.bytes[0], 0x55) << "the fields ahead of the timecode are the host's";

  // A comment alone does not make the call succeed, yet its field is filled. A caller must
  // therefore not take false to mean that the record was left untouched.
  Catalogued none("catalogue-notime.avi", Riff({Header(), comment}));
  ImporterTimeInfoRecord empty{};
  EXPECT_FALSE(none.catalogue.GetTimeInfo(&empty));
  EXPECT_EQ(Field(empty, kCvTimeInfo_LogComment, 256), std::string(255, 'c')) << "the comment still comes";
}

TEST(ChunkCatalogueTest, AspectAndPullUpRecords) {
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    bool found;
    std::int32_t numerator, denominator;
  };
  // The reversed id is consulted only when CvmA is absent. In the third case a CvmA of version 2
  // is present, so the call fails although the AmvC beside it is valid. The short record has 12
  // bytes where a full one has 20.
  const std::vector<Case> cases = {
      {"valid", {Chunk("CvmA", AspectRecord(1, 40, 33))}, true, 40, 33},
      {"only the reversed id", {Chunk("AmvC", AspectRecord(1, 10, 11))}, true, 10, 11},
      {"version 2 decides alone",
       {Chunk("CvmA", AspectRecord(2, 40, 33)), Chunk("AmvC", AspectRecord(1, 10, 11))},
       false,
       0,
       0},
      {"short record", {Chunk("CvmA", Bytes(12, 0))}, false, 0, 0},
      {"none", {}, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<Bytes> children = {Header()};
    children.insert(children.end(), k.chunks.begin(), k.chunks.end());
    Catalogued c("catalogue-aspect.avi", Riff(children));
    // Starting from zero lets the failing cases, which expect 0 and 0, show that no part of a
    // rejected record reaches the outputs.
    std::int32_t n = 0, d = 0;
    EXPECT_EQ(c.catalogue.GetAspect(&n, &d), k.found);
    EXPECT_EQ(n, k.numerator);
    EXPECT_EQ(d, k.denominator);
  }

  Catalogued half("catalogue-tlup.avi", Riff({Header(), List("LIST", "Pdat", {Chunk("Tlup", Word(3))})}));
  // Starting from -1 separates a value that was written from one left alone: the missing Slup is
  // reported as 0, not skipped. The result is true only when both chunks are there.
  std::int32_t first = -1, second = -1;
  EXPECT_FALSE(half.catalogue.GetPullUp(&first, &second));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 0);
  Catalogued both("catalogue-pullup.avi",
                  Riff({Header(), List("LIST", "Pdat", {Chunk("Tlup", Word(2)), Chunk("Slup", Word(4))})}));
  EXPECT_TRUE(both.catalogue.GetPullUp(&first, &second));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 4);
}

TEST(ChunkCatalogueTest, ReadChunkAsksTheSizeAndNeverWritesPastTheBuffer) {
  Catalogued c("catalogue-read.avi", Riff({Header(), Chunk("ADsc", Text("ranges!"))}));
  // The size works both ways: it carries the buffer's capacity in and the chunk's length out. With
  // a null buffer the call only reports the length and succeeds.
  std::uint32_t size = 0;
  ASSERT_TRUE(c.catalogue.ReadChunk(Code("ADsc"), nullptr, &size));
  EXPECT_EQ(size, 7u);
  std::vector<std::uint8_t> small(4, 0xEE);
  // The capacity has to be set again before each copying call, because the previous call left the
  // chunk's length, 7, in the same variable.
  size = 4;
  EXPECT_FALSE(c.catalogue.ReadChunk(Code("ADsc"), small.data(), &size));
  EXPECT_EQ(size, 7u) << "the size is told";
  EXPECT_EQ(small, std::vector<std::uint8_t>(4, 0xEE)) << "nothing copied";
  std::vector<std::uint8_t> whole(7);
  // A capacity exactly equal to the chunk's length is enough; no room for a terminator is needed.
  size = 7;
  ASSERT_TRUE(c.catalogue.ReadChunk(Code("ADsc"), whole.data(), &size));
  EXPECT_EQ(std::string(whole.begin(), whole.end()), "ranges!");
  // A missing chunk fails even when only its size is asked for, so false here differs from a chunk
  // of length zero.
  EXPECT_FALSE(c.catalogue.ReadChunk(Code("XMP "), nullptr, &size));
}

}  // namespace
