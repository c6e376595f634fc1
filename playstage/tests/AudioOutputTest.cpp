#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DeviceControl.h"
#include "Hookwell/CallbackInstanceID.h"
#include "IPlayerFactory.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/RefCounted.h"
#include "PlayModuleThreadQueue.h"
#include "PlayerHost.h"
#include "PlayerSDK.h"
#include "ReferencePlayer.h"
#include "Sprigwell/SprigwellSupport.h"
#include "ToneSource.h"
#include "VideoPlayerProxy.h"
#include "base/Clock.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"

namespace {

using playstage_test::ClipSegments;
using playstage_test::Factory;
using playstage_test::InstalledPlayer;
using playstage_test::PlayerHost;
using playstage_test::Tone;
using yulmediatypes::kTicksPerSecond;

const yulcore::utility::Guid kLoggingPlayerID(*com::GUID::FromString("6C0A3E5B-7A9D-4E1F-9C3B-2D8E4F6A1B70"));
constexpr double kRate = 48000;
constexpr std::int64_t kSecond = kTicksPerSecond;
constexpr std::int64_t kMillisecond = kTicksPerSecond / 1000;

void WriteFloatWav(const std::string& path, const std::vector<float>& interleaved, int channels, int rate) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  auto put32 = [&](std::uint32_t value) { std::fwrite(&value, 4, 1, file); };
  auto put16 = [&](std::uint16_t value) { std::fwrite(&value, 2, 1, file); };
  const auto bytes = static_cast<std::uint32_t>(interleaved.size() * 4);
  std::fwrite("RIFF", 1, 4, file);
  put32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, file);
  put32(16);
  put16(3);  // IEEE float
  put16(static_cast<std::uint16_t>(channels));
  put32(static_cast<std::uint32_t>(rate));
  put32(static_cast<std::uint32_t>(rate * channels * 4));
  put16(static_cast<std::uint16_t>(channels * 4));
  put16(32);
  std::fwrite("data", 1, 4, file);
  put32(bytes);
  std::fwrite(interleaved.data(), 4, interleaved.size(), file);
  std::fclose(file);
}

// Judges a WAV of 10 s of the test's tone with numpy and sox.
void ExpectTenSecondsOfTone(const std::vector<float>& interleaved) {
  const std::string path = kelvra::testkit::TempPath("playstage-tone.wav");
  WriteFloatWav(path, interleaved, 2, static_cast<int>(kRate));
  const std::string command = std::string("/usr/bin/python3 ") + KELVRA_SOURCE_DIR_FOR_TESTS +
                              "/playstage/tests/check_tone.py " + path + " 1000 0.5 10";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

class AudioOutput : public PlayerHost {
 protected:
  void SetUp() override {
    PlayerHost::SetUp();
    plugin_ = std::make_unique<InstalledPlayer>(PluginPath("audio.cvm"));
    StartHost();
    const void* table = nullptr;
    ASSERT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(PM_AUDIO_SUITE_NAME, 1, &table), 0);
    suite_ = static_cast<const PlayAudioSuite1*>(table);
    ASSERT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(PM_AUDIO_SUITE_NAME, 2, &table), 0);
    suite2_ = static_cast<const PlayAudioSuite2*>(table);
  }
  void TearDown() override {
    players_.clear();
    QV::PlayModuleThreadQueue::Instance()->Flush();
    base::UiQueue::Get().Drain();
    PlayerHost::TearDown();
  }
  // A player made by the factory; its callback instance id, which the
  // plug-in gets at its new instance.
  std::int32_t Player(bool withSound = true, const yulcore::utility::Guid& module = kLoggingPlayerID) {
    KWB::InterfaceRef<KWB::KWBUnknown> sound;
    if (withSound) sound = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KZ::IAudioRenderable*>(new Tone));
    auto held = playstage_test::CreateSegmentsPlayer(
        module, KWB::InterfaceRef<JQ::IVideoSegments>(new ClipSegments), sound, {0, 0, 720, 576});
    players_.push_back(held);
    return held->Player().GetCallbackInstanceID();
  }
  std::int32_t Stereo(std::int32_t id) {
    PlayAudioFormatRecord1 format{2, static_cast<float>(kRate), 0, 0, 0};
    return suite_->SetAudioFormat(id, 0, &format);
  }
  // One block of `frames` stereo samples pulled through the suite.
  std::int32_t Pull(std::int32_t id, std::vector<float>& left, std::vector<float>& right,
                    std::int32_t frames) {
    left.assign(static_cast<std::size_t>(frames), 7.0f);
    right.assign(static_cast<std::size_t>(frames), 7.0f);
    float* buffers[2] = {left.data(), right.data()};
    return suite_->FillAudioBuffers(id, 0, buffers, frames);
  }

  std::unique_ptr<InstalledPlayer> plugin_;
  const PlayAudioSuite1* suite_ = nullptr;
  const PlayAudioSuite2* suite2_ = nullptr;
  std::vector<KWB::InterfaceRef<QV::VideoPlayerProxy>> players_;
};

