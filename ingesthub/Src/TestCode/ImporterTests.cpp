/*
 * Opens a sound file through the importer factory, reads its audio in fixed blocks and times the
 * reads. RenderAudio goes from the path to a media info, to the media, to its audio stream, and
 * then prefers the importer's own source over that stream. The samples of the first pass are
 * thrown away, so the figures describe repeated reads. A file that cannot be opened gives 0, while
 * a missing factory, media or stream throws. The self test bench calls the same function and
 * parses the text it traces.
 */
#include "TestCode/ImporterTests.h"

#include <pthread.h>
#include <sched.h>

#include "Importer/ImporterFactory.h"
#include "KWBFoundation/Application.h"
#include "KWBFoundation/ProfileCounter.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioSource.h"
#include "Stackroot/Media.h"
#include "Tapewell/Source.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace QV {
namespace {

constexpr const char* kTestName = "QV::ImporterTests::Test_AudioRender";
constexpr std::uint32_t kBlockFrames = 64;
constexpr int kPasses = 10;

// A type outside 0 to 3 gives 0 channels, and RenderAudio hands that count to the buffer as it is.
std::uint32_t ChannelCount(YW::AudioChannelType type) {
  switch (static_cast<std::uint32_t>(type)) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 6;
    case 3:
      return 16;
    default:
      return 0;
  }
}

// Runs the reads at the highest priority the process may take, and gives
// the thread its own priority back afterwards.
class RaisedPriority {
 public:
  RaisedPriority() {
    // The flag first records that the old policy and priority were read, since without them
    // nothing could be restored, and then that the change was accepted. If the system refuses
    // SCHED_FIFO, the reads simply run at the thread's ordinary priority and the destructor does
    // nothing.
    raised_ = pthread_getschedparam(pthread_self(), &policy_, &param_) == 0;
    if (!raised_) return;
    sched_param highest{};
    highest.sched_priority = sched_get_priority_max(SCHED_FIFO);
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &highest) == 0;
  }
  ~RaisedPriority() {
    if (raised_) pthread_setschedparam(pthread_self(), policy_, &param_);
  }
  // A copy would restore the saved priority a second time, at the end of its own life.
  RaisedPriority(const RaisedPriority&) = delete;
  RaisedPriority& operator=(const RaisedPriority&) = delete;

 private:
  int policy_ = 0;
  sched_param param_{};
  bool raised_ = false;
};

// Asks an object for an interface and throws on a null object, a failing result or a null answer,
// so callers need no check. The reference that QueryInterface added is adopted, not counted again.
template <class T>
KWB::InterfaceRef<T> Query(KWB::KWBUnknown* object, const com::GUID& iid) {
  void* answer = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &answer) != 0 || answer == nullptr) {
    throw KWB::NullInterfaceException();
  }
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(answer));
}

}  // namespace

// Walks back over four "/" and keeps the text up to and including the fourth. "/a/b/c/d/app" meets
// them at 8, 6, 4 and 2, which leaves "/a/" and gives "/a/TestFiles/Test.wav".
std::u16string ImporterTests::TestFilePath(const std::u16string& applicationPath) {
  std::size_t at = applicationPath.size();
  for (int separators = 0; separators < 4; ++separators) {
    // A separator at position 0 has nothing before it, and at - 1 would wrap round to search the
    // whole path again.
    if (at == 0) return applicationPath;
    at = applicationPath.rfind(u'/', at - 1);
    if (at == std::u16string::npos) return applicationPath;
  }
  return applicationPath.substr(0, at + 1) + u"TestFiles/Test.wav";
}

std::shared_ptr<KWB::TestSuite> ImporterTests::CreateSuite() {
  auto suite = std::make_shared<KWB::TestSuite>("importer");
  suite->AddTest(KWB::TestCase("AudioRender", Test_AudioRender));
  return suite;
}

void ImporterTests::Test_AudioRender(KWB::TestContext& context) {
  RenderAudio(TestFilePath(KWB::Application::Instance().GetPath()), context);
}

