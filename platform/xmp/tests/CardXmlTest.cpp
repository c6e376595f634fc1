/*
 * Checks the card XML reader: what it puts into the element tree, what it refuses, the size limit
 * for files and parsing from several threads. Apart from the limit test, which goes through real
 * files, the cases pass a string to Reads. The caller owns the root element that the reader fills,
 * and after a refusal that root has to be empty and fit for the next read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempFiles.h"
#include "xmp/CardXml.h"

namespace {

bool Reads(const std::string& text, xmp::CardXmlElement& root) {
  return xmp::ReadCardXmlBuffer(text.data(), text.size(), root);
}

TEST(CardXml, ReadsElementsAttributesAndText) {
  xmp::CardXmlElement root;
  ASSERT_TRUE(Reads("<a x='1'><b>one<![CDATA[ two]]></b><b/><c y='&amp;'/></a>", root));
  EXPECT_EQ(root.name, "a");
  EXPECT_EQ(root.Attribute("x"), "1");
  EXPECT_EQ(root.Attribute("missing"), "");
  ASSERT_EQ(root.children.size(), 3u);
  EXPECT_EQ(root.Child("b")->text, "one two");
  EXPECT_EQ(root.Child("c")->Attribute("y"), "&");
  EXPECT_EQ(root.Child("d"), nullptr);
}

TEST(CardXml, RefusesWhatACardNeverHolds) {
  // Each entity from l1 to l9 repeats the one before it ten times, so l9 stands for 10^9 copies of
  // "lol" in a text of under a kilobyte.
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 'lol'>";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><a>&l9;</a>";
  // The 100 levels are properly closed, so only their depth can be the reason for the refusal.
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"outside entity", "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>"},
      {"outside DTD", "<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a/>"},
      {"inner entity", "<!DOCTYPE a [<!ENTITY x 'text'>]><a>&x;</a>"},
      {"billion laughs", laughs},
      {"undeclared entity", "<a>&x;</a>"},
      {"not well-formed", "<a><b></a>"},
      {"nested too deep", deep},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    xmp::CardXmlElement root;
    EXPECT_FALSE(Reads(c.text, root)) << c.what;
    // "<a><b></a>" goes wrong only after a has been opened, so this catches a half-built tree left
    // behind.
    EXPECT_TRUE(root.name.empty() && root.children.empty()) << c.what;
    // A refused file leaves the reader as it was for the next one.
    EXPECT_TRUE(Reads("<P2Main><ClipName>0001AB</ClipName></P2Main>", root)) << c.what;
    EXPECT_EQ(root.Child("ClipName")->text, "0001AB") << c.what;
  }
}

TEST(CardXml, FilesAboveTheLimitAreNotParsed) {
  const std::string path = kelvra::testkit::TempPath("big.XML");
  // The two tags add 7 bytes to a body that already has the limit's size.
  std::string text = "<a>" + std::string(xmp::kMaxCardXmlBytes, ' ') + "</a>";
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, text));
  xmp::CardXmlElement root;
  EXPECT_FALSE(xmp::ReadCardXmlFile(path, root));
  // This drops the end tag and some spaces; the 4 bytes of "</a>" then bring the file to exactly
  // the limit, which is still read.
  text.resize(xmp::kMaxCardXmlBytes - 4);
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, text + "</a>"));
  EXPECT_TRUE(xmp::ReadCardXmlFile(path, root));
  EXPECT_FALSE(xmp::ReadCardXmlFile(kelvra::testkit::TempPath("missing.XML"), root));
}

// Workers parse at once from the first use on: the parser library is started
// once for the process and never stopped under a parse.
TEST(CardXml, ParsesOnManyThreadsFromTheStart) {
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        xmp::CardXmlElement root;
        // The && keeps the Child calls off a tree that was not read.
        if (Reads("<P2Main><ClipContent><ClipName>0001AB</ClipName></ClipContent></P2Main>", root) &&
            root.Child("ClipContent")->Child("ClipName")->text == "0001AB")
          ++good;
      }
    });
  // The threads use good by reference, so they have to end before it is read.
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(good.load(), 8 * 50);
}

}  // namespace
