// Export to tape as a crew runs it: the host hands the player a deck and
// the reference player sends the range's frames out while the deck records
// them. The deck here stands in for a DV camcorder on the cable: it codes
// each frame it is sent as DV (libavcodec) and records it into a DV AVI
// file through the program's own clip writers, which ffprobe, ffmpeg and
// numpy then judge.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceControl.h"
#include "Hookwell/CallbackInstanceID.h"
#include "PatternSegments.h"
#include "PlayerHost.h"
#include "QVFoundation/PlatformWindowManager.h"
#include "ReferencePlayer.h"
#include "Soundmill/AudioRenderer.h"
#include "ToneSource.h"
#include "VideoPlayer.h"
#include "framework/os/OpenFile.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/TempFiles.h"

namespace {

using playstage_test::InstalledPlayer;
using playstage_test::PatternSegments;
using playstage_test::PlayerHost;
using playstage_test::Tone;

const yulcore::utility::Guid kReferencePlayerID(
    *com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
constexpr std::int32_t kWidth = 720, kHeight = 576;
constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kFrameTicks = kSecond / 25;
constexpr std::int32_t kDeviceFailed = static_cast<std::int32_t>(0x80000000u);

// Names the tape's one file and keeps what the writer says.
class TapeFile final : public qd::mediaio::WriterCallback {
 public:
  explicit TapeFile(std::string path) : path_(std::move(path)) {}
  void FileStarted(std::uint32_t, const std::u16string&, std::int64_t, const infos_t&) override {}
  void FileFinished(const std::u16string&, std::int32_t, std::int64_t, std::int64_t, std::int64_t,
                    bool) override {
    ++finished;
  }
  void TimecodeUpdate(std::int64_t, std::uint32_t, std::uint32_t, std::int64_t, std::int64_t) override {}
  void TimecodeInTicks(std::int64_t, std::uint32_t, std::int64_t, std::int64_t, std::int64_t) override {}
  void Message(std::int32_t, const std::u16string&) override {}
  void RecordingInterrupted(std::int64_t) override {}
  void RequestFileName(std::u16string& name, const std::u16string&, const infos_t&) override {
    name.assign(path_.begin(), path_.end());
  }
  const std::string& Path() const { return path_; }
  int finished = 0;

 private:
  std::string path_;
};

// The deck on the cable: prepared by the player, started, asked after each
// frame whether it still records, stopped. It codes the frames it is sent
// as PAL DV and records them; a disk that fills up or an abort of the
// device (the host's stop) ends its recording with the reason kept.
class DVDeck final : public QV::IDeviceControl, public QV::IDeviceController {
 public:
  enum class Outcome { kNone, kRecorded, kNoSpace, kCancelled };

  explicit DVDeck(const std::string& stem, std::int64_t diskBytes = 0)
      : tape_(kelvra::testkit::TempPath(stem + ".avi")), sentPath_(kelvra::testkit::TempPath(stem + ".dv")) {
    std::remove(tape_.Path().c_str());
    writer_.SetCallback(&tape_);
    if (diskBytes > 0)
      writer_.SetFileOpener([diskBytes](const char16_t* path, std::uint32_t mode) -> qd::os::File* {
        return new writertest::FullDiskFile(path, mode, diskBytes);
      });
  }
  ~DVDeck() {
    sws_freeContext(scaler_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&coder_);
  }

  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override { return --count_; }  // lives on the test's stack
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == KWB::kIID_KWBUnknown || iid == QV::kIID_IDeviceControl)
      *object = static_cast<QV::IDeviceControl*>(this);
    else if (iid == QV::kIID_IDeviceController)
      *object = static_cast<QV::IDeviceController*>(this);
    else
      return (*object = nullptr, KWB::kResult_NoInterface);
    AddRef();
    return 0;
  }
  KWB::InterfaceRef<KWB::KWBUnknown> Ref() {
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<QV::IDeviceControl*>(this));
  }

  // Readied for the export: reached by the plug-in under a callback id.
  std::int32_t Prepare(const yulmediatypes::FrameRate& rate, yulmediatypes::TickTime in,
                       yulmediatypes::TickTime out, std::int32_t value) override {
    std::lock_guard<std::mutex> hold(lock_);
    preparedTicksPerFrame = rate.GetTicksPerFrame();
    preparedIn = in;
    preparedOut = out;
    preparedValue = value;
    id_ = QV::CreateUniqueCallbackInstanceID(Ref());
    return id_;
  }
  // 1: record. A busy deck answers -2.
  std::int32_t Operation1() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (busy) return -2;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    coder_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (coder_ == nullptr) return -1;
    coder_->width = kWidth;
    coder_->height = kHeight;
    coder_->pix_fmt = AV_PIX_FMT_YUV420P;
    coder_->time_base = {1, 25};
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = kWidth;
    picture_->height = kHeight;
    scaler_ = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_YUV420P, SWS_POINT,
                             nullptr, nullptr, nullptr);
    if (avcodec_open2(coder_, codec, nullptr) < 0 || av_frame_get_buffer(picture_, 0) < 0 ||
        scaler_ == nullptr)
      return -1;
    recording_ = true;
    return 0;
  }
  // 2: stop; the tape's file is finished.
  std::int32_t Operation2() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (recording_ && outcome == Outcome::kNone) outcome = Outcome::kRecorded;
    recording_ = false;
    const std::int32_t closed = writer_.Close();
    QV::RemoveIDFromInstanceIDMap(id_);
    ++stops;
    if (closed >= 0) return 0;
    if (outcome == Outcome::kRecorded) outcome = Outcome::kNoSpace;
    return -1;
  }
  // 3: still recording? Not once the disk is full or the host aborted.
  std::int32_t Operation3() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (recording_ && QV::GetDeviceControlAbortFlag()) {
      outcome = Outcome::kCancelled;
      recording_ = false;
    }
    return recording_ ? 0 : -1;
  }
  std::int32_t Operation4() override { return 0; }

  // A frame off the cable; frame `holdAt` waits until Release() is called.
  void Receive(std::int64_t frame, const std::uint8_t* pixels, std::int32_t rowBytes) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (frame == holdAt) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return !holding_; });
      }
      if (!recording_) return;
      received.push_back(frame);
    }
    sws_scale(scaler_, &pixels, &rowBytes, 0, kHeight, picture_->data, picture_->linesize);
    picture_->pts = static_cast<std::int64_t>(received.size());
    if (avcodec_send_frame(coder_, picture_) < 0 || avcodec_receive_packet(coder_, packet_) < 0) return;
    sent_.insert(sent_.end(), packet_->data, packet_->data + packet_->size);
    const std::int32_t written =
        writer_.WriteSample(packet_->data, static_cast<std::uint32_t>(packet_->size), 0, true);
    av_packet_unref(packet_);
    std::lock_guard<std::mutex> hold(lock_);
    if (written < 0 && recording_) {
      outcome = Outcome::kNoSpace;
      recording_ = false;
    }
  }
  // Waits (up to 30 s) until the held frame has arrived.
  bool WaitHeld() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return held_; });
  }
  void Resume() {
    std::lock_guard<std::mutex> hold(lock_);
    holding_ = false;
    changed_.notify_all();
  }

  // ffprobe's, ffmpeg's and numpy's verdict on the tape; "" when it holds
  // frames first.. first + count - 1, each picture as it was sent ("some":
  // the first frames sent, however many reached it).
  std::string Judge(std::int64_t first, const std::string& count) {
    EXPECT_TRUE(kelvra::testkit::WriteFile(sentPath_, std::string(sent_.begin(), sent_.end())));
    const std::string report = tape_.Path() + ".txt";
    const std::string command = std::string("/usr/bin/python3 ") + KELVRA_SOURCE_DIR_FOR_TESTS +
                                "/playstage/tests/check_tape.py " + tape_.Path() + " " + sentPath_ + " " +
                                std::to_string(first) + " " + count + " > " + report + " 2>&1";
    if (std::system(command.c_str()) == 0) return "";
    const std::string said = kelvra::testkit::ReadFile(report);
    return said.empty() ? "the check did not run" : said;
  }

  bool busy = false;
  std::int64_t holdAt = -1;
  Outcome outcome = Outcome::kNone;
  std::vector<std::int64_t> received;
  std::int64_t preparedTicksPerFrame = 0, preparedIn = 0, preparedOut = 0;
  std::int32_t preparedValue = 0;
  int stops = 0;
  std::atomic<std::int32_t> count_{1};

 private:
  TapeFile tape_;
  std::string sentPath_;
  qd::mediaio::DVAVIType2Writer writer_{u"", 0, false, false, true};
  std::mutex lock_;
  std::condition_variable changed_;
  bool recording_ = false, held_ = false, holding_ = true;
  std::int32_t id_ = 0;
  AVCodecContext* coder_ = nullptr;
  AVFrame* picture_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::vector<std::uint8_t> sent_;
};

