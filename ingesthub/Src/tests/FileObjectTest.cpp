/*
 * Drives a single file object through its life against real files in a temporary folder: identity
 * queries, then open, size, move, close, create and delete, and last the self reference. The
 * operations sit in a table of lambdas that all work on the same object, so each row starts from
 * the state the rows above it left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "FileObject.h"
#include "KWBFoundation/PathUtils.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

std::u16string U16(const std::string& s) { return yulcore::ToUTF16(s); }

// Every operation of the file face, in the order a caller uses them.
TEST(FileObject, OperationsOfTheFileFace) {
  // Afresh: a run earlier in this process left its moved and created files.
  const std::string folder = kelvra::testkit::TempPath("files");
  std::filesystem::remove_all(folder);
  ::mkdir(folder.c_str(), 0755);
  // Ten bytes of content, the size the rows below expect.
  const std::string path = folder + "/take.xmp";
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, "0123456789"));
  KWB::InterfaceRef<JQ::IFile> file = QV::FileObject::Create(U16(path));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetPath(), U16(path));

  void* face = nullptr;
  EXPECT_EQ(file->QueryInterface(KWB::kIID_KWBUnknown, &face), 0);
  // The query counted a reference for the caller; it is given back at once.
  static_cast<KWB::KWBUnknown*>(face)->Release();
  EXPECT_EQ(file->QueryInterface(JQ::kIID_IFile, &face), 0);
  static_cast<KWB::KWBUnknown*>(face)->Release();
  // An interface id the object does not know must also null the output, which still holds the
  // pointer from the query before. The literal has its top bit set, hence the cast to the signed
  // result type.
  EXPECT_EQ(file->QueryInterface(com::GUID{}, &face), static_cast<std::int32_t>(0xA00A0001u));
  EXPECT_EQ(face, nullptr);

  struct Case {
    const char* name;
    std::function<std::int64_t()> run;
    // Sizes, handles, result codes and booleans all widen to this one type, so a single comparison
    // serves every row.
    std::int64_t want;
  };
  const std::string moved = folder + "/moved.xmp";
  const std::string taken = folder + "/taken.xmp";
  // Occupies the target of the refused move, and is later the file that create-new collides with
  // and delete removes.
  ASSERT_TRUE(kelvra::testkit::WriteFile(taken, "x"));
  // Building the table runs nothing; the lambdas capture by reference and run in the loop below.
  // Reordering rows changes what they test.
  const Case cases[] = {
      {"size while closed", [&] { return file->GetSize(); }, -1},
      {"handle while closed", [&] { return static_cast<std::int64_t>(file->GetPlatformFileHandle()); }, -1},
      {"open for reading", [&] { return std::int64_t{file->Open(KWB::kAccess_Read)}; }, 0},
      {"size", [&] { return file->GetSize(); }, 10},
      {"handle", [&] { return std::int64_t{file->GetPlatformFileHandle() >= 0}; }, 1},
      {"reserved", [&] { return file->GetReserved64() + file->GetReserved32(); }, 0},
      {"move onto a file keeps the path", [&] { return std::int64_t{file->Move(U16(taken))}; }, 0},
      {"path kept", [&] { return std::int64_t{file->GetPath() == U16(path)}; }, 1},
      {"move", [&] { return std::int64_t{file->Move(U16(moved)) != 0}; }, 1},
      {"path moved", [&] { return std::int64_t{file->GetPath() == U16(moved)}; }, 1},
      {"still open after the move", [&] { return file->GetSize(); }, 10},
      {"close", [&] { return std::int64_t{file->Close()}; }, 0},
      {"close again", [&] { return std::int64_t{file->Close()}; }, -1},
      {"open a missing file",
       [&] {
         file->SetPath(U16(folder + "/none.xmp"));
         return std::int64_t{file->Open(KWB::kAccess_Read)};
       },
       KWB::kFileResult_NotFound},
      {"create new",
       [&] {
         // The path is still none.xmp, which the row before found missing, so create-new has
         // nothing in its way.
         return std::int64_t{
             file->Open(KWB::kAccess_Write, KWB::kDisposition_CreateNew, KWB::kShare_ReadWrite)};
       },
       0},
      {"create new where one stands",
       [&] {
         file->SetPath(U16(taken));
         return std::int64_t{
             file->OpenUncached(KWB::kAccess_Write, KWB::kDisposition_CreateNew, KWB::kShare_ReadWrite)};
       },
       KWB::kFileResult_Exists},
      {"delete closes and removes",
       [&] {
         // Opened first so that Delete meets an open file.
         file->Open(KWB::kAccess_Read);
         return std::int64_t{file->Delete()};
       },
       0},
      {"deleted", [&] { return std::int64_t{KWB::PathUtils::ExistsOnDisk(U16(taken))}; }, 0},
      {"delete a missing file", [&] { return std::int64_t{file->Delete()}; }, KWB::kFileResult_NotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.want) << c.name;

  // The self reference is the object, counted.
  KWB::InterfaceRef<JQ::IFile> self = file->GetSelf();
  EXPECT_EQ(self.Get(), file.Get());
  // Drops the first reference; the path can still be read only because GetSelf counted its own.
  file = {};
  EXPECT_EQ(self->GetPath(), U16(taken));
}

}  // namespace
