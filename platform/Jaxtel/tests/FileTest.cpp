/*
 * Checks the file layer against real files: paths are resolved to a FileSpec, a File opens and
 * decodes what it names, and a Folder hands its entries to a filter. Each test works in a
 * temporary folder that it removes at the end. Operations answer with a number, 0 for success, and
 * the tests check the output text along with it, because a failed read must also empty it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Jaxtel/ZqCore.h"
#include "Jaxtel/ZqFile.h"
#include "testing/TempFiles.h"

namespace {

using ZqCore::File;
using ZqCore::FileSpec;

// Widens each byte to one UTF-16 unit, which is right for ASCII paths only. A path that fails to
// resolve is reported, but the test goes on with the spec as it is.
FileSpec Spec(const std::string& path) {
  FileSpec spec;
  EXPECT_EQ(spec.resolve(std::u16string(path.begin(), path.end())), 0) << path;
  return spec;
}

// A fresh folder of this test alone.
std::string TempDir(const std::string& name) { return kelvra::testkit::NewTempDir(name); }

// Binary mode puts the bytes on disk exactly as given. The temporary stream closes at the end of
// its statement, so the file is complete when its path is returned. Folders named in `name` must
// exist already.
std::string Write(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  return dir + "/" + name;
}

// Each file's mark, what a read in the encoding asked for gives, and the
// script text rule's answer.
TEST(JaxtelFile, ReadsTextInTheEncodingOfItsMarkOrTheOneAsked) {
  const std::string dir = TempDir("encodings");
  // `mark` is the encoding reported right after opening, empty when the file has no mark. Contents
  // with zero bytes need a std::string with an explicit length, or they would end at the first
  // zero. The mark FF FE 00 00 begins like the UCS-2LE one, so the longer has to be recognised
  // first; 00 F6 01 00 is then U+1F600, a surrogate pair in the result.
  struct Case {
    const char* name;
    std::string bytes;
    const char* mark;
    const char* asked;  // "" keeps the mark's
    int code;
    std::u16string text;
    std::u16string scriptText;  // ReadScriptText
  } cases[] = {
      {"plain.js", "caf\xC3\xA9", "", "UTF-8", 0, u"caf\u00e9", u"caf\u00e9"},
      {"mark8.js", "\xEF\xBB\xBFx", "UTF-8", "", 0, u"x", u"x"},
      {"ucs2le.js", std::string("\xFF\xFEh\0i\0", 6), "UCS-2LE", "", 0, u"hi", u"hi"},
      {"ucs2be.js", std::string("\xFE\xFF\0h\0i", 6), "UCS-2BE", "", 0, u"hi", u"hi"},
      {"ucs4le.js", std::string("\xFF\xFE\0\0\x00\xF6\x01\0", 8), "UCS-4LE", "", 0, u"\U0001F600",
       u"\U0001F600"},
      {"ucs4be.js", std::string("\0\0\xFE\xFF\0\0\0A", 8), "UCS-4BE", "", 0, u"A", u"A"},
      // Not UTF-8: 37 as UTF-8, the system encoding reads every byte.
      {"latin1.js", "caf\xE9!", "", "UTF-8", ZqCore::kFileErrorEncoding, u"", u"caf\u00e9!"},
      {"latin1b.js", "caf\xE9!", "", "ISO-8859-1", 0, u"caf\u00e9!", u"caf\u00e9!"},
      // A character cut short by the end is 38; a surrogate in UTF-8 is 37.
      {"cut.js", "ab\xE2\x82", "", "UTF-8", ZqCore::kFileErrorTruncated, u"", u"ab\u00e2\u0082"},
      {"surrogate.js", "\xED\xA0\x80", "", "UTF-8", ZqCore::kFileErrorEncoding, u"", u"\u00ed\u00a0\u0080"},
      {"overlong.js", "\xC0\xAF", "", "UTF-8", ZqCore::kFileErrorEncoding, u"", u"\u00c0\u00af"},
      {"oddunit.js", std::string("\xFF\xFEh\0i", 5), "UCS-2LE", "", ZqCore::kFileErrorTruncated, u"", u""},
      {"empty.js", "", "", "UTF-8", 0, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileSpec spec = Spec(Write(dir, c.name, c.bytes));
    File file(spec);
    ASSERT_EQ(file.open(), 0);
    EXPECT_EQ(file.getEncoding(), c.mark);
    // Set after open, which determines the mark's encoding, and before the first read.
    if (*c.asked != 0) file.setEncoding(c.asked);
    // Filled beforehand, so the comparison fails if an unsuccessful read leaves old text in place.
    std::u16string text = u"left over";
    EXPECT_EQ(file.read(text), c.code);
    EXPECT_EQ(text, c.text);
    std::u16string script;
    // Unmarked text that is not UTF-8 is read again in the system encoding and succeeds. A marked
    // file gets no second try: in oddunit.js one byte is left after the "h", half a unit, so 38
    // stays.
    EXPECT_EQ(ZqCore::ReadScriptText(spec, script), std::string(c.name) == "oddunit.js" ? 38 : 0);
    EXPECT_EQ(script, c.scriptText);
  }
  // A read of a few characters goes on where it stopped; a rewind starts
  // again behind the mark.
  File file(Spec(Write(dir, "parts.js",
                       "\xEF\xBB\xBF"
                       "abc\xC3\xA9")));
  ASSERT_EQ(file.open(), 0);
  std::u16string text;
  // The limit counts characters behind the mark: "ab" now, and the next read takes the rest.
  EXPECT_EQ(file.read(text, 2), 0);
  EXPECT_EQ(text, u"ab");
  EXPECT_EQ(file.read(text), 0);
  EXPECT_EQ(text, u"c\u00e9");
  file.rewind();
  EXPECT_EQ(file.read(text, 1), 0);
  EXPECT_EQ(text, u"a");
  std::filesystem::remove_all(dir);
}

// Only regular files of at most 16 MiB are read, at once whatever the file.
TEST(JaxtelFile, OpensOnlyRegularFilesOfBoundedSize) {
  const std::string dir = TempDir("kinds");
  const std::string fifo = dir + "/fifo";
  // Fatal, because without the FIFO its case would only test a missing file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big.js";
  std::ofstream(big).close();
  // Sets the length without writing the content: one byte over the limit here, and exactly at the
  // limit for the file below, which must still open.
  std::filesystem::resize_file(big, File::kMaxBytes + 1);
  const std::string exact = dir + "/exact.js";
  std::ofstream(exact).close();
  std::filesystem::resize_file(exact, File::kMaxBytes);
  const struct {
    std::string path;
    int code;
  } cases[] = {
      {dir + "/missing.js", ZqCore::kFileErrorOpen},
      {dir, ZqCore::kFileErrorNotRegular},
      {"/dev/zero", ZqCore::kFileErrorNotRegular},
      {fifo, ZqCore::kFileErrorNotRegular},
      {big, ZqCore::kFileErrorTooLarge},
      {exact, 0},
  };
  for (const auto& c : cases) {
    File file(Spec(c.path));
    // A FIFO nobody writes to, or /dev/zero, would hold a blocking open or
    // a read to the end for ever.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(file.open(), c.code) << c.path;
    if (c.code != 0) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.path;
      std::u16string text = u"x";
      // After a failed open a read answers kFileErrorOpen, whatever code the open gave, and
      // empties the text.
      EXPECT_EQ(file.read(text), ZqCore::kFileErrorOpen) << c.path;
      EXPECT_EQ(text, u"") << c.path;
    }
  }
  // An empty path is refused when it is resolved, before there is a file to open.
  FileSpec none;
  EXPECT_EQ(none.resolve(u""), ZqCore::kFileErrorOpen);
  std::filesystem::remove_all(dir);
}

TEST(JaxtelFile, SpecsResolveAndFoldersHandTheirEntriesToAFilter) {
  const std::string dir = TempDir("folder");
  std::filesystem::create_directories(dir + "/sub/deeper");
  const char* home = std::getenv("HOME");
  // HOME and the current folder belong to the whole process. Both are noted here and put back at
  // the end, so later tests do not run with a removed folder.
  const std::string savedHome = home != nullptr ? home : "";
  const std::filesystem::path savedFolder = std::filesystem::current_path();
  for (const char* name : {"b.jsx", "a.js", "notes.txt", "sub/c.jsxinc", "sub/deeper/d.js"})
    Write(dir, name, "1");
  // Paths: "~" is the home folder, a relative one starts here, "." and
  // ".." steps go.
  ::setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(Spec("~/sub/../a.js").path(), dir + "/a.js");
  // The "." step and the doubled slash vanish, and ".." then leads from the file to its folder.
  EXPECT_EQ(Spec(dir + "/./sub//c.jsxinc").changed(u"..").path(), dir + "/sub");
  // With true, a folder's text ends in a backslash; a file's does not.
  EXPECT_EQ(Spec(dir + "/sub").getAbsoluteURI(true), std::u16string(dir.begin(), dir.end()) + u"/sub\\");
  EXPECT_EQ(Spec(dir + "/a.js").getAbsoluteURI(true), std::u16string(dir.begin(), dir.end()) + u"/a.js");
  EXPECT_EQ(Spec(dir + "/a.js").getName(), u"a.js");
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  EXPECT_EQ(Spec("sub").path(), dir + "/sub");
  EXPECT_TRUE(Spec("sub").isFolder());
  EXPECT_FALSE(Spec("none").exists());

  // The pattern takes .js, .jsx and .jsxinc but not notes.txt. Folders are reported although their
  // names do not match it.
  struct Recorder : ZqCore::FileFilter {
    Recorder() : ZqCore::FileFilter(u"*.js*") {}
    std::vector<std::string> seen;
    void onFile(const FileSpec& file) override { seen.push_back("file " + file.path()); }
    void onFolder(const FileSpec& folder) override { seen.push_back("folder " + folder.path()); }
  };
  // Depth 1 reports sub without entering it. Depth 3 gets as far as sub/deeper/d.js, which lies on
  // the third level.
  for (int depth : {1, 3}) {
    Recorder filter;
    ASSERT_EQ(ZqCore::Folder(Spec(dir)).iterate(filter, depth), 0);
    // Sorting both lists makes the comparison independent of the order in which entries are found.
    std::sort(filter.seen.begin(), filter.seen.end());
    std::vector<std::string> expected = {"file " + dir + "/a.js", "file " + dir + "/b.jsx",
                                         "folder " + dir + "/sub"};
    if (depth == 3) {
      expected.push_back("file " + dir + "/sub/c.jsxinc");
      expected.push_back("file " + dir + "/sub/deeper/d.js");
      expected.push_back("folder " + dir + "/sub/deeper");
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(filter.seen, expected) << depth;
  }
  Recorder filter;
  EXPECT_EQ(ZqCore::Folder(Spec(dir + "/none")).iterate(filter, 1), ZqCore::kFileErrorOpen);

  ::setenv("HOME", savedHome.c_str(), 1);
  std::filesystem::current_path(savedFolder);
  std::filesystem::remove_all(dir);

  // The startup folder is recognised by an entry called Jaxtel_tests, so the test depends on that
  // name.
  std::string startup;
  ASSERT_EQ(ZqCore::FileUtils::getStartupDir(startup), 0);
  EXPECT_TRUE(std::filesystem::exists(startup + "/Jaxtel_tests")) << startup;
}

}  // namespace