DVDeck* deckOnCable = nullptr;
void Cable(std::int64_t frame, const std::uint8_t* pixels, std::int32_t rowBytes, std::int32_t,
           std::int32_t) {
  if (deckOnCable != nullptr && frame >= 0) deckOnCable->Receive(frame, pixels, rowBytes);
}

// Polls up to 30 s.
template <class Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TapeExport : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    reference_ = StartWithReferencePlayer();
    reference_->Get<RPlaySetTransmitSinkFunc>("RPlaySetTransmitSink")(Cable);
    player_ = playstage_test::CreateSegmentsPlayer(
        kReferencePlayerID,
        KWB::InterfaceRef<JQ::IVideoSegments>(new PatternSegments(kWidth, kHeight, 10 * kSecond)), {},
        {0, 0, kWidth, kHeight});
    ASSERT_TRUE(player_);
    ASSERT_TRUE(player_->Activate());
  }
  void TearDown() override {
    if (player_) {
      player_->Stop();
      QV::PlayModuleThreadQueue::Instance()->Flush();
      player_->Player().QueueClose();
      QV::PlayModuleThreadQueue::Instance()->Flush();
      player_.Reset();
    }
    deckOnCable = nullptr;
    PlayerHost::TearDown();
  }
  // The export's end as the plug-in saw it, and the player back at rest.
  // The player keeps the deck until it is stopped, and lets it go then.
  std::int32_t Ended(DVDeck& deck) {
    std::int32_t result = 1;
    EXPECT_EQ(reference_->Get<RPlayExportWaitFunc>("RPlayExportWait")(60, &result), 1);
    EXPECT_TRUE(Eventually([&] { return player_->Player().GetState() == QV::VideoPlayer::kStopped; }));
    player_->Stop();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    EXPECT_FALSE(player_->Player().IsDeviceControlInUse());
    EXPECT_FALSE(QV::GetDeviceControlAbortFlag());
    EXPECT_EQ(deck.count_.load(), 1) << "the player still holds the deck";
    return result;
  }

  std::unique_ptr<InstalledPlayer> reference_;
  KWB::InterfaceRef<QV::VideoPlayerProxy> player_;
};

