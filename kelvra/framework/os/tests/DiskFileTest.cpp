/*
 * Tests DiskFile against real temporary files, from plain reads and writes to overlapped requests,
 * mappings, attributes and the path helpers. Open builds the object directly, so failure shows in
 * IsOpen and not as a null reference. A plain call returns its byte count at once; an overlapped
 * one returns 0 and its count comes later from GetResult, so its buffer and request must live
 * until then. Seek(0, 1) moves nothing and is used throughout to read the current position.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "com/Result.h"
#include "framework/os/DiskFile.h"
#include "framework/os/FileSystem.h"
#include "framework/os/Memory.h"
#include "framework/os/tests/FileTestSupport.h"

namespace qd::os {
namespace {

using testing::FileRef;
using testing::ReadFile;
using testing::TempPath;
using testing::Wide;
using testing::WriteFile;

FileRef Open(const std::string& path, std::uint32_t mode) {
  return FileRef(new DiskFile(Wide(path).c_str(), mode));
}

// Makes data in which misplaced blocks show. i * 7 alone repeats every 256 bytes; adding i >> 8
// shifts each block by one, so byte 0 is 0 and byte 256 is 1.
std::string Numbers(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + (i >> 8));
  return s;
}

TEST(DiskFileTest, MissingFileGivesAnUnopenedObject) {
  FileRef file = Open(TempPath("does-not-exist"), 0);
  EXPECT_EQ(file->IsOpen(), -1);
  // On an unopened object each of these calls reports -1, so callers may use it without a crash.
  char buffer[4];
  EXPECT_EQ(file->Read(buffer, 4, nullptr), -1);
  EXPECT_EQ(file->Write("x", 1, nullptr), -1);
  EXPECT_EQ(file->GetSize(), -1);
  EXPECT_NE(file->GetFlags() & kFileNotOpen, 0u);
}

TEST(DiskFileTest, CreateWriteSeekAndRead) {
  const std::string path = TempPath("plain.bin");
  {
    FileRef file = Open(path, kOpenCreate);
    ASSERT_EQ(file->IsOpen(), 0);
    EXPECT_EQ(file->Write("hello world", 11, nullptr), 11);
    EXPECT_EQ(file->GetSize(), 11);
    EXPECT_NE(file->GetFlags() & kFileAtEnd, 0u);
    // Origin 2 adds the offset to the end, as the platform does.
    EXPECT_EQ(file->Seek(-5, 2), 6);
    char buffer[8] = {};
    // Eight bytes are asked for but five remain, and a short count is a success. The zeroed buffer
    // supplies the end of the string.
    EXPECT_EQ(file->Read(buffer, 8, nullptr), 5);
    EXPECT_STREQ(buffer, "world");
    // At the end of the file Read gives 0, not an error; ReadLine gives -1 there.
    EXPECT_EQ(file->Read(buffer, 8, nullptr), 0);
    EXPECT_EQ(file->SetSize(5), 0);
    // The position was 11, beyond the new end, and is pulled back to 5.
    EXPECT_EQ(file->Seek(0, 1), 5);
  }
  EXPECT_EQ(ReadFile(path), "hello");
  // Mode 1 opens without write access.
  FileRef reader = Open(path, kOpenReadOnly);
  EXPECT_EQ(reader->Write("x", 1, nullptr), -1);
  EXPECT_EQ(reader->GetFlags() & 0x400u, 0u);
}

TEST(DiskFileTest, ReadLineSkipsLineEnds) {
  const std::string path = TempPath("lines.txt");
  WriteFile(path, "ab\r\n\r\ncd");
  FileRef file = Open(path, kOpenReadOnly);
  char line[32];
  // Two characters and two CR LF pairs make 6: the empty line is swallowed with the line end
  // before it and never returned by itself.
  EXPECT_EQ(file->ReadLine(line, sizeof line), 6);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(file->ReadLine(line, sizeof line), 2);
  EXPECT_STREQ(line, "cd");
  EXPECT_EQ(file->ReadLine(line, sizeof line), -1);
}

TEST(DiskFileTest, CutMovesTheRestDown) {
  const std::string path = TempPath("cut.bin");
  const std::string data = Numbers(100);
  WriteFile(path, data);
  FileRef file = Open(path, 0);
  // Removes bytes 5 to 14, so old byte 15 moves to offset 5, where the position is left.
  EXPECT_EQ(file->Cut(5, 10, true), 0);
  EXPECT_EQ(file->Seek(0, 1), 5);
  EXPECT_EQ(file->GetSize(), 90);
  EXPECT_EQ(ReadFile(path), data.substr(0, 5) + data.substr(15));
  EXPECT_EQ(file->Cut(5, 0, false), 0);
}

TEST(DiskFileTest, OverlappedReadReturnsAtOnceAndCountsLater) {
  const std::string path = TempPath("overlapped.bin");
  const std::string data = Numbers(10000);
  WriteFile(path, data);
  FileRef file = Open(path, kOpenOverlapped);
  File::IORequest request;
  std::vector<char> buffer(4096);
  // 0 means that the read was issued, not that the file has ended.
  EXPECT_EQ(file->Read(buffer.data(), 4096, &request), 0);
  EXPECT_EQ(file->Seek(0, 1), 4096);                  // advanced by the requested count
  EXPECT_EQ(request.Begin(file.get()), com::E_FAIL);  // still pending
  // Waits for completion; the buffer may be examined only after this.
  EXPECT_EQ(file->GetResult(&request, true), 4096);
  EXPECT_EQ(std::memcmp(buffer.data(), data.data(), 4096), 0);
  // Origin 2 counts back from the end on an overlapped file.
  EXPECT_EQ(file->Seek(100, 2), 9900);
  // Without a request the call waits and corrects the position by the count.
  EXPECT_EQ(file->Read(buffer.data(), 4096, nullptr), 100);
  // 9900 plus the 100 bytes delivered, although 4096 were requested.
  EXPECT_EQ(file->Seek(0, 1), 10000);
  EXPECT_EQ(file->Seek(-1, 0), 10000);  // a negative position is refused
  EXPECT_EQ(file->Seek(0, 7), -1);
}

// Page-aligned memory, as unbuffered I/O needs.
struct AlignedChunk {
  explicit AlignedChunk(std::size_t n) : size(n), bytes(static_cast<unsigned char*>(VirtualAllocate(n))) {}
  ~AlignedChunk() { VirtualRelease(bytes); }
  // A copy would release the same memory a second time.
  AlignedChunk(const AlignedChunk&) = delete;
  AlignedChunk& operator=(const AlignedChunk&) = delete;
  std::size_t size;
  unsigned char* bytes;
};

TEST(DiskFileTest, EightOverlappedRequestsInFlightOn64MiB) {
  constexpr std::int32_t kChunk = 8 << 20;  // eight chunks make 64 MiB
  const std::string path = TempPath("big.bin");
  // Declared before the files and requests, so the buffers are destroyed after them.
  std::vector<std::unique_ptr<AlignedChunk>> chunks, back;
  for (int c = 0; c < 8; ++c) {
    chunks.push_back(std::make_unique<AlignedChunk>(kChunk));
    back.push_back(std::make_unique<AlignedChunk>(kChunk));
    for (std::int32_t i = 0; i < kChunk; i += 4096) {
      // Fills each 4096-byte page with one value that depends on chunk and page: page 0 is 0 in
      // chunk 0 and 31 in chunk 1, so swapped chunks are noticed.
      std::memset(chunks[c]->bytes + i, (c * 31 + i / 4096) & 0xFF, 4096);
    }
  }
  {
    FileRef file = Open(path, kOpenCreate | kOpenOverlapped | kOpenUnbuffered);
    ASSERT_EQ(file->IsOpen(), 0);
    File::IORequest requests[8];
    for (int c = 0; c < 8; ++c) ASSERT_EQ(file->Write(chunks[c]->bytes, kChunk, &requests[c]), 0);
    // Collected in reverse order to show that a result belongs to its request and not to the order
    // of issue.
    for (int c = 7; c >= 0; --c) EXPECT_EQ(file->GetResult(&requests[c], true), kChunk);
    EXPECT_EQ(file->GetSize(), 8LL * kChunk);
  }
  FileRef file = Open(path, kOpenReadOnly | kOpenOverlapped | kOpenUnbuffered);
  File::IORequest requests[8];
  // All eight reads are issued before any is collected.
  for (int c = 0; c < 8; ++c) ASSERT_EQ(file->Read(back[c]->bytes, kChunk, &requests[c]), 0);
  // Each issued read advances the position by its requested length, so it is at the end before any
  // result is collected.
  EXPECT_EQ(file->Seek(0, 1), 8LL * kChunk);
  for (int c = 0; c < 8; ++c) {
    ASSERT_EQ(file->GetResult(&requests[c], true), kChunk);
    EXPECT_EQ(std::memcmp(back[c]->bytes, chunks[c]->bytes, kChunk), 0) << "chunk " << c;
  }
  ::unlink(path.c_str());
}

TEST(DiskFileTest, LocksMapsAttributesAndTimes) {
  const std::string path = TempPath("misc.bin");
  WriteFile(path, Numbers(8192));
  FileRef file = Open(path, 0);
  EXPECT_EQ(file->Lock(0, 100, false, nullptr), 0);
  EXPECT_EQ(file->Unlock(0, 100, nullptr), 0);
  EXPECT_EQ(file->GetMaxSize(), INT64_MAX);

  std::unique_ptr<File::Map> map(file->CreateMap());
  ASSERT_NE(map, nullptr);
  // 4100 is not a multiple of a 4096-byte page, yet the view must begin at exactly that byte.
  auto* view = static_cast<unsigned char*>(map->MapView(4100, 10, false));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], static_cast<unsigned char>(Numbers(8192)[4100]));
  view[0] = 0xEE;
  // Flushed before the separate read below looks for the changed byte.
  EXPECT_EQ(map->FlushView(view, 10), 0);
  map->UnmapView(view);
  EXPECT_EQ(static_cast<unsigned char>(ReadFile(path)[4100]), 0xEE);

  FileTime created = 0, written = 0;
  EXPECT_EQ(file->GetTimes(&created, &written), 0);
  EXPECT_GT(written, 116444736000000000ull);
  const FileTime later = written + 10000000ull * 3600;
  // A null pointer leaves out that time, both here and in the GetTimes call that follows. The
  // value is moved ahead so that an ignored SetTimes would be noticed.
  EXPECT_EQ(file->SetTimes(nullptr, &later), 0);
  EXPECT_EQ(file->GetTimes(nullptr, &written), 0);
  EXPECT_EQ(written, later);

  EXPECT_EQ(file->SetAttributes(kAttributeReadOnly), 0);
  EXPECT_EQ(file->GetAttributes() & kAttributeReadOnly, kAttributeReadOnly);
  EXPECT_EQ(GetFileFlags(Wide(path).c_str()) & kAttributeReadOnly, kAttributeReadOnly);
  // Clears the attribute, so the refused view at the end results from the open mode alone.
  EXPECT_EQ(file->SetAttributes(0), 0);
  EXPECT_EQ(file->GetFlags() & 0x2u, 0x2u);

  FileRef reader = Open(path, kOpenReadOnly);
  std::unique_ptr<File::Map> readMap(reader->CreateMap());
  ASSERT_NE(readMap, nullptr);
  EXPECT_EQ(readMap->MapView(0, 10, false), nullptr);  // no writable view of a read-only file
}

TEST(DiskFileTest, FileSystemHelpers) {
  const std::string base = TempPath("tree");
  // The last part counts as a file name and only the folders before it are made; a trailing slash,
  // as in the "/c/" case, makes the last part a folder too.
  EXPECT_EQ(CreateDirectoryPath(Wide(base + "/a/b/file.txt").c_str()), 0);
  EXPECT_EQ(GetFileFlags(Wide(base + "/a/b").c_str()), kAttributeDirectory);
  EXPECT_EQ(GetFileFlags(Wide(base + "/a/b/file.txt").c_str()), -1);  // only the folders
  EXPECT_EQ(CreateDirectoryPath(Wide(base + "/c/").c_str()), 0);
  EXPECT_EQ(GetFileFlags(Wide(base + "/c").c_str()), kAttributeDirectory);
  EXPECT_EQ(CreateDirectory(Wide(base + "/c").c_str()), 0);  // already there
  // CreateDirectory makes a single level, so a missing parent fails. The cast lets the signed
  // result be compared with the unsigned code.
  EXPECT_EQ(static_cast<std::uint32_t>(CreateDirectory(Wide(base + "/x/y/z").c_str())), 0x80070002u);
  EXPECT_EQ(CreateDirectoryPath(u"Q:nofolders"), 0);

  WriteFile(base + "/old.txt", "moved");
  // The destination comes first and the source second.
  EXPECT_EQ(MoveFile(Wide(base + "/new.txt").c_str(), Wide(base + "/old.txt").c_str()), 0);
  EXPECT_EQ(ReadFile(base + "/new.txt"), "moved");
  EXPECT_EQ(GetFileFlags(Wide(base + "/old.txt").c_str()), -1);
  EXPECT_EQ(DeleteFile(Wide(base + "/new.txt").c_str()), 0);
  EXPECT_EQ(DeleteFile(Wide(base + "/new.txt").c_str()), -1);
}

}  // namespace
}  // namespace qd::os
