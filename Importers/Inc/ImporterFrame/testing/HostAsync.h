#pragma once

// A clip's asynchronous frames as the program's prefetch drives them, for the
// plug-ins' host tests: requests and withdrawals through the video source's
// asynchronous face, frames looked for in the shared frame cache under the
// key the source gives its own frame, and quiets as the file manager asks
// for them when it closes files nobody reads. Tests that use it include
// ingesthub's source folder too (the importer's instances).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "HostClip.h"
#include "Importer/Importer.h"
#include "Importer/ImporterInstanceLink.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/WeakReference.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Suites/SuiteCall.h"
#include "Tapewell/FileManager.h"
#include "mezzanine/medialayer/CBInitializer.h"

namespace ImporterFrame::testing {

// The frames a source keeps: its first pixel format at its own size, aspect
// and field order, full quality.
inline JQ::FrameFormat OwnFormat(JQ::Deprecated::IVideoSource& source) {
  JQ::FrameFormat format;
  format.pixelFormat = FirstOfferedFormat(source);
  format.rect = source.GetFrameBounds();
  format.pixelAspectRatio = source.GetPixelAspectRatio();
  format.fieldType = source.GetFieldType();
  format.renderQuality = yulmediatypes::kRenderQuality_Full;
  return format;
}

// The key the source's own frame at `time` is cached under.
inline com::GUID OwnFrameKey(JQ::Deprecated::IVideoSource& source, yulmediatypes::TickTime time) {
  return source.GetFrameIdentifier(time, OwnFormat(source), YW::BinaryData()).Value();
}

// The frame under `key`, looked for until it comes or `seconds` pass.
inline YW::VideoFrameRef WaitForCachedFrame(const com::GUID& key, double seconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (YW::VideoFrameRef frame = PQ::SharedVideoFrameCache::RetrieveFromCache(key)) return frame;
    if (std::chrono::steady_clock::now() > end) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Every byte of a frame's buffer; empty without one.
inline std::vector<std::uint8_t> BytesOf(const YW::VideoFrameRef& frame) {
  if (!frame) return {};
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  if (!buffer) return {};
  return {buffer->GetPixels(), buffer->GetPixels() + buffer->GetBufferSize()};
}

// The frame at `time` as the frame cache's lookup gives it (the cache, the
// frames read ahead, else the plug-in's own frame); empty when none came.
inline YW::VideoFrameRef CachedFrame(JQ::Deprecated::IVideoSource& source, yulmediatypes::TickTime time) {
  YW::VideoFrameRef frame;
  if (source.GetCachedFrame(time, OwnFormat(source), YW::BinaryData(), frame) < 0) return {};
  return frame;
}

// Asks the owner of the clip's file to close it, as the file manager does
// with files nobody reads: 0, or -1 while the file is in use.
inline std::int32_t QuietFile(const HostClip& clip) {
  return YW::FileManager::TryToCloseFileWithoutBlocking(KWB::PathUtils::ToNormalizedPath(clip.Path()));
}

// The asynchronous face of the clip's picture at `rate`, which says it reads
// asynchronously.
inline KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource> AsyncFace(JQ::Deprecated::IVideoSource& source) {
  void* face = nullptr;
  if (source.QueryInterface(JQ::Deprecated::kIID_IAsyncVideoSource, &face) != 0 || face == nullptr) return {};
  auto async = KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>::Adopt(
      static_cast<JQ::Deprecated::IAsyncVideoSource*>(face));
  return async->SupportsAsyncIO() ? async : KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>();
}

// A frame that carries alpha says of it what its clip says.
inline void ExpectTheClipsAlpha(JQ::Deprecated::IVideoSource& source, const YW::VideoFrameRef& frame) {
  if (frame && frame->HasAlpha()) {
    EXPECT_EQ(frame->GetAlphaChannel(), source.GetAlphaKind()) << "the frame's alpha is read as the clip's";
  }
}

// Frames read ahead equal the frames the plug-in hands over when asked at
// once, pixels and alpha alike, and arrive in the shared frame cache under
// the key the source names for them; the frame cache's lookup then answers
// with them. A withdrawn request and a quiet between requests change
// nothing of what comes.
inline void ExpectFramesReadAheadAsTheyAreReadAtOnce(const HostClip& clip,
                                                     const yulmediatypes::FrameRate& rate,
                                                     const std::vector<yulmediatypes::TickTime>& times) {
  auto source = clip.VideoSource(rate);
  ASSERT_TRUE(source);
  auto async = AsyncFace(*source);
  ASSERT_TRUE(async) << "the clip reads asynchronously";
  const JQ::FrameFormat format = OwnFormat(*source);

  // The plug-in's own frames, asked for at once with nothing read ahead.
  PQ::SharedVideoFrameCache::PurgeUnused();
  std::vector<std::vector<std::uint8_t>> atOnce;
  for (const yulmediatypes::TickTime time : times) {
    const YW::VideoFrameRef frame = CachedFrame(*source, time);
    ExpectTheClipsAlpha(*source, frame);
    atOnce.push_back(BytesOf(frame));
    ASSERT_FALSE(atOnce.back().empty()) << time;
  }
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "read ahead" : "read ahead after a quiet");
    PQ::SharedVideoFrameCache::PurgeUnused();
    for (const yulmediatypes::TickTime time : times)
      ASSERT_FALSE(PQ::SharedVideoFrameCache::RetrieveFromCache(OwnFrameKey(*source, time)))
          << "nobody holds the frame at " << time;
    // A withdrawal of a frame never asked for is nothing to the plug-in.
    async->CancelFrameRequest(times.back() + 1000 * rate.GetTicksPerFrame(), format, nullptr);
    for (const yulmediatypes::TickTime time : times)
      EXPECT_GE(async->RequestFrameAsync(time, format, nullptr), 0);
    for (std::size_t i = 0; i < times.size(); ++i) {
      const YW::VideoFrameRef cached = WaitForCachedFrame(OwnFrameKey(*source, times[i]));
      ASSERT_TRUE(cached) << "the frame at " << times[i] << " arrived";
      EXPECT_EQ(BytesOf(cached), atOnce[i]) << times[i];
      ExpectTheClipsAlpha(*source, cached);
      const YW::VideoFrameRef looked = CachedFrame(*source, times[i]);
      EXPECT_EQ(looked.Get(), cached.Get()) << "the lookup answers with the frame read ahead";
    }
    const std::int32_t open = YW::FileManager::GetOpenFileCount();
    ASSERT_EQ(QuietFile(clip), 0);
    EXPECT_LT(YW::FileManager::GetOpenFileCount(), open) << "the file was quieted";
  }
}