// Two seconds exported: the deck is readied for its part of the tape at
// the player's rate, records every frame in order, and is let go once the
// player is back at rest; the position follows the export.
TEST_F(TapeExport, EveryFrameOfTheRangeGoesOnTapeInOrder) {
  DVDeck deck("tape-whole");
  deck.holdAt = 30;
  deckOnCable = &deck;
  player_->StartExportToTape(10 * kFrameTicks, 60 * kFrameTicks, 7, 0, deck.Ref(), 100 * kSecond,
                             102 * kSecond, {});
  ASSERT_TRUE(deck.WaitHeld());
  EXPECT_EQ(deck.preparedTicksPerFrame, kFrameTicks);
  EXPECT_EQ(deck.preparedIn, 100 * kSecond);
  EXPECT_EQ(deck.preparedOut, 102 * kSecond);
  EXPECT_EQ(deck.preparedValue, 7);
  // Progress: playing, at the last frame sent.
  EXPECT_TRUE(Eventually([&] { return player_->GetCurrentPosition() == 29 * kFrameTicks; }));
  EXPECT_EQ(player_->GetPublicState(), 1);
  EXPECT_TRUE(player_->Player().IsDeviceControlInUse());
  deck.Resume();

  EXPECT_EQ(Ended(deck), 0);
  EXPECT_EQ(deck.outcome, DVDeck::Outcome::kRecorded);
  EXPECT_EQ(deck.stops, 1);
  EXPECT_EQ(player_->GetCurrentPosition(), 59 * kFrameTicks);
  EXPECT_EQ(deck.received.size(), 50u);
  EXPECT_EQ(deck.Judge(10, "50"), "");
}

