// The importer host's own path to the plug-in: the plug-in file loaded as
// the host loads plug-ins, an instance of the host opened on a recorded take
// and asked for its information and recording time.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Hookwell/PluginImpl.h"
#include "Importer/ImporterInstance.h"
#include "Importer/LocalImporterModule.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/TempFiles.h"

namespace {

TEST(AviReaderHostTest, TheHostOpensATakeThroughThePluginToItsInformation) {
  if (!writertest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const writertest::DvFixture dv = writertest::MakeDvFixture(
      {"host_take", false, 0.4, true, "10:20:30:00", "-metadata creation_time=2011-02-03T04:05:06Z"});
  ASSERT_TRUE(dv.ok());
  writertest::RecordingCallback cb("host_take");
  qd::mediaio::DVAVIType2Writer writer(u"", 0, false, false, false);
  writer.SetCallback(&cb);
  for (const auto& f : dv.frames)
    ASSERT_GE(writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false), 0);
  ASSERT_GE(writer.Close(), 0);

  // The plug-in of an earlier run in this process stays mapped: its file is
  // replaced by a new one, never overwritten in place.
  const std::string copy = kelvra::testkit::TempPath("avireader-host.cvm");
  std::filesystem::remove(copy);
  std::filesystem::copy_file(KELVRA_AVIREADER_PLUGIN, copy);
  auto module = QV::LocalImporterModule::Create(nullptr);
  module->AttachPlugin(QV::PluginImpl::Create(copy));
  auto instance = QV::ImporterInstance::Create();
  instance->Initialize(KWB::InterfaceRef<QV::ImporterModule>(module.Get()), 0x41564956, false, 3);
  const std::string path = cb.Path();
  instance->SetPath(std::u16string(path.begin(), path.end()));
  ASSERT_EQ(instance->Open(), 0);

  // The record names the plug-in's instance the open made, as the file
  // importer hands it on.
  ImporterFileInfoRecord info{};
  info.privatedata = instance->GetPrivateData();
  ASSERT_NE(info.privatedata, nullptr);
  ASSERT_EQ(instance->GetInfo(&info), 0);
  EXPECT_EQ(info.privatedata, instance->GetPrivateData());
  std::int32_t width = 0, height = 0, rate = 0, length = 0;
  std::memcpy(&width, info.bytes + kCvFileInfo_Width, 4);
  std::memcpy(&height, info.bytes + kCvFileInfo_Height, 4);
  std::memcpy(&rate, info.bytes + kCvFileInfo_TimeBaseRate, 4);
  std::memcpy(&length, info.bytes + kCvFileInfo_Length, 4);
  EXPECT_EQ(info.bytes[kCvFileInfo_HasVideo], 1);
  EXPECT_EQ(info.bytes[kCvFileInfo_HasAudio], 1);
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 576);
  EXPECT_EQ(rate, 25);
  EXPECT_EQ(length, static_cast<std::int32_t>(dv.frames.size()));

  std::int64_t date = 0;
  yulmediatypes::TickTime timeOfDay{};
  EXPECT_EQ(instance->GetRecordTime(&date, &timeOfDay), 0);
  EXPECT_EQ(instance->Close(), 0x20070000);  // the host's answer for a file it closed
}

}  // namespace