// The lock of the clip's main file, which the host holds while it quiets it.
inline KWB::CriticalSection* MainFileLock(const HostClip& clip) {
  void* face = nullptr;
  if (!clip.Info() || clip.Info()->QueryInterface(QV::kImporterImplementationID, &face) != 0 ||
      face == nullptr)
    return nullptr;
  auto* importer = static_cast<QV::Importer*>(face);
  KWB::InterfaceRef<QV::ImporterInstanceLink> instance = importer->GetInstance(0);
  // The query's reference goes back at once: the clip keeps the importer.
  clip.Info()->Release();
  return instance ? &instance->GetLock() : nullptr;
}

// A quiet that begins while frames read ahead are still finishing waits for
// them and ends: the plug-in's threads deliver their frames without the lock
// the quiet holds. Run in a child process whose alarm ends it after
// `seconds`: a quiet that never ends fails the test instead of hanging it.
inline void ExpectAQuietDuringReadsEnds(const std::string& path, const yulmediatypes::FrameRate& rate,
                                        const std::vector<yulmediatypes::TickTime>& times,
                                        unsigned seconds = 30) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(seconds);
        HostClip clip(path);
        auto source = clip.VideoSource(rate);
        auto async = source ? AsyncFace(*source) : KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>();
        KWB::CriticalSection* lock = MainFileLock(clip);
        if (!async || lock == nullptr) std::_Exit(2);
        PQ::SharedVideoFrameCache::PurgeUnused();
        {
          // The quiet's hold begins before the reads can finish.
          KWB::CriticalSection::Lock hold(*lock);
          for (const yulmediatypes::TickTime time : times)
            if (async->RequestFrameAsync(time, OwnFormat(*source), nullptr) < 0) std::_Exit(3);
          if (QuietFile(clip) != 0) std::_Exit(4);
        }
        // The next request opens the file again and is read.
        if (async->RequestFrameAsync(times.front(), OwnFormat(*source), nullptr) < 0) std::_Exit(5);
        if (!WaitForCachedFrame(OwnFrameKey(*source, times.front()))) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A clip to read ahead: its file, the rate its picture is asked at and the
// times of the frames asked for.
struct ClipReads {
  std::string path;
  yulmediatypes::FrameRate rate;
  std::vector<yulmediatypes::TickTime> times;
};

