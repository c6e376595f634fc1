/*
 * Tests how OpenFile turns a name into a file. URLs are decoded and shortcuts followed first,
 * container names are split into archive and member, and a scheme prefix selects the registered
 * function that creates the file. The scheme table is shared by the process, so the test that
 * changes it must restore it. The last test covers the rules for comparing member names.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/os/OpenFile.h"
#include "framework/os/TARFile.h"
#include "framework/os/tests/FileTestSupport.h"

namespace qd::os {
namespace {

using testing::FileRef;
using testing::ReadFile;
using testing::TempPath;
using testing::Wide;
using testing::WriteFile;

TEST(OpenFileTest, FileUrlsDecode) {
  // Escapes are gathered as bytes and then read as UTF-8, so %C3%A9 becomes the single character
  // U+00E9. A percent sign without hex digits after it stays as it is.
  struct Case {
    const char16_t* text;
    std::u16string decoded;
  } cases[] = {
      {u"/C:/My%20Files/a.txt", u"/C:/My Files/a.txt"},
      {u"%C3%A9", u"\u00e9"},
      {u"%20%20", u"  "},
      {u"%e4%b8%ad!", u"\u4e2d!"},
      {u"/home/x", u"/home/x"},
      {u"100%", u"100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFileUrl(c.text), c.decoded) << yulcore::ToUTF8(c.text);
  // "file:///home/x" stays a POSIX absolute path.
  EXPECT_EQ(ResolveShortcut(u"file:///home/x"), u"/home/x");
  // The scheme matches in any case, and the slash before the drive letter is kept.
  EXPECT_EQ(ResolveShortcut(u"FILE:///C:/My%20Files/a.txt"), u"/C:/My Files/a.txt");

  const std::string path = TempPath("url target.txt");
  WriteFile(path, "target");
  // Cuts the path at its last space and puts %20 there, so the file is found only if the name is
  // decoded before opening.
  FileRef file(OpenFile(
      (u"file://" + Wide(path).substr(0, Wide(path).rfind(u' ')) + u"%20target.txt").c_str(), kOpenReadOnly));
  ASSERT_EQ(file->IsOpen(), 0);
  EXPECT_EQ(file->GetSize(), 6);
}

TEST(OpenFileTest, ShortcutsAndContainers) {
  const std::string target = TempPath("shortcut-target.txt");
  WriteFile(target, "reached");
  const std::string url = TempPath("link.url");
  WriteFile(url, "[InternetShortcut]\r\nIconIndex=0\r\nURL=" + target + "\r\n");
  EXPECT_EQ(ResolveShortcut(Wide(url).c_str()), Wide(target));
  FileRef viaUrl(OpenFile(Wide(url).c_str(), kOpenReadOnly));
  // Seven bytes is the length of "reached", so it was the target that opened and not the
  // shortcut's own text.
  EXPECT_EQ(viaUrl->GetSize(), 7);
  const std::string plain = TempPath("plain.url");
  WriteFile(plain, "no address here\r\n");
  // A shortcut with no URL line, like one that cannot be read, resolves to its own path.
  EXPECT_EQ(ResolveShortcut(Wide(plain).c_str()), Wide(plain));
  EXPECT_EQ(ResolveShortcut(u"/no/such/file.lnk"), u"/no/such/file.lnk");

  std::u16string container;
  // Returns the member and stores the archive name in container. Both <archive>member and
  // archive?member are understood.
  EXPECT_EQ(std::u16string(SplitContainerPath(u"<C:\\a\\b.zip>dir/c.txt", &container)), u"dir/c.txt");
  EXPECT_EQ(container, u"C:\\a\\b.zip");
  EXPECT_EQ(std::u16string(SplitContainerPath(u"C:\\t.tar?x/y", &container)), u"x/y");
  EXPECT_EQ(container, u"C:\\t.tar");
  // Brackets nest: the outer pair encloses the whole inner name, and the question mark after it is
  // skipped.
  EXPECT_EQ(std::u16string(SplitContainerPath(u"<zip://<a.zip>b.tar>?m", &container)), u"m");
  EXPECT_EQ(container, u"zip://<a.zip>b.tar");
  // Nothing precedes the question mark, so container is emptied and does not keep the previous
  // value.
  EXPECT_EQ(std::u16string(SplitContainerPath(u"?PNG/x.png", &container)), u"PNG/x.png");
  EXPECT_EQ(container, u"");

  // Prefixes whose classes are not registered give files that do not open,
  // never a disk path made of the URL.
  for (const char16_t* name :
       {u"tar://x.tar?a", u"ZIP://<a.zip>b", u"http://example.invalid/", u"gz://a.gz"}) {
    FileRef f(OpenFile(name, kOpenReadOnly));
    EXPECT_EQ(f->IsOpen(), -1) << yulcore::ToUTF8(name);
  }
  // Static so that the lambda can set it without a capture, which keeps it convertible to a plain
  // function pointer.
  static bool called = false;
  ASSERT_TRUE(RegisterFileScheme(u"tar://", [](const char16_t* text, std::uint32_t mode) -> File* {
    called = std::u16string(text) == u"x.tar?a";
    return CreateUnopenedFile(text, mode);
  }));
  FileRef tar(OpenFile(u"TAR://x.tar?a", 0));
  EXPECT_TRUE(called);
  EXPECT_TRUE(RegisterFileScheme(u"tar://", nullptr));
  EXPECT_FALSE(RegisterFileScheme(u"ftp://", nullptr));
  // The table is the process's: the archive class goes back for the cases
  // that run after this one.
  EXPECT_TRUE(RegisterFileScheme(
      u"tar://", [](const char16_t* text, std::uint32_t mode) -> File* { return new TARFile(text, mode); }));
}

TEST(OpenFileTest, MemberPathsNormaliseAndMatch) {
  // The empty part and the dot vanish, and ".." removes c, leaving a/b/d. At the root ".." has
  // nothing to remove, and backslashes are kept as written.
  EXPECT_EQ(NormalizePath(u"a//b/./c/../d"), u"a/b/d");
  EXPECT_EQ(NormalizePath(u"/../x"), u"/x");
  EXPECT_EQ(NormalizePath(u"a\\b\\..\\c"), u"a\\c");
  // The part up to the ampersand is skipped; case and the kind of slash do not matter.
  EXPECT_TRUE(MatchEntryName(u"comp=none&Dir\\File.TXT", u"dir/file.txt"));
  EXPECT_TRUE(MatchEntryName(u"/dir/a", u"dir/a"));
  EXPECT_FALSE(MatchEntryName(u"dir/a", u"dir/ab"));
  // Compares UTF-16 with UTF-8 bytes, where C3 A9 is U+00E9.
  EXPECT_TRUE(MatchEntryNameA(u"\u00e9t\u00e9.txt", "\xC3\xA9t\xC3\xA9.TXT"));
}

}  // namespace
}  // namespace qd::os
