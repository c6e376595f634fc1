/*
 * Tests the COM-style stream that CreateFileStream wraps around a File, over both memory and disk
 * files. Calls on the stream end up in the wrapped file, so the tests check how its byte counts
 * and failures become S_OK, S_FALSE or E_FAIL. StreamRef releases each stream at the end of its
 * scope, while interfaces obtained through QueryInterface are released by hand. The two
 * extensions, mapping and asynchronous I/O, are tested last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/os/DiskFile.h"
#include "framework/os/MemoryFile.h"
#include "framework/os/MyStream.h"
#include "framework/os/OpenFile.h"
#include "framework/os/tests/FileTestSupport.h"

namespace qd::os {
namespace {

using testing::ReadFile;
using testing::TempPath;
using testing::Wide;
using testing::WriteFile;

// Holds a stream reference.
struct StreamRef {
  // Takes over the reference returned by CreateFileStream without adding one, and the destructor
  // gives it back. Null is accepted, so a test can check the stream member before using it.
  explicit StreamRef(MyStream* s) : stream(s) {}
  ~StreamRef() {
    if (stream != nullptr) stream->Release();
  }
  MyStream* operator->() const { return stream; }
  MyStream* stream;
};

MyStream* OverMemory(const std::string& bytes) {
  auto* file = new MemoryFile(nullptr, 0, 0, nullptr);
  file->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr);
  // Write leaves the position after the last byte, so without this the stream's first read would
  // start at the end.
  file->Seek(0, 0);
  return CreateFileStream(file);
}

TEST(MyStreamTest, AFileThatDidNotOpenGivesNoStream) {
  File* file = OpenFile(Wide(TempPath("missing-stream")).c_str(), kOpenReadOnly);
  EXPECT_EQ(CreateFileStream(file), nullptr);
  EXPECT_EQ(CreateFileStream(nullptr), nullptr);
}

TEST(MyStreamTest, ShortReadsAreSFalse) {
  StreamRef s(OverMemory(std::string(60, 'x') + std::string(40, 'y')));
  std::uint64_t at = 0;
  ASSERT_EQ(s->Seek(60, com::STREAM_SEEK_SET, &at), com::S_OK);
  EXPECT_EQ(at, 60u);
  char buffer[100];
  std::uint32_t read = 0;
  // From offset 60 only the 40 'y' bytes remain. A short read gives S_FALSE but still delivers its
  // data and count.
  EXPECT_EQ(s->Read(buffer, 100, &read), com::S_FALSE);
  EXPECT_EQ(read, 40u);
  EXPECT_EQ(buffer[0], 'y');
  // A memory file reports reading at its end as a failure.
  EXPECT_EQ(s->Read(buffer, 100, &read), com::E_FAIL);
  EXPECT_EQ(s->Seek(-1, 7, &at), com::E_FAIL);
}

TEST(MyStreamTest, CopyToCountsWhatWasCopied) {
  const std::string path = TempPath("copy-source.bin");
  std::string data(300000, '\0');
  // The pattern repeats every 251 bytes, a prime, so a block copied from an offset wrong by a
  // power of two would not match.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
  WriteFile(path, data);
  StreamRef source(CreateFileStream(OpenFile(Wide(path).c_str(), kOpenReadOnly)));
  ASSERT_NE(source.stream, nullptr);
  StreamRef target(CreateFileStream(new MemoryFile(nullptr, 0, 0, nullptr)));
  std::uint64_t read = 0, written = 0;
  // The first copy takes bytes 100 to 1099, so the second starts at 1100 and can move 300000 -
  // 1100 = 298900.
  ASSERT_EQ(source->Seek(100, com::STREAM_SEEK_SET, nullptr), com::S_OK);
  EXPECT_EQ(source->CopyTo(target.stream, 1000, &read, &written), com::S_OK);
  EXPECT_EQ(read, 1000u);
  EXPECT_EQ(written, 1000u);
  // Asking for more than the source holds ends in E_FAIL, yet everything up to the end is copied
  // and both counts are exact. Callers must look at the counts, not just the result.
  EXPECT_EQ(source->CopyTo(target.stream, UINT64_MAX, &read, &written), com::E_FAIL);
  EXPECT_EQ(read, data.size() - 1100);
  EXPECT_EQ(written, data.size() - 1100);
  auto* memory = static_cast<MemoryFile*>(target->file());
  // Both copies landed one after the other: 1000 + 298900 = 299900 bytes, the source without its
  // first 100.
  ASSERT_EQ(memory->GetSize(), static_cast<std::int64_t>(data.size() - 100));
  EXPECT_EQ(std::memcmp(memory->Data(), data.data() + 100, data.size() - 100), 0);
}

TEST(MyStreamTest, StatQueryInterfaceAndMapping) {
  const std::string path = TempPath("stat.bin");
  WriteFile(path, "0123456789");
  StreamRef s(CreateFileStream(OpenFile(Wide(path).c_str(), 0)));
  ASSERT_NE(s.stream, nullptr);
  com::STATSTG stat;
  ASSERT_EQ(s->Stat(&stat, com::STATFLAG_NONAME), com::S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.cbSize, 10u);
  EXPECT_EQ(stat.type, com::STGTY_STREAM);
  EXPECT_NE(stat.mtime, 0u);
  // Without STATFLAG_NONAME the name is allocated for the caller, who must free it with
  // CoTaskMemFree.
  ASSERT_EQ(s->Stat(&stat, com::STATFLAG_DEFAULT), com::S_OK);
  ASSERT_NE(stat.pwcsName, nullptr);
  EXPECT_EQ(std::u16string(stat.pwcsName), Wide(path));
  com::CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(s->Stat(nullptr, 0), com::E_FAIL);
  EXPECT_EQ(s->Revert(), com::E_FAIL);
  EXPECT_EQ(s->LockRegion(0, 4, com::LOCK_EXCLUSIVE), com::S_OK);
  EXPECT_EQ(s->UnlockRegion(0, 4, com::LOCK_EXCLUSIVE), com::S_OK);

  void* object = nullptr;
  ASSERT_EQ(s->QueryInterface(com::IID_IStream, &object), com::S_OK);
  // A successful QueryInterface adds a reference, which has to be released separately from the one
  // StreamRef holds.
  static_cast<com::IStream*>(object)->Release();
  ASSERT_EQ(s->QueryInterface(IID_IQDMappedStream, &object), com::S_OK);
  auto* mapped = static_cast<IQDMappedStream*>(object);
  void* view = nullptr;
  EXPECT_EQ(mapped->MapView(3, 4, true, nullptr), com::E_INVALIDARG);
  // Offset 3 is not on a page boundary, yet the view points at that very byte: four bytes from
  // there are "3456".
  ASSERT_EQ(mapped->MapView(3, 4, true, &view), com::S_OK);
  EXPECT_EQ(std::memcmp(view, "3456", 4), 0);
  EXPECT_EQ(mapped->UnmapView(view), com::S_OK);
  mapped->Release();
  EXPECT_EQ(s->QueryInterface(com::IID_IClassFactory, &object), com::E_FAIL);
  // The variable still held the mapped interface released above; a failed query overwrites it with
  // null, so no stale pointer is left.
  EXPECT_EQ(object, nullptr);
}

TEST(MyStreamTest, AsyncExtensionOverAnOverlappedFile) {
  const std::string path = TempPath("async.bin");
  WriteFile(path, std::string(5000, 'a'));
  StreamRef s(CreateFileStream(OpenFile(Wide(path).c_str(), kOpenOverlapped)));
  ASSERT_NE(s.stream, nullptr);
  File::IORequest request;
  char buffer[5000];
  ASSERT_EQ(s->ReadAsync(buffer, 5000, &request), com::S_OK);
  std::uint32_t bytes = 0;
  EXPECT_EQ(s->GetAsyncResult(&request, &bytes, true), com::S_OK);
  EXPECT_EQ(bytes, 5000u);
  // Puts the position back at the start so that the asynchronous write replaces the first four
  // bytes.
  ASSERT_EQ(s->Seek(0, com::STREAM_SEEK_SET, nullptr), com::S_OK);
  ASSERT_EQ(s->WriteAsync("bbbb", 4, &request), com::S_OK);
  // Cancelling reports success but does not take the write back: the file must still begin with
  // "bbbb" below, followed by the old 'a'. A null request is accepted too.
  EXPECT_EQ(s->CancelAsync(&request), com::S_OK);
  EXPECT_EQ(s->CancelAsync(nullptr), com::S_OK);
  EXPECT_EQ(ReadFile(path).substr(0, 5), "bbbba");
}

}  // namespace
}  // namespace qd::os
