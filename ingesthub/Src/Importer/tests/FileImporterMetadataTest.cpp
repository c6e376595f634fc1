/*
 * Opens file importers over a scripted plug-in module and checks what they make of its answers:
 * field order, alpha, time ranges, timecode and names, and the closing of the file. A case gives
 * Opened its metadata blocks, file information and time record; the constructor installs the
 * handler, opens the file and keeps the result, which is checked before the importer is read in
 * most cases. Metadata passes through the handler in two steps, a size query with a null buffer
 * and then the copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"

namespace {

using ingesthub_test::FakeModule;
using QV::FileImporter;
using yulmediatypes::kTicksPerSecond;

constexpr std::int32_t kOpenFile = 39, kGetInfo = 37, kGetMetaData = 23, kGetTimeInfo = 52;
// The codes hold their four characters from the high byte down. Fiel and FIEL differ only in case,
// yet they are separate blocks with different layouts.
constexpr std::uint32_t kFiel = 0x4669656Cu, kFIEL = 0x4649454Cu, kFXTC = 0x46585443u, kALFA = 0x414C4641u,
                        kADsc = 0x41447363u;

// Lays the words out low byte first, so 2500 becomes C4 09 00 00. The size only pads and never
// cuts: two words with size 6 still give 8 bytes.
std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words, std::size_t size = 0) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  if (size > bytes.size()) bytes.resize(size, 0);
  return bytes;
}

// A file importer over a scripted module: the file opens, its information
// is a movie, and the plug-in keeps the metadata blocks and the time
// record a test gives it.
struct Opened {
  explicit Opened(std::map<std::uint32_t, std::vector<std::uint8_t>> blocks, QV::FileInformation info = {},
                  std::vector<std::uint8_t> timeInfo = {}, std::int32_t timeAnswer = 0)
      : blocks_(std::move(blocks)) {
    // Information without video, the default argument included, is replaced as a whole by the
    // standard movie, so a caller's own values survive only if its record has video.
    if (info.Get8(kFileInfo_HasVideo) == 0) {
      info = ingesthub_test::MovieInfo();
      info.Set8(kFileInfo_FieldType, 3);
    }
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
    // The handler keeps this object's address, so an Opened must stay where it was built. The
    // information and the time record are copied in, while the blocks and flags are read afresh at
    // each call.
    module->handler = [this, info, timeInfo, timeAnswer](std::int32_t selector, std::intptr_t,
                                                         std::intptr_t p2) -> std::int32_t {
      switch (selector) {
        case kOpenFile:
          return 0;
        case kGetInfo:
          std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
          return 0;
        case kGetMetaData: {
          auto* record = reinterpret_cast<ImporterMetaDataRecord*>(p2);
          // Counted before any answer is chosen, so refused calls and size queries count too.
          ++metadataCalls;
          if (unsupported) return 3;
          if (hugeBlock) {
            record->size = FileImporter::kMaxMetadataBlock + 1;
            return 0;
          }
          const auto found = blocks_.find(record->blockID);
          if (found == blocks_.end()) return 1;
          // A null buffer asks for the size alone; the next call brings a buffer and its size, and
          // the copy is held to the smaller of the two lengths.
          if (record->buffer == nullptr) {
            record->size = static_cast<std::uint32_t>(found->second.size());
            return 0;
          }
          std::memcpy(record->buffer, found->second.data(),
                      std::min<std::size_t>(record->size, found->second.size()));
          return 0;
        }
        case kGetTimeInfo:
          if (!timeInfo.empty()) std::memcpy(reinterpret_cast<void*>(p2), timeInfo.data(), timeInfo.size());
          return timeAnswer;
        default:
          return 3;
      }
    };
    // Comes last because opening already calls the handler. The flags below are still false at
    // this point, so a test that sets them changes only later reads.
    result = ingesthub_test::OpenFileImporter(module, u"/media/clip.kvr", &object, &importer);
  }
  KWB::InterfaceRef<QV::VideoImporterStream> Video() { return importer->GetVideoStream(0); }

  std::map<std::uint32_t, std::vector<std::uint8_t>> blocks_;
  bool unsupported = false;
  bool hugeBlock = false;
  int metadataCalls = 0;
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  FileImporter* importer = nullptr;
  std::int32_t result = -1;
};

// Fiel carries its value from byte 2: 0 is progressive, 1 upper first, 5 lower first. FIEL carries
// two, from bytes 6 and 10: the first tells whether there are fields, the second which leads, so
// 1, 1 is lower first and 1, 0 upper first. FXTC alone means progressive but yields to Fiel. With
// no usable block the type is unknown and marked as guessed, although the file information has a
// field type set.
TEST(FileImporterMetadata, FieldOrderFromTheBlocks) {
  struct Case {
    const char* name;
    std::map<std::uint32_t, std::vector<std::uint8_t>> blocks;
    yulmediatypes::FieldType field;
    bool guessed;
  } cases[] = {
      {"no blocks", {}, yulmediatypes::kFieldType_Unknown, true},
      {"Fiel 0", {{kFiel, Words({0, 0}, 6)}}, yulmediatypes::kFieldType_Progressive, false},
      {"Fiel 1", {{kFiel, {0, 0, 1, 0, 0, 0}}}, yulmediatypes::kFieldType_UpperFirst, false},
      {"Fiel 5", {{kFiel, {0, 0, 5, 0, 0, 0}}}, yulmediatypes::kFieldType_LowerFirst, false},
      {"FIEL 1, 1",
       {{kFIEL, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}},
       yulmediatypes::kFieldType_LowerFirst,
       false},
      {"FIEL 1, 0",
       {{kFIEL, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}}},
       yulmediatypes::kFieldType_UpperFirst,
       false},
      {"FIEL 0", {{kFIEL, std::vector<std::uint8_t>(14, 0)}}, yulmediatypes::kFieldType_Progressive, false},
      {"FXTC", {{kFXTC, {9}}}, yulmediatypes::kFieldType_Progressive, false},
      {"Fiel first",
       {{kFiel, {0, 0, 1, 0, 0, 0}}, {kFXTC, {9}}},
       yulmediatypes::kFieldType_UpperFirst,
       false},
      // A block too short for its value is no answer.
      {"short Fiel", {{kFiel, {0, 0, 1}}}, yulmediatypes::kFieldType_Unknown, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened opened(c.blocks);
    ASSERT_GE(opened.result, 0);
    EXPECT_EQ(opened.Video()->GetFieldType(), c.field);
    EXPECT_EQ(opened.Video()->IsFieldTypeGuessed(), c.guessed);
  }
}

TEST(FileImporterMetadata, AlphaFromTheALFABlock) {
  QV::FileInformation info = ingesthub_test::MovieInfo();
  info.Set16(kFileInfo_PixelDepth, 32);
  struct Case {
    std::uint8_t kind;
    std::uint32_t expectedKind;
    std::uint32_t matte;
    bool inverted;
  } cases[] = {{1, 2, 0x030201, false}, {0, 1, 0, false}, {2, 3, 0, false}, {3, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // Byte 2 holds the inversion flag, bytes 6 to 8 the matte colour and byte 9 the kind. The
    // colour is read low byte first, so 1, 2, 3 gives 0x030201, and it counts only for kind 1: the
    // other kinds carry the same bytes but report 0.
    std::vector<std::uint8_t> block = {0, 0,     static_cast<std::uint8_t>(c.inverted ? 2 : 0), 0, 0, 0, 1, 2,
                                       3, c.kind};
    Opened opened({{kALFA, block}}, info);
    ASSERT_GE(opened.result, 0);
    EXPECT_EQ(opened.Video()->GetAlphaKind(), c.expectedKind);
    EXPECT_EQ(opened.Video()->GetMatteColor(), c.matte);
    EXPECT_EQ(opened.Video()->IsAlphaInverted(), c.inverted);
    EXPECT_FALSE(opened.Video()->IsAlphaGuessed());
  }
  // Without the block the importer still answers, but marks its alpha as a guess.
  Opened none({}, info);
  EXPECT_TRUE(none.Video()->IsAlphaGuessed());
}

TEST(FileImporterMetadata, BlockReadsAreBounded) {
  Opened huge({});
  huge.hugeBlock = true;
  // Drops whatever the opening read, so the count below belongs to this one read.
  huge.metadataCalls = 0;
  std::vector<std::uint8_t> bytes{1};
  // The size reported is one over the limit, so the read fails after the size query. The output is
  // emptied as well, though it went in with one byte.
  EXPECT_EQ(huge.importer->ReadMetadataBlock({}, kADsc, &bytes), static_cast<std::int32_t>(0xA00F0006u));
  EXPECT_EQ(huge.metadataCalls, 1);  // the block was never asked for
  EXPECT_TRUE(bytes.empty());

  Opened unsupported({});
  unsupported.unsupported = true;
  EXPECT_EQ(unsupported.importer->ReadMetadataBlock({}, kADsc, &bytes),
            static_cast<std::int32_t>(0xA0070077u));
  EXPECT_FALSE(unsupported.importer->IsMetaDataSupported());
  unsupported.metadataCalls = 0;
  // The importer remembers the first refusal: a read of a different block fails with the same
  // result without reaching the plug-in.
  EXPECT_EQ(unsupported.importer->ReadMetadataBlock({}, kFiel, &bytes),
            static_cast<std::int32_t>(0xA0070077u));
  EXPECT_EQ(unsupported.metadataCalls, 0);
}

// The words are a scale, a sample size and then start and end pairs. 2500 over 100 is 25 frames a
// second, and each position is divided by the sample size and rounded down to a frame: 1050 gives
// 10 and 2999 gives 29. A trailing half pair is dropped, and a zero sample size or a block without
// one full pair gives no ranges.
TEST(FileImporterMetadata, TimeRangesFromTheADscBlock) {
  const auto frame25 = kTicksPerSecond / 25;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;
    std::vector<std::pair<yulmediatypes::TickTime, yulmediatypes::TickTime>> ranges;
  } cases[] = {
      {"two ranges",
       Words({2500, 100, 0, 1000, 1050, 2999}),
       {{0, 10 * frame25}, {10 * frame25, 29 * frame25}}},
      {"half a pair", Words({25, 1, 4, 8, 12}), {{4 * frame25, 8 * frame25}}},
      {"sample size 0", Words({25, 0, 4, 8}), {}},
      {"too short", Words({25, 1, 4}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened opened({{kADsc, c.block}});
    ASSERT_GE(opened.result, 0);
    EXPECT_EQ(opened.importer->GetLoggingInfo().timeRanges, c.ranges);
  }
}

// Start and reel are cut at 18 and 40 bytes and get no terminator of their own; shorter texts end
// at the zeros the record starts with. The 20 characters of the long timecode case therefore fill
// all 18 bytes and leave no terminator.
std::vector<std::uint8_t> TimeRecord(const char* start, const char* reel, const char* description) {
  std::vector<std::uint8_t> record(kTimeInfo_DesignSize, 0);
  std::memcpy(record.data() + kTimeInfo_StartTimecode, start, std::min<std::size_t>(std::strlen(start), 18));
  std::memcpy(record.data() + kTimeInfo_ReelName, reel, std::min<std::size_t>(std::strlen(reel), 40));
  std::memcpy(record.data() + kTimeInfo_Description, description, std::strlen(description));
  // 25 frames a second, so 01:00:00:10 is 3600 * 25 + 10 = 90010 frames.
  const std::int32_t scale = 25, sample = 1;
  std::memcpy(record.data() + kTimeInfo_Scale, &scale, 4);
  std::memcpy(record.data() + kTimeInfo_SampleSize, &sample, 4);
  return record;
}

// The record is taken or dropped as a whole: a bad timecode or a control character in the reel
// name loses the other values too, and so does answer 3, however well the record is filled.
TEST(FileImporterMetadata, TimecodeAndReelFromThePlugin) {
  const auto frame25 = kTicksPerSecond / 25;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> record;
    std::int32_t answer;
    yulmediatypes::TickTime start;
    std::u16string tape;
    std::u16string comment;
  } cases[] = {
      {"timecode and reel", TimeRecord("01:00:00:10", "A001", "take 3"), 0, (3600 * 25 + 10) * frame25,
       u"A001", u"take 3"},
      {"a timecode without terminator", TimeRecord("01:00:00:10:00:00:00", "A001", ""), 0,
       yulmediatypes::kTime_Invalid, u"", u""},
      {"a control character", TimeRecord("01:00:00:10", "A\n01", ""), 0, yulmediatypes::kTime_Invalid, u"",
       u""},
      {"the plug-in keeps no times", TimeRecord("01:00:00:10", "A001", ""), 3, yulmediatypes::kTime_Invalid,
       u"", u""},
      // The names are UTF-8; bytes that are not UTF-8 are kept one a character.
      {"UTF-8 names", TimeRecord("01:00:00:10", "Bobine \xC3\xA9 \xE5\x8D\xB7", "Sc\xC3\xA8ne 1\xE7\xAC\xAC"),
       0, (3600 * 25 + 10) * frame25, u"Bobine \u00E9 \u5377", u"Sc\u00E8ne 1\u7B2C"},
      {"bytes that are not UTF-8", TimeRecord("01:00:00:10", "Rolle \xE9", "\xE5\x8D take"), 0,
       (3600 * 25 + 10) * frame25, u"Rolle \u00E9", u"\u00E5\u008D take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened opened({}, {}, c.record, c.answer);
    ASSERT_GE(opened.result, 0);
    const FileImporter::LoggingInfo logging = opened.importer->GetLoggingInfo();
    EXPECT_EQ(logging.startTime, c.start);
    EXPECT_EQ(logging.tapeName, c.tape);
    EXPECT_EQ(logging.logComment, c.comment);
    // Drop-frame is checked only where a start time was accepted.
    EXPECT_FALSE(logging.dropFrame && c.start != yulmediatypes::kTime_Invalid);
  }
}

}  // namespace

namespace {

TEST(FileImporterLifetime, TheLastReleaseClosesTheFileAndWeakReferencesSeeItGone) {
  auto opened = std::make_unique<Opened>(std::map<std::uint32_t, std::vector<std::uint8_t>>{});
  ASSERT_GE(opened->result, 0);
  const KWB::WeakReference weak = opened->importer->GetWeakReference();
  // The reference Lock returns is a temporary that ends with this statement, so it does not keep
  // the importer alive.
  EXPECT_TRUE(weak.Lock());
  KWB::InterfaceRef<FakeModule> module = opened->module;
  module->calls.clear();
  // This plain pointer does not own the importer and would dangle after the release on the next
  // line.
  opened->importer = nullptr;
  opened->object.Reset();
  EXPECT_TRUE(weak.Expired());
  EXPECT_FALSE(weak.Lock());
  // The file is quieted, then closed.
  EXPECT_EQ(std::count(module->calls.begin(), module->calls.end(), 9), 1);
  // Selector 9 is the close: it comes exactly once, and nothing reaches the plug-in after it.
  EXPECT_EQ(module->calls.back(), 9);
}

}  // namespace