std::size_t ImporterTests::RenderAudio(const std::u16string& path, KWB::TestContext& context,
                                       const ReadObserver& observer) {
  KWB::InterfaceRef<ImporterFactory> factory = ImporterFactory::Instance();
  if (!factory) throw KWB::NullInterfaceException();

  // These rates only describe how the file is to be interpreted on opening. The step between reads
  // comes from the rate the source itself reports.
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_VideoNTSC;
  yulmediatypes::FrameRate audio = yulmediatypes::kFrameRate_Audio32000;
  YW::Rect frame{0, 0, 640, 480};
  yulmediatypes::PixelAspectRatio aspect = yulmediatypes::kPixelAspectRatio_Square;
  const ImporterInterpretation interpretation{video, audio, frame, aspect};
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  YW::BinaryData data;
  ImporterOptions options;
  std::uint8_t byte = 0;
  if (factory->CreateMediaInfo(path, interpretation, false, &byte, &info, data, options, false) < 0 ||
      !info) {
    return 0;
  }

  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  const std::int32_t result =
      JQ::Deprecated::MediaFactory::CreateFileMedia(info, {}, {}, video, false, false, -1, 0, media);
  if (result < 0) KWB::ThrowTestFailure(kTestName, "KWB::ResultSucceeded(result)", "ImporterTests", 95);
  if (!media) KWB::ThrowTestFailure(kTestName, "media != NULL", "ImporterTests", 96);

  const KWB::InterfaceRef<KWB::KWBUnknown> stream =
      media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Audio));
  if (!stream) throw KWB::NullInterfaceException();
  const auto streamSource = Query<KZ::IAudioSource>(stream.Get(), KZ::kIID_IAudioSource);
  const auto timed = Query<YW::ISource>(stream.Get(), YW::kIID_ISource);
  // Read as the media layer plays it: the importer's audio source of the
  // stream at the stream's own rate (an imported source, read in whole
  // blocks); the stream itself when the importer hands out none.
  KWB::InterfaceRef<KZ::IAudioSource> source = streamSource;
  KWB::InterfaceRef<KWB::KWBUnknown> made;
  if (info->GetSource(yulcore::utility::Guid(JQ::kMediaType_Audio), 0, data, streamSource->GetSampleRate(),
                      u"", made) >= 0 &&
      made) {
    void* face = nullptr;
    // Query is not used here because it throws: a made object without the audio interface must
    // leave the stream as the source.
    if (made->QueryInterface(KZ::kIID_IAudioSource, &face) == 0 && face != nullptr)
      source = KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(face));
  }
  KZ::AudioBuffer buffer(16, true);
  buffer.Init(ChannelCount(source->GetChannelType()), kBlockFrames);
  // The time one block covers, in ticks; the read position moves on by this much.
  const yulmediatypes::TickTime step = source->GetSampleRate().GetTicksPerFrame() * kBlockFrames;
  const yulmediatypes::TickTime duration = timed->GetDuration();
  // A step of zero or less would never reach the end of the file, and the reservation below
  // divides by it.
  if (step <= 0) return 0;

  KWB::TimingStatistics statistics(50000);
  // Every timed read has its sample's room before the passes start: growing
  // the samples during them would be timed too.
  statistics.Reserve(static_cast<std::size_t>((duration + step - 1) / step) * (kPasses - 1));
  {
    // The scope ends before the report, so the trace is written at the thread's own priority,
    // which also comes back if a read throws.
    RaisedPriority raised;
    for (int pass = 0; pass < kPasses; ++pass) {
      std::int64_t frame = 0;
      // Timed on the profiling counter, one read a block: each read's end
      // starts the next one's time. A clock read would cost a third of
      // what a read from the cache does.
      std::int64_t start = KWB::ProfileCounter::Read();
      // The last block may reach past the end: with 100 frames the reads begin at frames 0 and 64.
      for (yulmediatypes::TickTime at = 0; at < duration; at += step, frame += kBlockFrames) {
        source->GetAudio(data, buffer, at, false);  // caching allowed
        const std::int64_t end = KWB::ProfileCounter::Read();
        statistics.AddSample(end - start);
        start = end;
        if (observer) {
          observer(pass, frame, buffer);
          // The counter is read again so that the observer's time is not charged to the next read.
          start = KWB::ProfileCounter::Read();
        }
      }
      // The first pass meets blocks that no earlier pass has read, so its times would distort the
      // average.
      if (pass == 0) statistics.Clear();
    }
  }
  // The samples are raw counter ticks, so the rate has to be known before an average in seconds is
  // asked for.
  statistics.SetTicksPerSecond(KWB::ProfileCounter::TicksPerSecond());
  // The self test bench searches the trace for "was " and parses the number after it, so the
  // wording matters, as does writing this line first.
  context.TraceOut() << "The average search time was " << statistics.AverageSeconds() << std::endl;
  statistics.Report(0.9, context.TraceOut());
  return statistics.Count();
}

}  // namespace QV
