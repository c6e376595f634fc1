// The application's way to the media bin: asking for a clip's media
// information opens the clip's importer and starts conforming its sound,
// so that a clip whose importer says "ready" only after the conform (MPEG
// sound) becomes playable without anyone selecting it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Source/UI/CrossbarClipMedia.h"
#include "capture/ctrl/Controller.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/testkit/FakeFileProducer.h"
#include "testing/TempFiles.h"
#include "testing/Wait.h"

namespace kelvra::ui {
namespace {

using crossbartest::FakeFileProducer;

TEST(CrossbarClipMedia, MediaInformationRequestsConformTheClipsSoundWhetherOrNotItsImporterIsOpen) {
  const std::string folder = testkit::TempPath("clip-media");
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/A001.m2t";
  crossbartest::WriteFakeClip(file, {});
  const std::u16string path(file.begin(), file.end());
  const std::string second = folder + "/A002.m2t";
  crossbartest::WriteFakeClip(second, {});
  const std::u16string later(second.begin(), second.end());

  FakeFileProducer::Install();
  FakeFileProducer::Log& log = FakeFileProducer::TheLog();
  log.Clear();
  auto* controller = new qd::ctrl::Controller(qd::ctrl::CallBackDelayer::Scheduling::kByOwner);
  KWB::InterfaceRef<mezzanine::MediaBin> bin = mezzanine::MediaBin::Instance();
  bin->Initialize(controller, nullptr, nullptr, nullptr, nullptr);

  CrossbarClipMedia media;
  // Not open yet: the importer is made, then its sound conformed.
  media.RequestImporter(path, false);
  EXPECT_TRUE(testkit::WaitFor([&] { return log.conforms.load() == 1; })) << log.conforms.load();
  EXPECT_EQ(log.created.load(), 1);
  // Open: asked again, the conform is started again (it answers at once
  // when the sound is conformed already).
  media.RequestImporter(path, true);
  EXPECT_TRUE(testkit::WaitFor([&] { return log.conforms.load() == 2; })) << log.conforms.load();
  EXPECT_EQ(log.created.load(), 1);
  // The request answered later (an import's) conforms too.
  EXPECT_EQ(media.GetMediaInfoAsync(later), 0);
  EXPECT_TRUE(testkit::WaitFor([&] { return log.conforms.load() == 3; })) << log.conforms.load();
  EXPECT_EQ(log.created.load(), 2);

  bin->Terminate();
  bin = KWB::InterfaceRef<mezzanine::MediaBin>();
  controller->DiscardPending();
  controller->Release();
  FakeFileProducer::Uninstall();
}

}  // namespace
}  // namespace kelvra::ui
