// Frames, sound, metadata blocks, XMP and refreshes of one file importer
// from threads of their own at once, as the player, the audio mixer, the
// metadata panel and the file watcher reach it. Run under ThreadSanitizer
// (make test TSAN=1) it shows the locks hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <thread>

#include "FileImporterFixture.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/FileImporter.h"
#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"
#include "MetadataWrites.h"
#include "Pictline/VideoFrames.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using ingesthub_test::FakeModule;

TEST(FileImporterThreads, FetchesSoundMetadataAndRefreshesTogether) {
  auto module = FakeModule::Make();
  module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr;*.m2t", 0, {}});
  // A transport stream's name: its XMP goes into a sidecar beside it, which
  // the writer writes while the other threads read.
  const std::string file = kelvra::testkit::TempPath("threads.m2t");
  ASSERT_TRUE(kelvra::testkit::WriteFile(file, std::string(188 * 4, 'G')));
  const std::u16string path = yulcore::ToUTF16(file);
  std::atomic<int> content{0};
  module->handler = [&](std::int32_t selector, std::intptr_t p1, std::intptr_t p2) -> std::int32_t {
    switch (selector) {
      case 37: {
        const QV::FileInformation info = ingesthub_test::MovieInfo(100);
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
        return 0;
      }
      case 5: {
        const auto* record = reinterpret_cast<const ImporterGetFrameRecord*>(p2);
        for (int row = 0; row < record->height; ++row)
          std::memset(record->pixels + static_cast<std::ptrdiff_t>(row) * record->rowBytes,
                      record->time & 0xFF, static_cast<std::size_t>(record->width) * 4);
        return 0;
      }
      case 25: {
        const auto* record = reinterpret_cast<const ImporterAudioRecord*>(p2);
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < record->frameCount; ++i) record->channels[c][i] = 0.25f;
        return 0;
      }
      case 23: {
        auto* record = reinterpret_cast<ImporterMetaDataRecord*>(p2);
        if (record->buffer == nullptr)
          record->size = 16;
        else
          std::memset(record->buffer, 1, record->size);
        return 0;
      }
      case 57: {
        struct Record {
          const char16_t* path;
          char text[37];
        }* record = reinterpret_cast<Record*>(p1);
        const std::string text = "6F1D0C44-2B8A-4E55-9C1E-0A3B5C7D9E0" + std::to_string(content.load() % 10);
        std::memcpy(record->text, text.c_str(), 36);
        return 0;
      }
      default:
        return 0;
    }
  };
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  ASSERT_GE(ingesthub_test::OpenFileImporter(module, path, &object, &importer), 0);

  constexpr int kTurns = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      YW::VideoFrameRef frame;
      PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 720, 576, {1, 1});
      for (int i = 0; i < kTurns; ++i) {
        auto stream = importer->GetVideoStream(0);
        if (!stream) continue;  // between a refresh's reset and its new streams
        if (stream->GetFrame((i + t) % 100 * (yulmediatypes::kTicksPerSecond / 25), {}, 0, 0, frame,
                             yulmediatypes::kRenderQuality_Full, 0, false, false, false, false, 1.0) < 0)
          ++failures;
      }
    });
  threads.emplace_back([&] {
    KZ::AudioBuffer buffer(16, true);
    buffer.Init(2, 1920);
    for (int i = 0; i < kTurns; ++i) {
      auto stream = importer->GetAudioStream(0);
      if (stream && stream->GetAudio({}, buffer, i * (yulmediatypes::kTicksPerSecond / 25), false) < 0)
        ++failures;
    }
  });
  // A plug-in's own reader thread puts frames into the frame cache through
  // the host suites (nothing to cache for while a refresh has no streams).
  threads.emplace_back([&] {
    YW::VideoFrameRef frame;
    PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 720, 576, {1, 1});
    for (int i = 0; i < kTurns; ++i) importer->AddFrameToCache(frame, 0, static_cast<std::uint32_t>(i), {});
  });
  threads.emplace_back([&] {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < kTurns; ++i)
      if (importer->ReadMetadataBlock({}, 0x41447363u, &bytes) < 0) ++failures;
  });
  threads.emplace_back([&] {
    JQ::DependencyMap dependencies;
    for (int i = 0; i < kTurns / 10; ++i) {
      ++content;  // every refresh finds the content changed
      if (importer->Refresh(path, {}, dependencies) < 0) ++failures;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kTurns / 4; ++i) {
      const std::u16string tape = u"Reel " + yulcore::ToUTF16(std::to_string(i % 3));
      if (importer->SetLoggingInfo(i * yulmediatypes::kTicksPerSecond, yulmediatypes::kTime_Invalid, tape,
                                   u"", u"", yulmediatypes::kFrameRate_VideoPAL, false) < 0)
        ++failures;
      YW::BinaryData packet;
      if (importer->GetXMP(0, KWB::ImmutableString(), 0, packet) < 0) ++failures;
      importer->UpdateMetadataFromStreams(i % 2 == 0);
      (void)importer->GetDocumentID();
    }
  });
  for (auto& thread : threads) thread.join();
  ingesthub::ShutdownMetadataWrites();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(importer->Importer::GetStreamFileCount(), 1);
}

// A save under a new name renames the importer's path while the sound and
// metadata threads read it: each reader sees one name or the other, whole.
TEST(FileImporterThreads, SavesUnderNewNamesWhileSoundAndMetadataReadThePath) {
  auto module = FakeModule::Make();
  module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr", 0, {}});
  const std::string file = kelvra::testkit::TempPath("renamed.kvr");
  ASSERT_TRUE(kelvra::testkit::WriteFile(file, std::string(4096, 'R')));
  const std::u16string first = yulcore::ToUTF16(file);
  const std::u16string second =
      yulcore::ToUTF16(kelvra::testkit::TempPath("renamed-copy-with-a-longer-name.kvr"));
  module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
    if (selector == 37) {
      const QV::FileInformation info = ingesthub_test::MovieInfo(100);
      std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
    }
    return 0;  // every save succeeds
  };
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  ASSERT_GE(ingesthub_test::OpenFileImporter(module, first, &object, &importer), 0);

  constexpr int kTurns = 200;
  std::atomic<int> failures{0};
  std::atomic<bool> saving{true};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kTurns; ++i) {
      const bool back = i % 2 == 1;
      if (importer->SaveAs({}, back ? second : first, back ? first : second, true, nullptr, nullptr) < 0)
        ++failures;
    }
    saving = false;
  });
  threads.emplace_back([&] {
    while (saving) {
      KWB::InterfaceRef<KWB::KWBUnknown> source;
      // The sound source is named by the path; without the program's
      // preferences its conformed file has no folder and the making throws
      // after the path was read.
      try {
        (void)importer->GetSource(yulcore::utility::Guid(YW::kMediaType_Audio), 0, {},
                                  yulmediatypes::FrameRate(48000, 1), u"", source);
      } catch (const std::exception&) {
      }
    }
  });
  threads.emplace_back([&] {
    while (saving) {
      const std::u16string path = importer->GetMediaPath();
      if (path != first && path != second) ++failures;
      (void)importer->IsXMPWritable();
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(importer->GetMediaPath(), first) << "an even number of saves brings the first name back";
}

}  // namespace