// A disk that fills up ends the recording: the deck says so, the plug-in's
// next question fails, the player stops, and what reached the tape is
// whole. A stop of the host aborts the deck, which ends as cancelled. A
// busy deck records nothing.
TEST_F(TapeExport, ADiskFullACancelAndABusyDeckEndTheExportAndSaySo) {
  {
    SCOPED_TRACE("disk full");
    // The writer gathers 8 MB before its first write: the disk is full
    // well before the range's end, and the deck learns of it on its way.
    DVDeck deck("tape-full", 30 * 144000);
    deckOnCable = &deck;
    player_->StartExportToTape(0, 125 * kFrameTicks, 0, 0, deck.Ref(), 0, 5 * kSecond, {});
    EXPECT_EQ(Ended(deck), kDeviceFailed);
    EXPECT_EQ(deck.outcome, DVDeck::Outcome::kNoSpace);
    EXPECT_EQ(deck.stops, 1);
    EXPECT_LT(deck.received.size(), 125u) << "the export went on after the disk was full";
    // What reached the tape is whole: the first frames sent.
    EXPECT_EQ(deck.Judge(0, "some"), "");
  }
  {
    SCOPED_TRACE("cancelled");
    DVDeck deck("tape-cancelled");
    deck.holdAt = 12;
    deckOnCable = &deck;
    player_->StartExportToTape(0, 50 * kFrameTicks, 0, 0, deck.Ref(), 0, 2 * kSecond, {});
    ASSERT_TRUE(deck.WaitHeld());
    player_->Stop();
    EXPECT_TRUE(QV::GetDeviceControlAbortFlag());
    deck.Resume();
    EXPECT_EQ(Ended(deck), kDeviceFailed);
    EXPECT_EQ(deck.outcome, DVDeck::Outcome::kCancelled);
    EXPECT_EQ(deck.stops, 1);
    EXPECT_EQ(deck.received.size(), 13u);
    EXPECT_EQ(deck.Judge(0, "13"), "");
  }
  {
    SCOPED_TRACE("busy");
    DVDeck deck("tape-busy");
    deck.busy = true;
    deckOnCable = &deck;
    player_->StartExportToTape(0, 50 * kFrameTicks, 0, 0, deck.Ref(), 0, 2 * kSecond, {});
    EXPECT_EQ(Ended(deck), PM_DEVICE_BUSY);
    EXPECT_TRUE(deck.received.empty());
    EXPECT_EQ(deck.stops, 1);
  }
}

