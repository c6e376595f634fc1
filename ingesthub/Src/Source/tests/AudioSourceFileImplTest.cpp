/*
 * Tests a source that keeps its sound in a cache file of float blocks with a peak file beside it.
 * A fake derived source plays the part of the real work: Make initializes it, each ProcessStep
 * writes one block to both files and counts it, and the last step finishes them. Read fetches
 * frames through GetAudio, and Holds compares them with the formula the samples were made from.
 * The fixture gives each test its own cache folder and starts the backend, since file names and
 * remembered peaks would otherwise carry over between tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KWBFoundation/Directory.h"
#include "KWBFoundation/File.h"
#include "Source/AudioSourceFileImpl.h"
#include "Source/PeakLookupCache.h"
#include "Stackroot/Backend.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using QV::AudioSourceFileImpl;
using yulmediatypes::FrameRate;

constexpr std::uint32_t kBlock = 65536;
const FrameRate k48k{48000, 1};
const yulcore::utility::Guid kGuid(*com::GUID::FromString("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"));

std::u16string U16(const std::string& s) { return yulcore::ToUTF16(s); }
std::string U8(const std::u16string& s) { return yulcore::ToUTF8(s); }

// Sample `frame` of channel `c` of the tests' sound.
float Sample(std::uint32_t c, std::int64_t frame) {
  // A sawtooth from -0.5 up to 2047/4096, with channel 1 lying 0.125 higher so that mixed-up
  // channels show. Both terms are multiples of 1/4096, which a float holds exactly, so the tests
  // can compare samples without a tolerance.
  return static_cast<float>((frame % 4096) - 2048) / 4096.0f + static_cast<float>(c) * 0.125f;
}

// A file-backed source whose work writes the tests' sound into its cache
// file one block a step, as the derived sources do.
class FakeFileSource final : public AudioSourceFileImpl {
 public:
  static KWB::InterfaceRef<FakeFileSource> Make(std::int64_t frames, const std::u16string& given = {},
                                                const std::u16string& media = u"/media/Interview.mov",
                                                bool sequential = false) {
    KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
    auto* made = new FakeFileSource(holder, media, sequential);
    holder.Attach(static_cast<YW::ISource*>(made));
    auto source = KWB::InterfaceRef<FakeFileSource>::Adopt(made);
    // Runs on the complete object, so that virtual functions called from it reach the overrides
    // below, which they would not do during base construction. The result is kept instead of
    // checked, because some tests want it to fail.
    source->initResult = source->InitializeFileSource(YW::kAudioChannelType_Stereo, k48k,
                                                      frames * k48k.GetTicksPerFrame(), given, media);
    return source;
  }

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override {
    // Kept in a local variable, because no member may be touched after the delete.
    const std::int32_t left = holder_.ReleaseStrong();
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  KWB::WeakReference GetWeakReference() override { return holder_; }
  std::u16string GetMediaPath() override { return mediaPath_; }
  yulcore::utility::Guid GetSourceGuid() override { return kGuid; }
  // Attempt numbers index the folder list, and -1 past its end says that there is no further
  // folder to try.
  std::int32_t GetCacheFolder(std::int32_t attempt, std::u16string* folder) override {
    if (attempt < static_cast<std::int32_t>(folders.size())) {
      *folder = folders[attempt];
      return 0;
    }
    return -1;
  }
  // Gives the sound with its sign turned, so that a test can tell samples made directly by the
  // source from those read out of the cache file.
  void ReadFromSource(std::int64_t frame, KZ::AudioBuffer& buffer) override {
    for (std::uint32_t c = 0; c < buffer.GetNumChannels(); ++c)
      for (std::uint32_t i = 0; i < buffer.GetNumFrames(); ++i)
        buffer.GetChannel(c)[i] = Sample(c, frame + i) * -1;
  }

  // Writes the next block: the sound, zeros past the end.
  std::int32_t ProcessStep(bool, const KWB::ImmutableString&) override {
    // The number of blocks written so far is also the index of the next one.
    const std::int32_t b = GetBlocksWritten();
    KZ::AudioBuffer block(16, true);
    block.Init(2, kBlock);
    const std::int64_t frames = yulmediatypes::ToFrame64(GetDuration(), k48k);
    for (std::uint32_t c = 0; c < 2; ++c)
      for (std::uint32_t i = 0; i < kBlock; ++i) {
        const std::int64_t f = std::int64_t{b} * kBlock + i;
        // The last block is filled up with zeros: a sound of 10 frames still writes 65536 per
        // channel.
        block.GetChannel(c)[i] = f < frames ? Sample(c, f) : 0.0f;
      }
    KWB::File file;
    // Opens the existing file, since initialization has already made it empty. A step that cannot
    // open it returns -1 and leaves the block uncounted.
    if (file.Create(GetFilePath(), KWB::kAccess_Write, KWB::kShare_ReadWrite, KWB::kDisposition_OpenExisting,
                    KWB::kAttributes_Normal) != 0)
      return -1;
    // A block is the whole plane of channel 0 followed by that of channel 1, so block b starts at
    // b * 524288 bytes and its second channel 262144 bytes further on.
    file.Seek(std::int64_t{b} * 2 * kBlock * 4);
    std::uint32_t done = 0;
    for (std::uint32_t c = 0; c < 2; ++c) file.Write(block.GetChannel(c), kBlock * 4, &done);
    GetPeakFile()->AddSamples(block);
    // Counted after its samples are in both files, because the count marks how far the cache file
    // can be read; counting first would offer a block that is not there yet.
    AddWrittenBlock();
    if (GetBlocksWritten() < static_cast<std::int32_t>(GetBlockCount())) return 1;
    GetPeakFile()->Finish();
    MarkFinished();
    return 0;
  }
  void OnCancelled() override {}
  void RunAll() {
    // A failed step, -1, ends the loop just as a finished one does.
    while (ProcessStep(false, KWB::ImmutableString()) == 1) {
    }
  }

  using AudioSourceFileImpl::OpenReadHandles;
  using AudioSourceFileImpl::SetCachePath;

  std::vector<std::u16string> folders;
  std::int32_t initResult = 0;

 private:
  FakeFileSource(KWB::WeakReference holder, std::u16string media, bool sequential)
      : holder_(std::move(holder)), mediaPath_(std::move(media)) {
    // Set in the body, because a base class member cannot stand in this constructor's initializer
    // list.
    sequentialOnly_ = sequential;
    // The folder is copied here, so a test that wants another one has to change Folder() before it
    // calls Make.
    folders = {U16(Folder())};
  }
  KWB::WeakReference holder_;
  std::u16string mediaPath_;

 public:
  static std::string& Folder() {
    static std::string folder;
    return folder;
  }
};

class AudioSourceFileImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A cache folder of the test's own: the files an earlier test left
    // would take the names this one expects.
    FakeFileSource::Folder() = kelvra::testkit::NewTempDir("cache");
    ASSERT_EQ(JQ::Initialize(), 0);
  }
  void TearDown() override {
    // Every fake source has one id: the pairs a test made, remembered by
    // the peak lookup, would stand for the next test's sound.
    QV::PeakLookupCache::Clear();
    JQ::Shutdown();
  }
  static std::string Cache(const std::string& name) { return FakeFileSource::Folder() + "/" + name; }
  static std::int64_t SizeOf(const std::string& path) {
    // Starts at -1 to stand apart from 0, the size the tests expect of a new cache file.
    std::int64_t size = -1;
    KWB::File::SizeOnDisk(U16(path), &size);
    return size;
  }
};

// Reads `frames` frames at `frame` through GetAudio.
std::vector<std::vector<float>> Read(AudioSourceFileImpl& source, std::int64_t frame, std::uint32_t frames) {
  KZ::AudioBuffer buffer(16, false);
  buffer.Init(2, frames);
  // 9.0 is neither silence nor a value of the tests' sound, so a frame that GetAudio leaves
  // unfilled fails the comparison.
  for (std::uint32_t c = 0; c < 2; ++c) std::fill(buffer.GetChannel(c), buffer.GetChannel(c) + frames, 9.0f);
  EXPECT_EQ(source.GetAudio(YW::BinaryData(), buffer, frame * k48k.GetTicksPerFrame(), false),
            AudioSourceFileImpl::kResult_Success);
  std::vector<std::vector<float>> out(2);
  for (std::uint32_t c = 0; c < 2; ++c) out[c].assign(buffer.GetChannel(c), buffer.GetChannel(c) + frames);
  return out;
}

// Whether `got` holds the sound from `frame` for `sound` frames, then
// silence.
bool Holds(const std::vector<std::vector<float>>& got, std::int64_t frame, std::size_t sound,
           float sign = 1) {
  for (std::uint32_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < got[c].size(); ++i) {
      // With `sound` at 0 the whole read has to be silent, whatever the frame.
      const float want = i < sound ? sign * Sample(c, frame + static_cast<std::int64_t>(i)) : 0.0f;
      if (got[c][i] != want) {
        // Stops at the first wrong sample, so that a bad read gives one message and not thousands.
        ADD_FAILURE() << "channel " << c << " frame " << i << ": " << got[c][i] << " != " << want;
        return false;
      }
    }
  return true;
}

TEST_F(AudioSourceFileImplTest, NewFilesFillAsTheWorkWritesAndAreFoundAgainWhole) {
  auto source = FakeFileSource::Make(2 * kBlock);
  ASSERT_EQ(source->initResult, AudioSourceFileImpl::kResult_Success);
  const std::string cfa = Cache("Interview 48000.cfa");
  EXPECT_EQ(U8(source->GetFilePath()), cfa);
  EXPECT_EQ(U8(source->GetPeakFilePath()), Cache("Interview 48000.pek"));
  EXPECT_EQ(SizeOf(cfa), 0) << "empty until written";
  EXPECT_EQ(SizeOf(Cache("Interview 48000.pek")), 68 + 8 * (3 * 256 + 1)) << "begun at its finished size";
  EXPECT_EQ(source->GetBlockCount(), 3u) << "n x 65536 frames keep n + 1 blocks";
  std::uint64_t size = 0;
  source->GetCacheFileSize(&size);
  // The finished size of both files, 1572864 + 6220 = 1579084 bytes, even though the cache file is
  // still empty on disk.
  EXPECT_EQ(size, 3ull * 2 * kBlock * 4 + 68 + 8 * (3 * 256 + 1));

  // Nothing written: silence, and nothing cached.
  EXPECT_TRUE(Holds(Read(*source, 0, 100), 0, 0));
  EXPECT_EQ(source->ProcessStep(false, KWB::ImmutableString()), 1);
  EXPECT_EQ(source->GetAvailableDuration(), kBlock * k48k.GetTicksPerFrame());
  // Half written: the written part, then silence; a start before 0 reads
  // from 0.
  EXPECT_TRUE(Holds(Read(*source, kBlock - 10, 30), kBlock - 10, 10));
  EXPECT_TRUE(Holds(Read(*source, -500, 20), 0, 20));
  KZ::AudioBuffer cached(16, true);
  cached.Init(2, 10);
  // Succeeds because the reads above have already loaded block 0; the same call for a block not
  // loaded yet fails further down.
  EXPECT_EQ(source->GetCachedAudio(5 * k48k.GetTicksPerFrame(), cached), 0);
  source->RunAll();
  EXPECT_TRUE(source->IsFinished(false));
  EXPECT_EQ(SizeOf(cfa), 3ll * 2 * kBlock * 4);
  // The last block runs past the end: silence there.
  EXPECT_TRUE(Holds(Read(*source, 2 * kBlock - 5, 5), 2 * kBlock - 5, 5));
  // The first five frames are padding in the last block and the other five lie beyond the file;
  // both must come back as silence.
  EXPECT_TRUE(Holds(Read(*source, 3 * kBlock - 5, 10), 3 * kBlock - 5, 0));

  // A second source of the same sound finds the pair whole and writes nothing.
  auto again = FakeFileSource::Make(2 * kBlock, source->GetFilePath());
  EXPECT_EQ(again->initResult, AudioSourceFileImpl::kResult_Success);
  EXPECT_TRUE(again->IsFinished(false));
  EXPECT_EQ(again->GetBlocksWritten(), 3);
  EXPECT_EQ(again->GetFilePath(), source->GetFilePath());
  EXPECT_TRUE(Holds(Read(*again, 70000, 1000), 70000, 1000));
  KZ::AudioBuffer notLoaded(16, true);
  notLoaded.Init(2, 10);
  // The read at frame 70000 loaded just block 1, so block 2 is refused here. PrefetchAudio then
  // loads it, and the same request succeeds.
  EXPECT_EQ(again->GetCachedAudio(2 * kBlock * k48k.GetTicksPerFrame(), notLoaded),
            static_cast<std::int32_t>(0xA007012Fu));
  again->PrefetchAudio(2 * kBlock * k48k.GetTicksPerFrame(), 10);
  EXPECT_EQ(again->GetCachedAudioConcurrent(2 * kBlock * k48k.GetTicksPerFrame(), notLoaded), 0);
}

TEST_F(AudioSourceFileImplTest, TheSearchTakesOnlyAPairOfExactlyTheRightSize) {
  // One frame more than a block makes two blocks, so the whole file has 2 * 2 * 65536 * 4 =
  // 1048576 bytes.
  auto first = FakeFileSource::Make(kBlock + 1);
  first->RunAll();
  const std::string cfa = U8(first->GetFilePath());
  const std::int64_t whole = SizeOf(cfa);
  struct Case {
    const char* name;
    std::int64_t size;
    bool dropPeak;
    bool found;
  } cases[] = {
      {"whole", whole, false, true},
      {"one byte short", whole - 1, false, false},
      {"one byte long", whole + 1, false, false},
      {"no peak file", whole, true, false},
  };
  const std::string pek = U8(first->GetPeakFilePath());
  const std::string peakBytes = kelvra::testkit::ReadFile(pek);
  for (const Case& c : cases) {
    // Sets the size outright, cutting the file or extending it with zeros, so a case does not
    // depend on the size the one before it left.
    ASSERT_EQ(::truncate(cfa.c_str(), c.size), 0);
    if (c.dropPeak) ::unlink(pek.c_str());
    // Through the given path and through the media's folder.
    for (const bool given : {true, false}) {
      // The media path lies in the cache folder itself, so without a given path the search can
      // still come upon the pair there.
      auto source = FakeFileSource::Make(kBlock + 1, given ? U16(cfa) : std::u16string(),
                                         U16(FakeFileSource::Folder() + "/Interview.mov"));
      EXPECT_EQ(source->IsFinished(false), c.found) << c.name << (given ? " given" : " in the folder");
      EXPECT_EQ(U8(source->GetFilePath()) == cfa, c.found) << c.name;
      if (!c.found) {
        EXPECT_EQ(source->GetBlocksWritten(), 0);
        // A source that found no pair has begun files under a new name; they have to go before the
        // next round searches the same folder.
        source->DeleteFiles();
      }
    }
    // Brings back the peak file for the case that removed it, and leaves the others as they were.
    ASSERT_TRUE(kelvra::testkit::WriteFile(pek, peakBytes));
  }
}

TEST_F(AudioSourceFileImplTest, NewNamesAreUniqueAndFitTheFileSystem) {
  // Taken names move on, for the ".cfa" and for its ".pek" alike.
  ASSERT_TRUE(kelvra::testkit::WriteFile(Cache("Interview 48000.cfa"), "x"));
  ASSERT_TRUE(kelvra::testkit::WriteFile(Cache("Interview 48000 (2).pek"), "x"));
  // The plain name is taken by a cache file and "(2)" by a peak file alone, yet both are passed
  // over, as a new pair needs both names free.
  auto source = FakeFileSource::Make(10);
  EXPECT_EQ(U8(source->GetFilePath()), Cache("Interview 48000 (3).cfa"));

  const std::u16string latin(250, u'a');
  const std::u16string han(250, u'\u4E2D');
  std::u16string emoji;
  // Each of these takes two UTF-16 units, so the limit of 200 units keeps 100 of the 150.
  for (int i = 0; i < 150; ++i) emoji += u"\U0001F3AC";
  struct Case {
    std::u16string display;
    std::u16string base;
  } cases[] = {
      {u"/m/" + latin + u".mov", latin.substr(0, 200)},
      {u"/m/a:b*c?.wav", u"abc"},
      {u"", u""},
      {u"/m/" + emoji + u".mov", emoji.substr(0, 200)},
  };
  for (const Case& c : cases) EXPECT_EQ(AudioSourceFileImpl::MakeCacheBaseName(c.display), c.base);
  EXPECT_EQ(AudioSourceFileImpl::MakeCacheBaseName(u"/m/" + emoji + u"x.mov").size(), 200u)
      << "never half a character";
  // The rate goes into the name as a whole number, here 44100 for 44100.4.
  EXPECT_EQ(AudioSourceFileImpl::MakeCacheFileName(u"/c", u"take 3", FrameRate(44100.4)),
            u"/c/take 3 44100.cfa");
  for (const std::u16string& text : {han, emoji, latin}) {
    const std::u16string name = AudioSourceFileImpl::MakeCacheFileName(
        u"/c", AudioSourceFileImpl::MakeCacheBaseName(u"/m/" + text), k48k);
    const std::string leaf = U8(name.substr(3));
    // The base name is limited in UTF-16 units, but a file name on common Linux file systems in
    // bytes, 255 of them. 200 of the Han characters alone would take 600 bytes in UTF-8, so the
    // name has to be shortened again; ten bytes are kept spare.
    EXPECT_LE(leaf.size() + 10, 255u) << leaf;
    // Half of a surrogate pair would not survive the way to UTF-8 and back.
    EXPECT_EQ(U16(leaf), name.substr(3)) << "whole characters only";
  }
  // 200 characters outside Latin make a real file.
  auto wide = FakeFileSource::Make(10, {}, u"/media/" + han + u".mov");
  EXPECT_EQ(wide->initResult, AudioSourceFileImpl::kResult_Success);
  EXPECT_EQ(SizeOf(U8(wide->GetFilePath())), 0);
}

TEST_F(AudioSourceFileImplTest, AFolderThatTakesNoFileMovesOnOrFails) {
  const std::string locked = kelvra::testkit::NewTempDir("locked") + "/locked cache";
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  // Set before Make, which leaves this as the one folder in the list: a second attempt gets -1,
  // and initialization fails with it.
  FakeFileSource::Folder() = locked;
  auto none = FakeFileSource::Make(10);
  EXPECT_EQ(none->initResult, -1);
  EXPECT_EQ(none->GetLastResult(), -1);
  // Without a file there is no work left to wait for, so a failed source counts as finished.
  EXPECT_TRUE(none->IsFinished(false));
  EXPECT_TRUE(KWB::Directory(U16(locked)).GetContainedFilePaths(false).empty());
}

TEST_F(AudioSourceFileImplTest, AShortReadIsSilenceAndKeepsNothing) {
  auto source = FakeFileSource::Make(2 * kBlock);
  source->RunAll();
  const std::string cfa = U8(source->GetFilePath());
  const std::string bytes = kelvra::testkit::ReadFile(cfa);
  // Block 1 cut in its second channel: the read is silent...
  ASSERT_EQ(::truncate(cfa.c_str(), 3ll * kBlock * 4), 0);
  // The cut leaves block 1 its first channel, 786432 bytes being three planes, yet both channels
  // must be silent. No read came before this one, so the samples cannot come from memory.
  EXPECT_TRUE(Holds(Read(*source, kBlock, 100), kBlock, 0));
  // ... and is tried again once the file is whole.
  ASSERT_TRUE(kelvra::testkit::WriteFile(cfa, bytes));
  EXPECT_TRUE(Holds(Read(*source, kBlock, 100), kBlock, 100));
}

TEST_F(AudioSourceFileImplTest, ReadHandlesFollowTheCachePathAndTheFileManager) {
  auto a = FakeFileSource::Make(10, {}, u"/media/a.mov");
  a->RunAll();
  auto b = FakeFileSource::Make(10, {}, u"/media/b.mov");
  b->RunAll();
  // A second file of other samples: reads after the switch come from it,
  // not from a handle still open on the first.
  {
    KWB::File file;
    ASSERT_EQ(file.Create(b->GetFilePath(), KWB::kAccess_Write, 3, KWB::kDisposition_OpenExisting, 1), 0);
    std::vector<float> half(kBlock, 0.5f);
    std::uint32_t done = 0;
    file.Write(half.data(), kBlock * 4, &done);
  }
  // Opens handles on the first file on purpose, so that there is something to go stale when the
  // path changes.
  a->OpenReadHandles();
  a->SetCachePath(b->GetFilePath());
  // Frame 0 of channel 0 is -0.5 in the first file, so 0.5 can come only from the second.
  EXPECT_EQ(Read(*a, 0, 1)[0][0], 0.5f);
  EXPECT_EQ(a->RequestCloseFile(1), -1);
  EXPECT_EQ(a->RequestCloseFile(0), 0);
  EXPECT_EQ(Read(*a, 1, 1)[0][0], 0.5f) << "reopened for the next read";
}

TEST_F(AudioSourceFileImplTest, ASequentialSourceMakesWhatIsNotWrittenYet) {
  auto source = FakeFileSource::Make(2 * kBlock, {}, u"/media/seq.mov", true);
  // The two arguments give different answers here: a sequential source counts as finished for one
  // before anything is written, and for the other it still has blocks to write.
  EXPECT_TRUE(source->IsFinished(true));
  EXPECT_FALSE(source->IsFinished(false));
  EXPECT_EQ(source->ProcessStep(false, KWB::ImmutableString()), 1);
  const auto got = Read(*source, kBlock - 4, 8);
  // One block is written, so the read straddles its end: four frames come from the cache file and
  // four from ReadFromSource with the sign turned.
  for (std::uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(got[0][i], (i < 4 ? 1.0f : -1.0f) * Sample(0, kBlock - 4 + i)) << i;
}

}  // namespace
