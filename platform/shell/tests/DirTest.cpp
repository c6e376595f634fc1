/*
 * Checks folder lookup through the environment: a folder's own variable wins, and with it unset
 * the documents folder comes from XDG_DOCUMENTS_DIR, then from Documents under HOME. The steps
 * share one process environment, so each unsetenv has to run before the next fallback is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/Dir.h"

namespace yulcore::filesupport {
namespace {

// Each folder follows its variable first and falls back in order.
TEST(Dir, FoldersFollowTheirVariables) {
  ::setenv("KELVRA_PREFS_DIR", "/tmp/prefs", 1);
  ::setenv("KELVRA_DOCS_DIR", "/tmp/docs", 1);
  ::setenv("KELVRA_DATA_DIR", "/tmp/data", 1);
  EXPECT_EQ(Dir::PrefDir().FullPath(), u"/tmp/prefs");
  EXPECT_EQ(commondirs::UserDocsDir().FullPath(), u"/tmp/docs");
  EXPECT_EQ(commondirs::ResourcesDir().FullPath(), u"/tmp/data");
  ::unsetenv("KELVRA_DOCS_DIR");
  ::unsetenv("KELVRA_DATA_DIR");
  ::setenv("XDG_DOCUMENTS_DIR", "/tmp/xdgdocs", 1);
  EXPECT_EQ(Dir::UserDocsDir().FullPath(), u"/tmp/xdgdocs");
  ::unsetenv("XDG_DOCUMENTS_DIR");
  ::setenv("HOME", "/home/crew", 1);
  EXPECT_EQ(Dir::UserDocsDir().FullPath(), u"/home/crew/Documents");
  const std::u16string package = Dir::PackageDir().FullPath();
  EXPECT_TRUE(package.ends_with(u"/bin")) << "the test program's folder";
  // KELVRA_DATA_DIR is unset by now, so the resources folder derives from the package folder.
  EXPECT_EQ(Dir::ResourcesDir().FullPath(), package + u"/resources");
}

}  // namespace
}  // namespace yulcore::filesupport
