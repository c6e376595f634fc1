// The exported RIFF chunk helpers, byte for byte.

#include <fcntl.h>
#include <unistd.h>

#include "AviTestSupport.h"
#include "mmmChunk.h"

using namespace avitest;

namespace {

// Gives each test a truncated file and its descriptor. The helpers write through fd_, and the
// tests check both the bytes on disk and the place where the descriptor was left.
class ChunkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = TempPath("chunks.bin");
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }
  // Reads by path, so the position of fd_ stays where the helper under test left it.
  std::string Bytes() {
    const auto b = ReadBytes(path_);
    return std::string(b.begin(), b.end());
  }
  // Seeking by zero from the current place moves nothing and returns the offset.
  off_t Position() { return lseek(fd_, 0, SEEK_CUR); }

  std::string path_;
  int fd_ = -1;
};

}  // namespace

TEST_F(ChunkFile, CreateChunkWritesListsAndPlainHeaders) {
  // The explicit lengths are needed because the expected bytes contain zeros. A list header is 12
  // bytes and its size of 4 already counts the form type; a plain header is 8 bytes with size 0.
  const struct {
    int flags;
    uint32_t form;
    std::string bytes;
    uint32_t size;
  } cases[] = {
      {MMIO_CREATERIFF, AviFourCC("AVI "), std::string("RIFF\x04\0\0\0AVI ", 12), 4},
      {MMIO_CREATELIST, AviFourCC("movi"), std::string("LIST\x04\0\0\0movi", 12), 4},
      {0, AviFourCC("junk"), std::string("00dc\0\0\0\0", 8), 0},
  };
  std::string expected;
  for (const auto& c : cases) {
    mmmck ck{};
    // Set in every case to show that the two list flags put RIFF or LIST in its place.
    ck.ckid = AviFourCC("00dc");
    ck.fccType = c.form;
    const off_t at = Position();
    ASSERT_EQ(mmmCreateChunk(fd_, &ck, c.flags), 0);
    EXPECT_EQ(uint64_t{ck.qwPosition}, static_cast<uint64_t>(at));  // copied: the record is packed
    EXPECT_EQ(ck.cksize, c.size);
    // For a plain chunk the helper clears the form type that the caller passed in.
    EXPECT_EQ(ck.fccType, c.flags ? c.form : 0u);
    expected += c.bytes;
  }
  EXPECT_EQ(Bytes(), expected);
}

TEST_F(ChunkFile, OddChunksArePaddedAndAscendedPastThePad) {
  mmmck whole{};
  ASSERT_EQ(mmmWriteChunk(fd_, AviFourCC("strf"), "abc", 3, &whole), 0);
  EXPECT_EQ(whole.cksize, 4u);  // the padded size; the header keeps 3
  EXPECT_EQ(uint64_t{whole.qwPosition}, 0u);
  // 8 header bytes, 3 of data and 1 of padding.
  EXPECT_EQ(Position(), 12);

  mmmck list{};
  list.fccType = AviFourCC("strl");
  ASSERT_EQ(mmmCreateChunk(fd_, &list, MMIO_CREATELIST), 0);
  mmmck grown{};
  grown.ckid = AviFourCC("01wb");
  ASSERT_EQ(mmmCreateChunk(fd_, &grown, 0), 0);
  ASSERT_EQ(mmmWrite(fd_, &grown, "xyzzy", 5), 0);
  EXPECT_EQ(grown.cksize, 5u);
  ASSERT_EQ(mmmAscend(fd_, &grown, 1), 0);
  EXPECT_EQ(Position(), 12 + 12 + 8 + 5 + 1);  // one byte past the data: the pad is skipped
  ASSERT_EQ(mmmAscend(fd_, &list, 1), 0);
  // The list counts its form type, the inner header, the data and the pad: 18, which is the \x12
  // in the bytes below.
  EXPECT_EQ(list.cksize, 4u + 8 + 5 + 1);

  // The file ends at 37 although the position is 38: ascending seeks over the last pad byte and
  // does not write it.
  EXPECT_EQ(Bytes(), std::string("strf\x03\0\0\0abc\0"
                                 "LIST\x12\0\0\0strl"
                                 "01wb\x05\0\0\0xyzzy",
                                 37));
}

TEST_F(ChunkFile, SkipMovesPastTheChunkWithoutWriting) {
  mmmck riff{};
  riff.fccType = AviFourCC("JUNQ");
  ASSERT_EQ(mmmCreateChunk(fd_, &riff, MMIO_CREATERIFF), 0);
  ASSERT_EQ(mmmSkip(fd_, &riff, 100), 0);
  // The form type's 4 bytes plus the 100 skipped. The position is 12 + 100 = 112, yet the file
  // stays at 12 bytes because a seek past the end does not extend it.
  EXPECT_EQ(riff.cksize, 104u);
  EXPECT_EQ(Position(), 112);
  EXPECT_EQ(Bytes().size(), 12u);
  // Ascending without "dirty" keeps the counted size.
  ASSERT_EQ(mmmAscend(fd_, &riff, 0), 0);
  // Ascending goes back to store the size, 0x68 = 104, and then returns to the end of the chunk.
  EXPECT_EQ(Bytes().substr(0, 8), std::string("RIFF\x68\0\0\0", 8));
  EXPECT_EQ(Position(), 112);
}

// Uses two descriptors to tell the codes apart: a read-only file can seek but not write, and a
// pipe cannot seek.
TEST_F(ChunkFile, FailuresAnswerMultimediaCodes) {
  const int readOnly = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(readOnly, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  mmmck ck{};
  ck.ckid = AviFourCC("00dc");
  EXPECT_EQ(mmmWriteToFile(readOnly, "abcd", 4), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmmCreateChunk(readOnly, &ck, 0), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmmWriteChunk(readOnly, ck.ckid, "a", 1, nullptr), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(mmmWrite(readOnly, &ck, "abcd", 4), MMIOERR_CANNOTWRITE);
  EXPECT_EQ(ck.cksize, 0u);                                       // nothing counted that was not written
  // fds[1] is the pipe's writing end, so the refusal comes from the seek and not from a lack of
  // write access.
  EXPECT_EQ(mmmCreateChunk(fds[1], &ck, 0), MMIOERR_CANNOTSEEK);  // a pipe has no position
  EXPECT_EQ(mmmSkip(fds[1], &ck, 4), MMIOERR_CANNOTSEEK);
  EXPECT_EQ(mmmAscend(fds[1], &ck, 1), MMIOERR_CANNOTSEEK);
  close(fds[0]);
  close(fds[1]);
  close(readOnly);
}
