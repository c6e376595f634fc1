// The further streams of one file: with multiple sequences on, the file
// importer asks the plug-in for stream 0, 1, 2 ... (the index in the file
// information) while it answers that another follows, each through an
// instance of its own, and gives up on a plug-in that never stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "CVM/CVM.h"
#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "ImporterObjectFakes.h"
#include "testing/TempFiles.h"

namespace {

using ingesthub_test::FakeModule;
using QV::FileImporter;

constexpr std::int32_t kOpenFile = 39, kCloseFile = 9, kGetInfo = 37;
constexpr std::int32_t kAnotherFollows = 18, kLastStream = 19;
// The fake plug-in's own end: past this many descriptions it says the
// stream is the last, so that a host that never stops asking still ends.
constexpr int kFakeCap = 1000;

class MultipleSequences {
 public:
  explicit MultipleSequences(bool on) { CVM::Feature::SetMultipleSequences(on); }
  ~MultipleSequences() { CVM::Feature::SetMultipleSequences(false); }
};

// A plug-in that describes a file as `streams` streams (the video and the
// first sound in stream 0, one sound in each further one), or, with
// `streams` 0, as ever more streams of sound.
struct StreamingPlugin {
  explicit StreamingPlugin(int streams) : streams(streams) {
    path = kelvra::testkit::TempPath("streams-" + std::to_string(serial++) + ".kvr");
    std::ofstream(path) << "clip";
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
    module->handler = [this](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      if (selector == kOpenFile) ++opens;
      if (selector == kCloseFile) ++closes;
      if (selector != kGetInfo) return 0;
      std::int32_t index = 0;
      std::memcpy(&index, reinterpret_cast<const std::uint8_t*>(p2) + kFileInfo_StreamIndex, sizeof index);
      asked.push_back(index);
      const QV::FileInformation info = index == 0 && this->streams > 0 ? ingesthub_test::MovieInfo(100)
                                                                       : ingesthub_test::AudioOnly(192000);
      std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
      if (static_cast<int>(asked.size()) >= kFakeCap) return kLastStream;
      return this->streams == 0 || index + 1 < this->streams ? kAnotherFollows : kLastStream;
    };
  }
  std::int32_t Open() {
    const std::u16string wide(path.begin(), path.end());
    return ingesthub_test::OpenFileImporter(module, wide, &object, &importer);
  }

  static inline int serial = 0;
  int streams;
  std::string path;
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  FileImporter* importer = nullptr;
  std::vector<std::int32_t> asked;
  int opens = 0;
  int closes = 0;
};

TEST(FileImporter, FurtherStreamsAreAskedForByTheirIndexUntilThePluginSaysTheLastFollows) {
  struct Case {
    const char* name;
    bool multipleSequences;
    int streams;
    std::vector<std::int32_t> asked;
    std::int32_t audioStreams;
  } cases[] = {
      {"four streams followed", true, 4, {0, 1, 2, 3}, 4},
      {"one stream alone", true, 1, {0}, 1},
      // Off, as in the program: the plug-in's "another follows" reads as a
      // file of one stream.
      {"multiple sequences off", false, 4, {0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultipleSequences option(c.multipleSequences);
    StreamingPlugin plugin(c.streams);
    ASSERT_GE(plugin.Open(), 0);
    EXPECT_EQ(plugin.asked, c.asked);
    EXPECT_EQ(plugin.opens, static_cast<int>(c.asked.size())) << "one instance opened for each stream";
    EXPECT_EQ(plugin.closes, 0);
    EXPECT_EQ(plugin.importer->GetStreamFileCount(), static_cast<std::int32_t>(c.asked.size()));
    EXPECT_EQ(plugin.importer->Importer::GetStreamCount(YW::kMediaType_Video), 1);
    EXPECT_EQ(plugin.importer->Importer::GetStreamCount(YW::kMediaType_Audio), c.audioStreams);
  }
}

TEST(FileImporter, APluginThatNeverStopsSayingAnotherStreamFollowsFailsTheOpenAtTheBound) {
  MultipleSequences option(true);
  StreamingPlugin plugin(0);
  EXPECT_EQ(plugin.Open(), static_cast<std::int32_t>(0xA0070010u));
  constexpr auto bound = static_cast<int>(FileImporter::kMaxStreamFiles);
  ASSERT_EQ(static_cast<int>(plugin.asked.size()), bound)
      << "the host must stop asking before the plug-in does";
  for (int i = 0; i < bound; ++i)
    EXPECT_EQ(plugin.asked[static_cast<std::size_t>(i)], i) << "asked once each";
  EXPECT_EQ(plugin.opens, bound);
  EXPECT_EQ(plugin.closes, bound) << "every instance is closed again";
  EXPECT_EQ(plugin.importer->GetStreamFileCount(), 0);
  EXPECT_EQ(plugin.importer->Importer::GetStreamCount(YW::kMediaType_Audio), 0);
}

}  // namespace
