// The importer base's raw frame cache and the file counts it hands to the
// clip's importer instances.
#include <gtest/gtest.h>

#include "ImporterObjectFakes.h"
#include "Pictline/VideoFrameMemoryAccess.h"
#include "Tapewell/CountedObject.h"
#include "Tapewell/MediaManager.h"

namespace {

using ingesthub_test::FakeInstance;
using ingesthub_test::FakeModule;
using QV::Importer;
using QV::ImporterResult::kNotCached;

constexpr std::int32_t kCached = 0x20070000;

Importer::RawFrameRef Page(std::int64_t bytes, std::uint8_t fill) {
  Importer::RawFrameRef page;
  EXPECT_EQ(PQ::CreateVideoFrameMemoryAccess(page, bytes), 0);
  if (page) std::fill_n(page->GetMemory(), bytes, fill);
  return page;
}

TEST(Importer, RawFramesAreKeptByKeyUntilPurgedOrTheImporterGoes) {
  auto manager = YW::GetMediaManager();
  // The manager is the process's: frames that earlier users left and nobody
  // holds would go with the purge below and take the total under this
  // figure.
  manager->PurgeUnused(nullptr);
  const std::int64_t costBefore = manager->GetTotalCost();
  auto importer = std::make_unique<Importer>();
  Importer::RawFrameRef found;
  EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kNotCached);
  EXPECT_FALSE(found);

  Importer::RawFrameRef first = Page(5000, 1), second = Page(3000, 2), other = Page(100, 3);
  EXPECT_EQ(importer->AddRawFrameToCache(first, 7), kCached);
  EXPECT_EQ(importer->AddRawFrameToCache(other, 8), kCached);
  EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kCached);
  EXPECT_EQ(found.Get(), first.Get());
  // A later frame under a key replaces the earlier one, in the book too.
  EXPECT_EQ(importer->AddRawFrameToCache(second, 7), kCached);
  EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kCached);
  EXPECT_EQ(found.Get(), second.Get());
  EXPECT_EQ(manager->GetTotalCost() - costBefore, second->GetCost() + other->GetCost());
  EXPECT_FALSE(YW::HeldElsewhere(first.Get()));

  // The manager takes only what nobody but the importer holds.
  found = {};
  first = {};
  other = {};
  manager->PurgeUnused(nullptr);
  EXPECT_EQ(importer->GetRawFrameFromCache(found, 8), kNotCached);
  EXPECT_EQ(importer->GetRawFrameFromCache(found, 7), kCached);
  found = {};

  importer.reset();
  EXPECT_FALSE(YW::HeldElsewhere(second.Get()));
  EXPECT_EQ(manager->GetTotalCost(), costBefore);
}

TEST(Importer, AddingNoRawFrameThrows) {
  Importer importer;
  EXPECT_THROW(importer.AddRawFrameToCache({}, 1), KWB::NullInterfaceException);
}

TEST(Importer, StreamFileCountGoesToTheFilesInstance) {
  auto module = FakeModule::Make();
  Importer importer;
  std::vector<KWB::InterfaceRef<FakeInstance>> files{FakeInstance::Make(module, u"/a.mov"),
                                                     FakeInstance::Make(module, u"/b.wav")};
  files[1]->fileCountResult = -1;
  for (const auto& file : files)
    importer.AddInstance(KWB::InterfaceRef<QV::ImporterInstanceLink>(file.Get()));
  struct Case {
    std::int32_t fileIndex, count, result, reached;
  } cases[] = {{0, 3, 0, 0}, {1, 4, -1, 1}, {2, 5, -1, -1}, {-1, 6, -1, -1}};
  for (const Case& c : cases) {
    for (const auto& file : files) file->fileCount = 0;
    EXPECT_EQ(importer.SetStreamFileCount(c.fileIndex, c.count), c.result) << c.fileIndex;
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(files[i]->fileCount, static_cast<std::int32_t>(i) == c.reached ? c.count : 0)
          << c.fileIndex << " file " << i;
  }
}

}  // namespace
