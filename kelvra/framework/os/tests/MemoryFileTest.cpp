#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/ResourceTable.h"
#include "framework/os/MemoryFile.h"
#include "framework/os/OpenFile.h"
#include "framework/os/ResourceFile.h"
#include "framework/os/tests/FileTestSupport.h"

namespace qd::os {
namespace {

using testing::FileRef;

class Probe : public MemoryFile {
 public:
  // Starts empty, as the other tests do, and exists only to expose the protected capacity_. The
  // test keeps the raw pointer beside the FileRef because capacity() is declared here.
  Probe() : MemoryFile(nullptr, 0, 0, nullptr) {}
  std::uint32_t capacity() const { return capacity_; }
};

TEST(MemoryFileTest, GrowsInPagesAndReadsWhatIsThere) {
  auto* probe = new Probe;
  FileRef file(probe);
  EXPECT_EQ(file->Name(), u"Mem:");
  const std::string data(5000, 'm');
  EXPECT_EQ(file->Write(data.data(), 5000, nullptr), 5000);
  // 5000 bytes need two pages of 4096, so the capacity is 8192 while GetSize still reports the
  // 5000 written.
  EXPECT_EQ(probe->capacity(), 8192u);
  EXPECT_EQ(file->GetSize(), 5000);
  // Origin 2 counts back from the size.
  EXPECT_EQ(file->Seek(5, 2), 4995);
  char buffer[10];
  // Only 5 bytes lie between 4995 and 5000, so the read is short. The next one starts at the end
  // and returns -1, not 0.
  EXPECT_EQ(file->Read(buffer, 10, nullptr), 5);
  EXPECT_EQ(file->Read(buffer, 10, nullptr), -1);
  EXPECT_NE(file->GetFlags() & kFileAtEnd, 0u);
  EXPECT_EQ(file->SetSize(134217728), -1);
  EXPECT_EQ(file->SetSize(100), 0);
  // After shrinking to 100, the same 10-byte request from 95 again yields 5, which shows that
  // reads stop at the new size and not at the old data.
  EXPECT_EQ(file->Seek(95, 0), 95);
  EXPECT_EQ(file->Read(buffer, 10, nullptr), 5);
}

TEST(MemoryFileTest, WritesPastTheLargestSizeAreRefused) {
  FileRef file(new MemoryFile(nullptr, 0, 0, nullptr));
  // Seek accepts the position, but four bytes from here would end two past kMaxSize. The write is
  // refused as a whole, with no two-byte part stored.
  EXPECT_EQ(file->Seek(MemoryFile::kMaxSize - 2, 0), MemoryFile::kMaxSize - 2);
  EXPECT_EQ(file->Write("abcd", 4, nullptr), -1);
  // Positions are not cut to 32 bits, so a far seek cannot wrap to the start.
  EXPECT_EQ(file->Seek(0x100000000LL, 0), 0x100000000LL);
  EXPECT_EQ(file->Write("abcd", 4, nullptr), -1);
  // Negative positions are also accepted by Seek and refused only when Write uses them.
  EXPECT_EQ(file->Seek(-3, 0), -3);
  EXPECT_EQ(file->Write("abcd", 4, nullptr), -1);
  EXPECT_EQ(file->GetSize(), 0);
}

TEST(MemoryFileTest, TakesOverABlock) {
  auto* block = static_cast<unsigned char*>(std::malloc(6));
  std::memcpy(block, "abcdef", 6);
  // The malloc'd block passes to the file; the test does not free it afterwards.
  FileRef file(new MemoryFile(block, 6, 0, u"given"));
  EXPECT_EQ(file->GetSize(), 6);
  auto* fresh = static_cast<unsigned char*>(std::malloc(6));
  // With kOpenCreate the block serves as storage only: its 6 bytes do not count as content, so the
  // size starts at 0.
  FileRef created(new MemoryFile(fresh, 6, kOpenCreate, nullptr));
  EXPECT_EQ(created->GetSize(), 0);
}

TEST(MemoryFileTest, CutAndViews) {
  FileRef file(new MemoryFile(nullptr, 0, 0, nullptr));
  std::string data(100, '\0');
  for (int i = 0; i < 100; ++i) data[i] = static_cast<char>(i);
  file->Write(data.data(), 100, nullptr);
  EXPECT_EQ(file->Cut(90, 10, false), -1);  // a cut must leave data after it
  // Bytes 50 to 59 go and the tail moves down. Since each byte holds its own index, offset 50 now
  // reads 60.
  EXPECT_EQ(file->Cut(50, 10, true), 0);
  EXPECT_EQ(file->GetSize(), 90);
  EXPECT_EQ(static_cast<MemoryFile*>(file.get())->Data()[50], 60);

  // While a view is out, its address must stay valid, so a write that needs more room returns -2.
  // The same write succeeds once UnmapView has run.
  std::unique_ptr<File::Map> map(file->CreateMap());
  void* view = map->MapView(0, 90, false);
  ASSERT_NE(view, nullptr);
  std::string more(9000, 'g');
  EXPECT_EQ(file->Seek(0, 2), 90);
  EXPECT_EQ(file->Write(more.data(), 9000, nullptr), -2);  // cannot grow under a view
  EXPECT_EQ(map->FlushView(view, 90), 0);
  map->UnmapView(view);
  EXPECT_EQ(file->Write(more.data(), 9000, nullptr), 9000);
}

TEST(MemoryFileTest, RequestsCompleteAtOnce) {
  FileRef file(new MemoryFile(nullptr, 0, 0, nullptr));
  File::IORequest request;
  EXPECT_EQ(file->Write("12345", 5, &request), 5);
  // The result is the byte count, whether or not the caller asks to wait, and fetching it leaves
  // the request free for the Read below.
  EXPECT_EQ(file->GetResult(&request, false), 5);
  file->Seek(0, 0);
  char buffer[5];
  EXPECT_EQ(file->Read(buffer, 5, &request), 5);  // the request was idle again
  EXPECT_EQ(file->GetResult(&request, true), 5);
}

TEST(MemoryFileTest, ResourcesComeFromTheBuiltInTable) {
  // OpenFile finds these entries without being handed the table. The array is static, so its bytes
  // outlast the test body.
  static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  base::ResourceTable::Get().Add("PNG", "Scope_Vector_709.png", png);
  base::ResourceTable::Get().Add("png", "P_Drawn_N", png);
  // The name reads as module, question mark, type, separator, resource name. The module is left
  // blank here.
  FileRef file(OpenFile(u"res://?PNG/Scope_Vector_709.png", 0));
  ASSERT_EQ(file->IsOpen(), 0);
  EXPECT_EQ(file->GetSize(), 7);
  char buffer[8];
  EXPECT_EQ(file->Read(buffer, 8, nullptr), 7);
  EXPECT_EQ(std::memcmp(buffer, png, 7), 0);
  EXPECT_EQ(file->Write("x", 1, nullptr), -2);
  EXPECT_EQ(file->SetSize(1), -2);
  std::unique_ptr<File::Map> map(file->CreateMap());
  EXPECT_EQ(map->MapView(0, 7, false), nullptr);

  // Separates two kinds of miss: a well-formed name with no entry opens as an empty file, while a
  // name lacking its resource part, or naming a module, does not open. The size is compared only
  // for rows that open.
  struct Case {
    const char16_t* name;
    bool open;
    std::int64_t size;
  } cases[] = {
      {u"res://?png\\scope_vector_709.PNG", true, 7},  // names ignore case; either separator
      {u"res://?PNG/NotThere.png", true, 0},           // an open, empty file
      {u"res://?PNG/P_Drawn_N.png", true, 7},          // a drawn picture, registered without extension
      {u"res://?PNG/P_Drawn_N.jpg", true, 0},
      {u"res://?PNG", false, 0},
      {u"res://?PNG/", false, 0},
      // Another module is never loaded.
      {u"res://libc.so.6?PNG/Scope_Vector_709.png", false, 0},
      {u"res://</tmp/evil.so>PNG/x.png", false, 0},
  };
  for (const Case& c : cases) {
    FileRef f(OpenFile(c.name, 0));
    EXPECT_EQ(f->IsOpen() == 0, c.open) << yulcore::ToUTF8(c.name);
    if (c.open) {
      EXPECT_EQ(f->GetSize(), c.size);
    }
  }
}

}  // namespace
}  // namespace qd::os