TEST_F(AudioOutput, TenSecondsOfToneArriveWithoutGapOrRepeatAtTheBufferJoins) {
  const std::int32_t id = Player();
  ASSERT_EQ(Stereo(id), 0);
  const PlayAudioRangeRecord range{0, 10 * kSecond, 0, 0};
  ASSERT_EQ(suite_->StartAudio(id, &range, 1.0f, 0), 0);
  std::vector<float> wav, left, right;
  // Blocks of a size that does not divide the range, so joins fall anywhere.
  const std::int32_t total = static_cast<std::int32_t>(10 * kRate);
  for (std::int32_t done = 0; done < total;) {
    const std::int32_t frames = std::min(1021, total - done);
    ASSERT_EQ(Pull(id, left, right, frames), 0);
    for (std::int32_t i = 0; i < frames; ++i) {
      wav.push_back(left[static_cast<std::size_t>(i)]);
      wav.push_back(right[static_cast<std::size_t>(i)]);
    }
    done += frames;
  }
  // Past the out point a range played once is silent.
  ASSERT_EQ(Pull(id, left, right, 64), 0);
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
  EXPECT_EQ(suite_->StopAudio(id), 0);

  ExpectTenSecondsOfTone(wav);
}

TEST_F(AudioOutput, SuiteCallsAnswerTheirCodes) {
  const std::int32_t id = Player();
  const std::int32_t silent = Player(false);
  std::vector<float> left, right;
  const PlayAudioRangeRecord beyond{0, 100, 150, 0}, atEnd{0, 100, 100, 0}, empty{100, 100, 100, 0};
  PlayAudioFormatRecord2 hostChannels{static_cast<float>(kRate), 0, 0, 0, 0, 0};

  ASSERT_EQ(Stereo(id), 0);
  // Nothing started: the buffers stay as they were.
  EXPECT_EQ(Pull(id, left, right, 16), PM_AUDIO_NOT_PLAYING);
  EXPECT_EQ(left, std::vector<float>(16, 7.0f));
  EXPECT_EQ(suite_->StartAudio(id, &beyond, 1.0f, 0), PM_AUDIO_BAD_REQUEST);
  EXPECT_EQ(suite_->StartAudio(id, &empty, 1.0f, 0), PM_AUDIO_BAD_REQUEST);
  EXPECT_EQ(suite_->StartAudio(id, &atEnd, 1.0f, 0), 0);
  EXPECT_EQ(suite_->StartAudio(id, &atEnd, 1.0f, 0), PM_AUDIO_PLAYING);
  EXPECT_EQ(suite_->SetAudioSpeed(id, 0.0f), PM_AUDIO_BAD_REQUEST);
  EXPECT_EQ(suite_->SetAudioSpeed(id, std::nanf("")), PM_AUDIO_BAD_REQUEST);
  EXPECT_EQ(suite_->SetAudioSpeed(id, 2.0f), 0);
  EXPECT_EQ(suite_->StopAudio(id), 0);
  EXPECT_EQ(suite_->StopAudio(id), PM_AUDIO_NOT_PLAYING);
  // A rate no device plays.
  PlayAudioFormatRecord1 tooSlow{2, 0.5f, 0, 0, 0};
  EXPECT_EQ(suite_->SetAudioFormat(id, 0, &tooSlow), PM_AUDIO_NO_OUTPUT);
  // This host has no channel layout of its own to offer.
  EXPECT_EQ(suite2_->SetAudioFormatWithHostChannels(id, 0, &hostChannels), PM_AUDIO_NO_OUTPUT);

  // A player without sound plays silence; an id that names no player and
  // missing records are refused.
  ASSERT_EQ(Stereo(silent), 0);
  const PlayAudioRangeRecord second{0, kSecond, 0, 0};
  ASSERT_EQ(suite_->StartAudio(silent, &second, 1.0f, 0), 0);
  ASSERT_EQ(Pull(silent, left, right, 480), 0);
  EXPECT_EQ(left, std::vector<float>(480, 0.0f));
  EXPECT_EQ(right, std::vector<float>(480, 0.0f));
  EXPECT_EQ(suite_->StopAudio(silent), 0);
  EXPECT_EQ(suite_->StopAudio(0x7FFF0000), static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(suite_->StartAudio(id, nullptr, 1.0f, 0), static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(suite_->GetAudioPosition(id, nullptr), static_cast<std::int32_t>(0x80000001u));
}

TEST_F(AudioOutput, ThePositionFollowsTheClockAndWrapsAtTheLoopsEnd) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  const std::int32_t id = Player();
  ASSERT_EQ(Stereo(id), 0);
  std::vector<float> left, right;
  // 1 ms before the end of a looped second.
  const PlayAudioRangeRecord range{0, kSecond, kSecond - kMillisecond, 1};
  ASSERT_EQ(suite_->StartAudio(id, &range, 1.0f, 0), 0);
  ASSERT_EQ(Pull(id, left, right, 48), 0);  // the clock now plays from there
  std::int64_t position = 0;
  clock.Advance(500);
  ASSERT_EQ(suite_->GetAudioPosition(id, &position), 0);
  EXPECT_NEAR(static_cast<double>(position), static_cast<double>(kSecond - kMillisecond / 2), 8);
  // 0.5 ms past the end is 0.5 ms into the loop.
  clock.Advance(1000);
  ASSERT_EQ(suite_->GetAudioPosition(id, &position), 0);
  EXPECT_NEAR(static_cast<double>(position), static_cast<double>(kMillisecond / 2), 8);

  // A loop over an empty range stands at its end, and plays silence.
  const PlayAudioRangeRecord empty{kSecond / 2, kSecond / 2, kSecond / 2, 1};
  ASSERT_EQ(suite_->SetAudioRange(id, &empty, nullptr), 0);
  ASSERT_EQ(suite_->GetAudioPosition(id, &position), 0);
  EXPECT_EQ(position, kSecond / 2);
  ASSERT_EQ(Pull(id, left, right, 48), 0);
  EXPECT_EQ(left, std::vector<float>(48, 0.0f));

  // At half speed the clock stands at its anchor.
  ASSERT_EQ(suite_->SetAudioSpeed(id, 0.5f), 0);
  const PlayAudioRangeRecord half{0, kSecond, 0, 0};
  ASSERT_EQ(suite_->SetAudioRange(id, &half, nullptr), 0);
  ASSERT_EQ(Pull(id, left, right, 48), 0);
  clock.Advance(100000);
  std::int64_t later = 0;
  ASSERT_EQ(suite_->GetAudioPosition(id, &later), 0);
  ASSERT_EQ(suite_->GetAudioPosition(id, &position), 0);
  EXPECT_EQ(position, later);
  EXPECT_EQ(suite_->StopAudio(id), 0);
}

TEST_F(AudioOutput, TheReferencePlayerPullsTheSoundFromItsOwnThread) {
  InstalledPlayer reference(PluginPath("reference.cvm"), "ReferencePlayer.cvm");
  StopHost();
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  StartHost();
  const yulcore::utility::Guid referenceID(*com::GUID::FromString("8E2B6F1D-3C4A-4B7E-9D1F-5A6C7E8B9D01"));
  Player(true, referenceID);
  QV::IPlayer& player = *players_.back();
  ASSERT_TRUE(player.Activate());
  player.StartPlayback(0, 0, 10 * kSecond, kSecond, 9 * kSecond, false, 1.0f);
  player.FlushDeferredCalls();
  // A player with sound keeps the start's audio points.
  EXPECT_EQ(player.GetAudioInPoint(), kSecond);
  EXPECT_EQ(player.GetAudioOutPoint(), 9 * kSecond);
  ASSERT_EQ(reference.Get<RPlayWaitFunc>("RPlayWait")(), 0);
  std::int64_t checks[3] = {};
  reference.Get<RPlayChecksFunc>("RPlayChecks")(checks, 3);
  EXPECT_EQ(checks[0], 0);  // the seek to the in point
  EXPECT_EQ(checks[1], 0);  // the range read back
  EXPECT_EQ(checks[2], 10 * kSecond);
  std::int64_t frames = 0;
  const float* samples = reference.Get<RPlaySamplesFunc>("RPlaySamples")(&frames);
  ASSERT_EQ(frames, static_cast<std::int64_t>(10 * kRate));
  ExpectTenSecondsOfTone(std::vector<float>(samples, samples + 2 * frames));
  // The plug-in said it ran until its sound had played out; only then does
  // the host go back to stopped, which stops the sound and so cut nothing off.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (player.GetPublicState() != 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(player.GetPublicState(), 5);
  player.Stop();
  player.FlushDeferredCalls();
}

// What the plug-in's clock callback heard.
struct HeardClock {
  std::mutex lock;
  std::condition_variable changed;
  std::int64_t anchor = -1;
  std::int32_t context = 0;
  int calls = 0;
};
HeardClock heardClock;

void OnClock(std::int32_t context, std::int64_t anchor) {
  std::lock_guard<std::mutex> hold(heardClock.lock);
  heardClock.anchor = anchor;
  heardClock.context = context;
  ++heardClock.calls;
  heardClock.changed.notify_all();
}

TEST_F(AudioOutput, TheHostsOwnOutputPlaysTheSoundAndDrivesThePlugInsClock) {
  // The system's output (SDL's dummy driver in tests) takes the samples at
  // their real rate.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const std::int32_t id = Player();
  ASSERT_EQ(suite_->OpenAudioOutput(id, OnClock, 7, 0, 0), 0);
  const PlayAudioRangeRecord range{0, 10 * kSecond, 0, 0};
  ASSERT_EQ(suite_->StartAudio(id, &range, 1.0f, 0), 0);
  {
    // Each update is one more buffer of 1,024 samples (21 ms) taken by the
    // device; the clock keeps its anchor at the start while the sound flows.
    std::unique_lock<std::mutex> hold(heardClock.lock);
    EXPECT_TRUE(
        heardClock.changed.wait_for(hold, std::chrono::seconds(10), [] { return heardClock.calls >= 8; }));
    EXPECT_EQ(heardClock.anchor, 0);
    EXPECT_EQ(heardClock.context, 7);
  }
  std::int64_t position = 0;
  ASSERT_EQ(suite_->GetAudioPosition(id, &position), 0);
  EXPECT_GE(position, 100 * kMillisecond);
  EXPECT_EQ(suite_->StopAudio(id), 0);
}

// A deck whose four operations answer as scripted (a throw for 99).
class ScriptedDeck final : public KWB::RefCounted<QV::IDeviceControl> {
 public:
  std::int32_t answers[4] = {0, -2, -1, 99};
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid != KWB::kIID_KWBUnknown && iid != QV::kIID_IDeviceControl) {
      *object = nullptr;
      return KWB::kResult_NoInterface;
    }
    *object = static_cast<QV::IDeviceControl*>(this);
    AddRef();
    return 0;
  }
  std::int32_t Answer(int n) {
    if (answers[n] == 99) throw std::runtime_error("the deck went away");
    return answers[n];
  }
  std::int32_t Operation1() override { return Answer(0); }
  std::int32_t Operation2() override { return Answer(1); }
  std::int32_t Operation3() override { return Answer(2); }
  std::int32_t Operation4() override { return Answer(3); }
};

TEST_F(AudioOutput, TheDeviceControlSuiteRunsTheHostsDeckAndMapsItsAnswers) {
  const void* table = nullptr;
  ASSERT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(PM_DEVICE_CONTROL_SUITE_NAME, 1, &table), 0);
  const auto* suite = static_cast<const PlayDeviceControlSuite1*>(table);
  KWB::InterfaceRef<ScriptedDeck> deck(new ScriptedDeck);
  const std::int32_t id = QV::CreateUniqueCallbackInstanceID(
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<QV::IDeviceControl*>(deck.Get())));
  const std::int32_t failed = static_cast<std::int32_t>(0x80000000u);
  EXPECT_EQ(suite->Operation1(id), 0);
  EXPECT_EQ(suite->Operation2(id), PM_DEVICE_BUSY);
  EXPECT_EQ(suite->Operation3(id), failed);
  EXPECT_EQ(suite->Operation4(id), failed);  // it threw
  // A player is no deck; an id of nothing is none either.
  EXPECT_EQ(suite->Operation1(Player()), failed);
  QV::RemoveIDFromInstanceIDMap(id);
  EXPECT_EQ(suite->Operation1(id), failed);
}

}  // namespace
