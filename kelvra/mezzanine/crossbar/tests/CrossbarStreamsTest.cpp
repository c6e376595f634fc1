// How a video source wires an item's streams on the crossbar's controller:
// a stream keeps the analyzer another source attached first, and takes the
// new source's own only when it has none.
#include <gtest/gtest.h>

#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/AudioStream.h"
#include "capture/ctrl/Producer.h"
#include "capture/ctrl/ProducerController.h"
#include "capture/ctrl/VideoStream.h"
#include "capture/streams/RawAudioStream.h"
#include "capture/streams/RawVideoStream.h"
#include "mezzanine/controls/VideoControlBase.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"

namespace {

using crossbartest::CrossbarFixture;
using kelvra::mezzanine::Crossbar;
using kelvra::mezzanine::VideoControlBase;

// A producer with a video and an audio stream that deliver nothing.
class TwoStreamProducer : public qd::ctrl::Producer {
 public:
  TwoStreamProducer() {
    SetVideoStream(&video_);
    AddConsumer(&audio_);
  }

 protected:
  ~TwoStreamProducer() override { SetVideoStream(nullptr); }

 private:
  qd::ctrl::RawVideoStream video_{false};
  qd::ctrl::RawAudioStream audio_;
};

// A plain source that shares an item with another one.
class SharingControl : public VideoControlBase {
 public:
  using VideoControlBase::VideoControlBase;
  ~SharingControl() override { LetGo(); }
  std::int32_t Start() override { return 0; }
  std::int32_t Stop() override { return 0; }
  void Share(ControllerItem* item) {
    item->AddRef();
    item_ = item;
  }
  // Lets go of the item without stopping it or touching its streams.
  void LetGo() {
    if (item_ == nullptr) return;
    item_->Release();
    item_ = nullptr;
  }
};

// The count of references an object has now.
std::int32_t References(qd::RefCounted* object) {
  object->AddRef();
  return object->Release();
}

class CrossbarStreams : public CrossbarFixture {};

TEST_F(CrossbarStreams, ConnectingKeepsTheAnalyzersAnotherSourceAttachedFirst) {
  Crossbar* crossbar = Start();
  qd::ctrl::Controller* controller = crossbar->GetDeviceControl()->GetController();
  auto* producer = new TwoStreamProducer();
  auto* item = new qd::ctrl::ProducerController(producer, nullptr, nullptr);
  producer->Release();  // the item's
  qd::ctrl::VideoStream* video = producer->GetVideoStream();
  qd::ctrl::AudioStream* audio = producer->GetAudioStream();
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);

  SharingControl first(controller), second(controller);
  first.Share(item);
  second.Share(item);
  item->Release();  // the two controls hold it

  // Whose analyzers the streams carry after each step, and whether the
  // second source's own are held by anything but itself.
  const struct {
    const char* what;
    std::function<void()> step;
    VideoControlBase* owner;
  } cases[] = {
      {"the first source connects a bare item: its own", [&] { first.ConnectStreams(false); }, &first},
      {"the second connects the same item: the first's stay", [&] { second.ConnectStreams(false); }, &first},
      {"and again, starting the streams: still the first's", [&] { second.ConnectStreams(true); }, &first},
      {"the first disconnects: the streams carry none", [&] { first.DisconnectStreams(); }, nullptr},
      {"now the second's are taken", [&] { second.ConnectStreams(false); }, &second},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.step();
    EXPECT_EQ(video->GetAnalyzer(),
              c.owner ? static_cast<qd::ctrl::VideoStreamAnalysis*>(c.owner->GetVideoAnalyzer()) : nullptr);
    EXPECT_EQ(audio->GetAnalyzer(),
              c.owner ? static_cast<qd::ctrl::AudioStreamAnalysis*>(c.owner->GetAudioAnalyzer()) : nullptr);
    // An analyzer left out is not held by the stream: only its control has it.
    const std::int32_t streamsHold = c.owner == &second ? 1 : 0;
    EXPECT_EQ(References(second.GetVideoAnalyzer()), 1 + streamsHold);
    EXPECT_EQ(References(second.GetAudioAnalyzer()), 1 + streamsHold);
  }
  second.DisconnectStreams();
  EXPECT_EQ(video->GetAnalyzer(), nullptr);
  EXPECT_EQ(References(second.GetVideoAnalyzer()), 1);
  EXPECT_EQ(References(first.GetVideoAnalyzer()), 1);
  first.LetGo();
  second.LetGo();
}

}  // namespace