// The sound handed with an export goes out instead of the player's own (a
// player without sound plays silence); the next playback plays the
// player's own again.
TEST_F(TapeExport, TheSoundHandedWithTheExportPlaysOnlyForTheExport) {
  reference_->Get<RPlaySetFrameSinkFunc>("RPlaySetFrameSink")(nullptr, 1);
  DVDeck deck("tape-sound");
  deckOnCable = &deck;
  player_->StartExportToTape(
      0, 25 * kFrameTicks, 0, 0, deck.Ref(), 0, kSecond,
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KZ::IAudioRenderable*>(new Tone)));
  EXPECT_EQ(Ended(deck), 0);
  ASSERT_EQ(reference_->Get<RPlayWaitFunc>("RPlayWait")(), 0);
  std::int64_t frames = 0;
  const auto samples = [&] { return reference_->Get<RPlaySamplesFunc>("RPlaySamples")(&frames); };
  ASSERT_TRUE(Eventually([&] { return samples() != nullptr && frames == RPLAY_RATE; }));
  const float* kept = samples();
  double worst = 0;
  for (std::int64_t i = 0; i < RPLAY_RATE; ++i)
    for (int c = 0; c < 2; ++c)
      worst = std::max(worst, std::abs(double{kept[2 * i + c]} - Tone::Sample(i, RPLAY_RATE)));
  EXPECT_LT(worst, 1e-5) << "the export's sound did not play";
  EXPECT_EQ(deck.Judge(0, "25"), "");

  player_->StartPlayback(0, 0, kSecond, 0, kSecond, false, 1.0f);
  ASSERT_TRUE(Eventually([&] { return samples() != nullptr && frames == 2 * RPLAY_RATE; }));
  kept = samples();
  worst = 0;
  for (std::int64_t i = RPLAY_RATE; i < 2 * RPLAY_RATE; ++i)
    for (int c = 0; c < 2; ++c) worst = std::max(worst, std::abs(double{kept[2 * i + c]}));
  EXPECT_EQ(worst, 0.0) << "the playback after the export played the export's sound";
}

// An export is a transport request like the others: a stop queued behind
// it before the worker gets to it cancels it, so the deck is never readied.
TEST_F(TapeExport, AStopQueuedBehindAnExportCancelsIt) {
  DVDeck deck("tape-never");
  deckOnCable = &deck;
  playstage_test::Gate gate;
  gate.Hold();
  player_->StartExportToTape(0, 25 * kFrameTicks, 3, 0, deck.Ref(), 0, kSecond, {});
  player_->Stop();
  gate.Open();
  QV::PlayModuleThreadQueue::Instance()->Flush();
  EXPECT_EQ(deck.preparedValue, 0);
  EXPECT_TRUE(deck.received.empty());
  EXPECT_EQ(player_->Player().GetState(), QV::VideoPlayer::kStopped);
  EXPECT_EQ(deck.count_.load(), 1);
}

// Through the player interface, frames and segments put on the transmit
// output go out on the cable as they are: a frame at its size, a segment's
// frame at the size the player asks for (its display's).
TEST_F(TapeExport, FramesAndSegmentsPutOnTheTransmitOutputGoOutOnTheCable) {
  struct Seen {
    std::mutex lock;
    std::vector<std::array<std::int32_t, 3>> frames;  // width, height, column of white
  };
  static Seen seen;
  seen.frames.clear();
  reference_->Get<RPlaySetTransmitSinkFunc>("RPlaySetTransmitSink")(
      [](std::int64_t, const std::uint8_t* pixels, std::int32_t, std::int32_t width, std::int32_t height) {
        std::int32_t white = -1;
        for (std::int32_t x = 0; x < width && white < 0; ++x)
          if (pixels[4 * x] == 255 && pixels[4 * x + 1] == 255 && pixels[4 * x + 2] == 255) white = x;
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.frames.push_back({width, height, white});
      });
  player_->SetDisplay(nullptr, {0, 0, 360, 288});
  player_->PutFrame(
      KWB::InterfaceRef<KWB::KWBUnknown>(playstage_test::PatternFrame(33, kWidth, kHeight).Get()),
      {QV::MediaOutput_VideoTransmit});
  player_->PutSegment(KWB::InterfaceRef<KWB::KWBUnknown>(new PatternSegments(kWidth, kHeight, 10 * kSecond)),
                      44 * kFrameTicks, 0, {QV::MediaOutput_VideoTransmit, QV::MediaOutput_VideoDesktop});
  QV::PlayModuleThreadQueue::Instance()->Flush();
  std::lock_guard<std::mutex> hold(seen.lock);
  ASSERT_EQ(seen.frames.size(), 2u);
  EXPECT_EQ(seen.frames[0], (std::array<std::int32_t, 3>{kWidth, kHeight, 33}));
  EXPECT_EQ(seen.frames[1], (std::array<std::int32_t, 3>{360, 288, 44}));
}

}  // namespace
