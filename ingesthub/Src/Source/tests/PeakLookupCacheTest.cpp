/*
 * Checks a process-wide cache that ties peak files to the channel count, rate, stream index and
 * content Guid they were made for. IsMatchingPeakFile reads a file and remembers what it found,
 * and FindPeakFile can then answer with its path from the identity alone. Because that state is
 * static, each test clears it first. The cases cover wrong identities, deleted files, unreadable
 * files and the drop when too many paths are known.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Soundmill/AudioBuffer.h"
#include "Source/AudioPeakFile.h"
#include "Source/PeakLookupCache.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using QV::PeakLookupCache;
using yulmediatypes::FrameRate;
using Guid = yulcore::utility::Guid;

const FrameRate k48k{48000, 1};
const Guid kGuid(*com::GUID::FromString("1A2B3C4D-5E6F-4789-ABCD-EF0123456789"));
// Differs from kGuid in the last digit only, so a comparison that skipped the end of the Guid
// would be caught.
const Guid kOther(*com::GUID::FromString("1A2B3C4D-5E6F-4789-ABCD-EF0123456780"));

// A complete stereo peak file of stream 3 at 48 kHz.
std::u16string PeakFile(const std::string& name) {
  // The identity is set before BeginWrite, and the single block holds the same 1000 frames that
  // BeginWrite announces. The file outlives the writer, so the tests can open it by path.
  const std::u16string path = yulcore::ToUTF16(kelvra::testkit::TempPath(name));
  auto peaks = QV::AudioPeakFile::Create();
  peaks->Initialize(path, 2, k48k, 3, kGuid);
  EXPECT_EQ(peaks->BeginWrite(1000), 0);
  KZ::AudioBuffer block(16, true);
  EXPECT_TRUE(block.Init(2, 1000));
  peaks->AddSamples(block);
  peaks->Finish();
  return path;
}

TEST(PeakLookupCache, AFileMatchesOnlyItsOwnIdentityAndIsFoundAgainWhileItExists) {
  PeakLookupCache::Clear();
  const std::u16string path = PeakFile("take.pek");
  EXPECT_TRUE(PeakLookupCache::FindPeakFile(2, k48k, 3, kGuid).empty()) << "not seen yet";
  // This match is what teaches the cache the path; the same lookup was empty one line earlier and
  // succeeds one line later.
  EXPECT_TRUE(PeakLookupCache::IsMatchingPeakFile(path, 2, k48k, 3, kGuid));
  EXPECT_EQ(PeakLookupCache::FindPeakFile(2, k48k, 3, kGuid), path);
  // Each row changes one part of the identity and keeps the other three, so a part left out of the
  // comparison fails under its own name.
  struct Other {
    const char* name;
    std::uint32_t channels;
    FrameRate rate;
    std::uint32_t stream;
    Guid guid;
  } others[] = {{"stream index", 2, k48k, 4, kGuid},
                {"channel count", 1, k48k, 3, kGuid},
                {"rate", 2, FrameRate(44100, 1), 3, kGuid},
                {"content", 2, k48k, 3, kOther}};
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    EXPECT_FALSE(PeakLookupCache::IsMatchingPeakFile(path, o.channels, o.rate, o.stream, o.guid));
    EXPECT_TRUE(PeakLookupCache::FindPeakFile(o.channels, o.rate, o.stream, o.guid).empty());
    EXPECT_NE(PeakLookupCache::Identity(o.channels, o.rate, o.stream, o.guid),
              PeakLookupCache::Identity(2, k48k, 3, kGuid));
  }
  Guid read;
  ASSERT_TRUE(QV::GetPeakFileSourceGuid(path, &read));
  EXPECT_EQ(read, kGuid);
  std::remove(yulcore::ToUTF8(path).c_str());
  EXPECT_TRUE(PeakLookupCache::FindPeakFile(2, k48k, 3, kGuid).empty()) << "gone from the disk";
  EXPECT_FALSE(PeakLookupCache::IsMatchingPeakFile(path, 2, k48k, 3, kGuid));
}

TEST(PeakLookupCache, UnreadableHeadersAreRememberedAndTheMapsDropWhenFull) {
  PeakLookupCache::Clear();
  const std::string junk = kelvra::testkit::TempPath("junk.pek");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is checked.
  std::ofstream(junk) << "not a peak file";
  EXPECT_FALSE(PeakLookupCache::IsMatchingPeakFile(yulcore::ToUTF16(junk), 2, k48k, 3, kGuid));
  EXPECT_EQ(PeakLookupCache::KnownPaths(), 1u);
  // Fixed up on disk: still the bad file it was read as.
  std::remove(junk.c_str());
  // Takes the same name as the junk file, so the cache sees a known path whose content is now
  // valid.
  const std::u16string good = PeakFile("junk.pek");
  EXPECT_FALSE(PeakLookupCache::IsMatchingPeakFile(good, 2, k48k, 3, kGuid));

  // The bound is inclusive, which makes one path more than the limit. With a limit of 1000 that is
  // 1001 new paths, or 1002 with junk.pek.
  for (std::size_t i = 0; i <= PeakLookupCache::kMaxPaths; ++i) {
    const std::string path = kelvra::testkit::TempPath("many" + std::to_string(i) + ".pek");
    std::ofstream(path) << "x";
    // The answer is ignored; the call is made only so that the cache records the path.
    PeakLookupCache::IsMatchingPeakFile(yulcore::ToUTF16(path), 2, k48k, 3, kGuid);
  }
  EXPECT_LE(PeakLookupCache::KnownPaths(), 2u) << "both maps dropped past 1000 paths";
  EXPECT_TRUE(PeakLookupCache::IsMatchingPeakFile(good, 2, k48k, 3, kGuid)) << "read afresh after the drop";
  PeakLookupCache::Clear();
  EXPECT_EQ(PeakLookupCache::KnownPaths(), 0u);
}

}  // namespace
