/*
 * Checks the two-way tables of QV::FileTypeServer: extensions to file types, and file types to
 * importer modules with their priorities and flags. Each server test fills a fresh server through
 * AddExtension and AddCrossReference, then queries it, so the order of the registrations is part
 * of what is tested. The path lookup joins both tables: the extension gives the types, the types
 * give the modules, and a module's own filter can still drop it. The last test covers the string
 * tokenizer on its own.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "FakeMediaModule.h"
#include "Importer/FileTypeServer.h"
#include "StringUtilities.h"
#include "yulcore/Contract.h"

namespace {

using QV::FileTypeServer;

// The same four bytes in opposite orders: 4D 6F 6F 56 reversed is 56 6F 6F 4D.
constexpr std::int32_t kMooV = 0x4D6F6F56, kVooM = 0x566F6F4D;

using FakeModule = ingesthub_testing::FakeMediaModule;

TEST(FileTypeServer, ExtensionsToFileTypes) {
  FileTypeServer server;
  // An extension listed by several types resolves to the smallest type number, whatever the order:
  // .mov gets 10 though 20 came first, and .mxf keeps -5 though 3 came later.
  server.AddExtension(20, u".mov");
  server.AddExtension(10, u".Mov");
  server.AddExtension(10, u".avi");
  server.AddExtension(-5, u".mxf");
  server.AddExtension(3, u".mxf");
  struct Case {
    std::u16string extension;
    std::int32_t type;
  };
  // Lookup ignores case but needs the leading dot; 0 means that no type was found.
  const Case cases[] = {
      {u".mov", 10}, {u".MOV", 10}, {u"mov", 0}, {u".avi", 10}, {u".mxf", -5}, {u".wav", 0}, {u"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(server.FindFileTypeFromExtension(c.extension), c.type) << c.extension.size();
  // Type 10 has two extensions; the first registered is returned, in upper case.
  EXPECT_EQ(server.FindExtensionFromFileType(10), u".MOV");
  EXPECT_EQ(server.FindExtensionFromFileType(99), u"");
}

TEST(FileTypeServer, UpperCasingTouchesOnlyAToZ) {
  FileTypeServer server;
  server.AddExtension(1, u".\u00e9\u0131\u4e2dz");  // é, dotless i, a CJK unit: kept as they are
  EXPECT_EQ(server.FindExtensionFromFileType(1), u".\u00e9\u0131\u4e2dZ");
  EXPECT_EQ(QV::UpperCaseASCII(u"a\uff41z\u0101"), u"A\uff41Z\u0101");
  EXPECT_TRUE(QV::EqualsIgnoreCase(u".mOv", u".MOV"));
  EXPECT_FALSE(QV::EqualsIgnoreCase(u"\u00e9", u"\u00c9"));
}

TEST(FileTypeServer, ModulesByPriority) {
  FileTypeServer server;
  // Two modules share priority 200 so that the cases below can tell which one a tie picks.
  auto first = FakeModule::Make(100), second = FakeModule::Make(200), third = FakeModule::Make(200);
  server.AddCrossReference(kMooV, 1, 0, first);
  server.AddCrossReference(kMooV, 2, 0, second);
  server.AddCrossReference(kMooV, 3, 0, third);
  struct Case {
    std::int32_t type, priority;
    bool next;
    QV::IMediaModule* expected;
  };
  // Priority -1 asks for the highest, and a tie goes to the module registered first. Another
  // priority must match exactly, so 150 finds nothing. The next search takes the best one strictly
  // below the given priority: from 200 it skips the equal third module and reaches 100, and 300
  // need not be registered itself.
  const Case cases[] = {
      {kMooV, -1, false, second.Get()},  {kVooM, -1, false, second.Get()}, {kMooV, 100, false, first.Get()},
      {kMooV, 200, false, second.Get()}, {kMooV, 150, false, nullptr},     {kMooV, 200, true, first.Get()},
      {kMooV, 100, true, nullptr},       {kMooV, 300, true, second.Get()}, {7, -1, false, nullptr},
  };
  for (const Case& c : cases) {
    const auto found = c.next ? server.FindNextModuleByPriority(c.type, c.priority)
                              : server.FindModuleByPriority(c.type, c.priority);
    EXPECT_EQ(found.Get(), c.expected) << c.type << " " << c.priority << " " << c.next;
  }
  // An empty module reference is refused with a contract violation.
  EXPECT_THROW(server.AddCrossReference(kMooV, 4, 0, {}), yulcore::debug::ContractViolation);
}

TEST(FileTypeServer, KindsComeFromTheFirstCrossReference) {
  FileTypeServer server;
  server.AddCrossReference(kMooV, 1, QV::kFileTypeAudioVideo | QV::kFileTypeCanWriteMetaData,
                           FakeModule::Make(1, u"", true));
  server.AddCrossReference(kMooV, 2, QV::kFileTypeStill, FakeModule::Make(2));
  server.AddCrossReference(5, 1, QV::kFileTypeAudioOnly, FakeModule::Make(1));
  EXPECT_TRUE(server.ImporterIsAudioVideo(kMooV));
  EXPECT_TRUE(server.ImporterIsAudioVideo(kVooM));  // either byte order
  EXPECT_FALSE(server.ImporterIsStill(kMooV));      // only the second has it
  EXPECT_TRUE(server.ImporterCanWriteMetaData(kMooV));
  EXPECT_FALSE(server.ImporterCanWriteMetaData(kVooM));  // exact key only
  EXPECT_TRUE(server.ImporterIsSynthetic(kMooV));
  EXPECT_FALSE(server.ImporterIsSynthetic(kVooM));
  EXPECT_TRUE(server.ImporterIsAudioOnly(5));
  EXPECT_FALSE(server.ImporterIsAudioOnly(6));
}

using Listed = std::vector<std::pair<std::int32_t, QV::IMediaModule*>>;

// Reduces the references to raw pointers that EXPECT_EQ can compare; these own nothing, so the
// modules must be held elsewhere.
Listed Plain(const std::vector<FileTypeServer::TypedModule>& modules) {
  Listed plain;
  for (const auto& [type, module] : modules) plain.emplace_back(type, module.Get());
  return plain;
}

TEST(FileTypeServer, ModulesForAPath) {
  FileTypeServer server;
  auto low = FakeModule::Make(100, u"*.MOV;*.QT"), highA = FakeModule::Make(200, u"*.mov"),
       highB = FakeModule::Make(200, u"*.MOV"), notClaiming = FakeModule::Make(300, u"*.AVI");
  server.AddExtension(10, u".MOV");
  // Both types list .MOV, so the path lookup must gather modules from 10 and 20, not just from the
  // smallest type.
  server.AddExtension(20, u".MOV");
  server.AddCrossReference(10, 1, 0, low);
  server.AddCrossReference(10, 2, 0, highA);
  server.AddCrossReference(10, 3, 0, notClaiming);  // its type lists .MOV, its own filter does not
  server.AddCrossReference(20, 4, 0, highB);

  std::vector<FileTypeServer::TypedModule> modules;
  server.GetPriorityOrderedModulesByFilePath(u"/card/clip.mov", &modules);
  // Higher priority first; of equal priorities the later registration first.
  EXPECT_EQ(Plain(modules), (Listed{{20, highB.Get()}, {10, highA.Get()}, {10, low.Get()}}));

  // The list of an extension is kept, whatever registers later.
  server.AddCrossReference(20, 5, 0, FakeModule::Make(900, u"*.MOV"));
  std::vector<FileTypeServer::TypedModule> again;
  // Another path with the same extension shares the kept list; a fresh one would start with the
  // module of priority 900.
  server.GetPriorityOrderedModulesByFilePath(u"OTHER.MOV", &again);
  EXPECT_EQ(Plain(again), Plain(modules));

  for (const std::u16string path : {u"/card/noextension", u"/card/clip.wav"}) {
    // The vector still holds the earlier results, so finding it empty shows that the call clears
    // its output.
    server.GetPriorityOrderedModulesByFilePath(path, &modules);
    EXPECT_TRUE(modules.empty());
  }
  // Nothing was cached for .WAV: a type registered now is found.
  server.AddExtension(30, u".wav");
  server.AddCrossReference(30, 6, 0, FakeModule::Make(1, u"*.WAV"));
  server.GetPriorityOrderedModulesByFilePath(u"/card/clip.wav", &modules);
  EXPECT_EQ(modules.size(), 1u);
}

TEST(StringTokenizer, TokensBetweenDelimiters) {
  QV::StringTokenizer tokens(u"*.MOV;*.QT");
  std::vector<std::u16string> seen;
  std::u16string token;
  while (tokens.NextToken(u"*.", &token)) seen.push_back(token);
  // Each character of the delimiter string splits by itself, and adjacent delimiters yield empty
  // tokens. The semicolon is not among them, so it stays attached to MOV.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"", u"", u"MOV;", u"", u"QT"}));
}

}  // namespace