// Clips let go while the plug-in's threads still deliver the frames they
// asked for ahead: a delivery that holds the last reference hands the clip's
// end to the host's releasing thread, where it waits for the plug-in's reads
// instead of a read waiting for itself. Every clip ends, and a new clip's
// reads arrive. Run in one child process whose alarm ends it after
// `seconds`: an end that never comes fails the test instead of hanging it.
inline void ExpectClipsLetGoDuringReadsEnd(const std::vector<ClipReads>& clips, int rounds = 100,
                                           unsigned seconds = 60) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(seconds);
        // The media layer stays up from clip to clip.
        kelvra::mezzanine::CBInitializer started;
        for (const ClipReads& reads : clips)
          for (int round = 0; round <= rounds; ++round) {
            // Nothing cached: every request is a read.
            PQ::SharedVideoFrameCache::PurgeUnused();
            HostClip clip(reads.path);
            auto source = clip.VideoSource(reads.rate);
            auto async = source ? AsyncFace(*source) : KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>();
            if (!async) std::_Exit(2);
            for (const yulmediatypes::TickTime time : reads.times)
              if (async->RequestFrameAsync(time, OwnFormat(*source), nullptr) < 0) std::_Exit(3);
            if (round == rounds && !WaitForCachedFrame(OwnFrameKey(*source, reads.times.back())))
              std::_Exit(4);
            // The source and the clip go here, their reads under way.
          }
        QV::suites::WaitForImporterReleases();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Clips let go with their frames still being read ahead, each followed at
// once by the media layer's last stop, as a crew quitting while a clip
// plays does: the stop waits until every importer a read still held has
// ended, so none outlives it, and the process then ends through its static
// destructors with no plug-in read left to run under them (AddressSanitizer
// judges that end). Run in one child process whose alarm ends it after
// `seconds`.
inline void ExpectTheLastStopEndsClipsLetGoDuringReads(const std::vector<ClipReads>& clips, int rounds = 30,
                                                       unsigned seconds = 60) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(seconds);
        for (const ClipReads& reads : clips)
          for (int round = 0; round < rounds; ++round) {
            KWB::WeakReference importer;
            {
              // The clip brings the media layer's start, and its end the last stop.
              HostClip clip(reads.path);
              auto source = clip.VideoSource(reads.rate);
              auto async =
                  source ? AsyncFace(*source) : KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>();
              if (!async) std::_Exit(2);
              importer = KWB::GetWeakReferenceOf(clip.Info().Get());
              if (importer.Expired()) std::_Exit(3);
              // Nothing cached: every request is a read.
              PQ::SharedVideoFrameCache::PurgeUnused();
              for (int pass = 0; pass < 4; ++pass)
                for (const yulmediatypes::TickTime time : reads.times)
                  if (async->RequestFrameAsync(time, OwnFormat(*source), nullptr) < 0) std::_Exit(4);
            }
            if (!importer.Expired()) std::_Exit(5);
          }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Eight threads request, withdraw and take frames and quiet the file
// between, as players and the file manager do at once; every frame taken is
// the plug-in's own. For ThreadSanitizer.
inline void ExpectEightThreadsReadAheadTogether(const HostClip& clip, const yulmediatypes::FrameRate& rate,
                                                const std::vector<yulmediatypes::TickTime>& times,
                                                int rounds = 40) {
  auto source = clip.VideoSource(rate);
  ASSERT_TRUE(source);
  auto async = AsyncFace(*source);
  ASSERT_TRUE(async);
  const JQ::FrameFormat format = OwnFormat(*source);
  std::vector<std::vector<std::uint8_t>> expected;
  for (const yulmediatypes::TickTime time : times) expected.push_back(BytesOf(CachedFrame(*source, time)));
  std::atomic<int> wrong{0}, missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        const std::size_t at = static_cast<std::size_t>(t + round) % times.size();
        const yulmediatypes::TickTime time = times[at];
        if (async->RequestFrameAsync(time, format, nullptr) < 0) ++missing;
        if ((round + t) % 3 == 0) async->CancelFrameRequest(time, format, nullptr);
        if ((round + t) % 5 == 0) QuietFile(clip);
        const std::vector<std::uint8_t> bytes = BytesOf(CachedFrame(*source, time));
        if (bytes.empty())
          ++missing;
        else if (bytes != expected[at])
          ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(QuietFile(clip), 0) << "nothing holds the file once the threads are done";
}

}  // namespace ImporterFrame::testing
