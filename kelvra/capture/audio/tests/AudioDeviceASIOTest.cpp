/*
 * Plays sound through an ASIO output device into simulated drivers and checks what comes out at
 * the far end. A test registers a driver under a name, opens a device on it, and puts samples into
 * the device's ring either directly or through a destination fed with a tone. It then steps a
 * manual clock so that the driver asks for one period after another, and reads back by driver name
 * and output what was played. Since one device can be open at a time, each has to be released
 * before the next is opened. The last two tests use the built-in SDL driver in real time instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <vector>

#include "asio/AsioDriver.h"
#include "base/Clock.h"
#include "capture/audio/AsioDriverList.h"
#include "capture/audio/AudioDestination.h"
#include "capture/audio/AudioDeviceASIO.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/audio/testkit/ToneAnalysis.h"
#include "capture/audio/testkit/ToneFeeder.h"
#include "capture/audio/tests/HeldRelease.h"
#include "com/Result.h"
#include "testing/Wait.h"

namespace trovan::asio {
namespace {

using qd::audio::AudioDevice;

// Only the address is used. A null handle in its place makes opening fail, which the first test
// relies on.
int window = 0;  // stands for the main window's handle

// Hears what a device reports as played (as a meter of the output would).
class PlayedSink : public qd::audio::notification_t {
 public:
  std::int32_t FormatChanged(std::uint32_t, const qd::audio::AudioFormat*) override { return 0; }
  std::int32_t Started(std::uint32_t) override { return 0; }
  // Each block must start where the one before ended, and the first at frame 0. After a jump the
  // count carries on from the reported start, so one jump is one gap: blocks of 512 starting at 0
  // and then 1024 give one gap and leave played_ at 1536.
  std::int32_t Samples(std::uint32_t, const float*, std::uint32_t frames, const qd::audio::position_t* start,
                       const qd::audio::position_t*, std::uint32_t) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (start->frame != played_) ++gaps_;
    played_ = start->frame + frames;
    return 0;
  }
  std::int32_t Stopped(std::uint32_t) override { return 0; }
  std::int64_t Played() {
    std::lock_guard<std::mutex> hold(mutex_);
    return played_;
  }
  int Gaps() {
    std::lock_guard<std::mutex> hold(mutex_);
    return gaps_;
  }

 private:
  // Guards both counters, because reports may arrive on another thread than the one that reads
  // them.
  std::mutex mutex_;
  // End of the latest block, not a sum of block lengths, so a skipped block shows in gaps_ and not
  // here.
  std::int64_t played_ = 0;
  int gaps_ = 0;
};

// Each test has drivers of its own, paced by a manual process clock.
class AsioTest : public ::testing::Test {
 protected:
  // Opening needs both the driver list and a window handle, so they are set up before a test body
  // runs.
  AsioTest() : scoped_(clock_) {
    EnumerateASIODrivers();
    SetMainWindowHandle(&window);
  }
  ~AsioTest() override {
    for (const std::string& name : registered_) ::asio::UnregisterDriver(name);
  }

  // The name is remembered so that the destructor can take the driver out again and the next test
  // starts without it.
  void Register(const std::string& name, const ::asio::DriverConfig& config) {
    ::asio::RegisterDriver(name, config);
    registered_.push_back(name);
  }

  // On success the caller owns the device and must release it. On failure the device is released
  // here and null returned, with the reason in status. The name is widened character by character,
  // which is right for ASCII names only.
  AudioDeviceASIO* Open(const std::string& name, std::int32_t* status) {
    auto* device = new AudioDeviceASIO();
    *status = device->Open(std::u16string(name.begin(), name.end()));
    if (*status == 0) return device;
    device->Release();
    return nullptr;
  }

  // Lets the driver run `periods` buffer periods of `frames` at `rate`.
  void Run(int periods, std::int32_t frames, double rate) {
    // Microseconds, rounded up so that a step is never shorter than the period: 256 frames at
    // 48000 last 5333.33, which becomes 5334.
    const auto period = static_cast<std::int64_t>(std::ceil(frames * 1e6 / rate));
    for (int i = 0; i < periods; ++i) {
      // The clock may move only once the driver has armed its timer; a step taken earlier would
      // pass unnoticed and the period would be missing.
      ASSERT_TRUE(clock_.WaitForPendingTimers(1));
      clock_.Advance(period);
    }
    // A timer pending again shows that the driver has come round after the last period, so callers
    // can look at the results straight away.
    ASSERT_TRUE(clock_.WaitForPendingTimers(1));
  }

  // Puts `left` and `right` into the ring for `frames` frames from `position`.
  static void Fill(AudioDeviceASIO* device, std::int64_t position, std::uint32_t frames,
                   const std::function<float(std::int64_t)>& left,
                   const std::function<float(std::int64_t)>& right) {
    // Only the first part of the region is written, so the range must not wrap round the end of
    // the ring. Callers here start at position 0. Samples are interleaved, left before right, and
    // the functions are given the absolute frame number.
    qd::audio::RingRegion region;
    device->LockRegion(position, frames, &region);
    for (std::uint32_t i = 0; i < region.firstFrames; ++i) {
      region.first[2 * i] = left(position + i);
      region.first[2 * i + 1] = right(position + i);
    }
    device->UnlockRegion();
  }

  // Declared before scoped_, which refers to it, so that it is built first and destroyed last.
  base::ManualClock clock_;
  base::ScopedClock scoped_;
  std::vector<std::string> registered_;
};

TEST_F(AsioTest, OpenRefusesWhatItCannotUse) {
  ::asio::DriverConfig good;
  Register("Good", good);
  ::asio::DriverConfig noInit;
  noInit.failInit = true;
  Register("NoInit", noInit);
  ::asio::DriverConfig badSize;
  badSize.preferredSize = 16384;  // beyond the largest size it takes
  badSize.maxSize = 8192;
  Register("BadSize", badSize);
  ::asio::DriverConfig hugeRate;
  hugeRate.rates = {};
  hugeRate.rate = 1e12;  // runs at neither 48 nor 44.1 kHz, and answers this
  Register("HugeRate", hugeRate);

  struct Case {
    const char* driver;
    bool driverList;
    bool window;
    std::int32_t expected;
  };
  // Each row but the last has one obstacle. The first two name a working driver, so the refusal
  // can only come from the missing list or window. The working row stands last to show that the
  // refused openings leave nothing behind that blocks it.
  const Case cases[] = {
      {"Good", false, true, static_cast<std::int32_t>(0x80004002u)},
      {"Good", true, false, static_cast<std::int32_t>(0x80004002u)},
      {"Missing", true, true, static_cast<std::int32_t>(0x80000001u)},
      {"NoInit", true, true, static_cast<std::int32_t>(0x80000002u)},
      {"BadSize", true, true, static_cast<std::int32_t>(0x80000004u)},
      {"HugeRate", true, true, static_cast<std::int32_t>(0x80000003u)},
      {"Good", true, true, 0},
  };
  // The list is a global, so it is kept here and put back after the loop for the openings that
  // follow.
  AsioDrivers* list = asioDrivers;
  for (const Case& c : cases) {
    asioDrivers = c.driverList ? list : nullptr;
    SetMainWindowHandle(c.window ? &window : nullptr);
    std::int32_t status = 0;
    AudioDeviceASIO* device = Open(c.driver, &status);
    EXPECT_EQ(status, c.expected) << c.driver;
    if (device != nullptr) device->Release();
  }
  asioDrivers = list;
  SetMainWindowHandle(&window);

  // The driver callbacks reach one device: a second is refused while the
  // first is open, and opens once it has stopped.
  std::int32_t status = 0;
  AudioDeviceASIO* first = Open("Good", &status);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Open("Good", &status), nullptr);
  EXPECT_EQ(status, AudioDeviceASIO::kErrBusy);
  EXPECT_EQ(first->Stop(), 0);
  first->Release();
  AudioDeviceASIO* second = Open("Good", &status);
  EXPECT_NE(second, nullptr);
  if (second != nullptr) second->Release();

  // Through the factory: the prefix without regard to case, the rest the
  // driver's name; a failure leaves no device.
  AudioDevice* made = nullptr;
  EXPECT_EQ(qd::audio::CreateAudioDevice(u"@ASIO:Good", &made), 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(qd::audio::CreateAudioDevice(u"@asio:Missing", &made), static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(made, nullptr);

  // The choices found at start-up.
  bool listed = false;
  // The built-in driver must be among the choices, its device name being the display name behind
  // the prefix. Other entries do not matter.
  for (const AudioOutputChoice& choice : GetASIODeviceList())
    listed = listed ||
             (choice.deviceName == u"@asio:SDL Audio Output" && choice.displayName == u"SDL Audio Output");
  EXPECT_TRUE(listed);
}

TEST_F(AsioTest, RunsAt48kElse44kElseItsOwnRate) {
  struct Case {
    const char* driver;
    std::vector<double> rates;
    double own;
    double expected;
  };
  // Every driver starts at 96000, so the result shows the order of preference: the first is moved
  // to 48000 although it also takes 44100, the second has no 48000 and goes to 44100, and the
  // third takes neither and stays at 96000.
  const Case cases[] = {{"Rates48", {44100, 48000, 96000}, 96000, 48000},
                        {"Rates44", {44100, 96000}, 96000, 44100},
                        {"Rates96", {96000}, 96000, 96000}};
  for (const Case& c : cases) {
    ::asio::DriverConfig config;
    config.rates = c.rates;
    config.rate = c.own;
    Register(c.driver, config);
    std::int32_t status = 0;
    AudioDeviceASIO* device = Open(c.driver, &status);
    ASSERT_NE(device, nullptr) << c.driver;
    EXPECT_EQ(device->SampleRate(), c.expected) << c.driver;
    // The ring runs at the card's rate, so a destination converts to it.
    qd::audio::AudioFormat format;
    device->GetFormat(&format, nullptr);
    EXPECT_EQ(format.rate, static_cast<std::uint32_t>(c.expected)) << c.driver;
    device->Release();
  }
}

// A driver that answers a negative channel count has none of that kind:
// the outputs keep their own numbers.
TEST_F(AsioTest, ANegativeChannelCountIsNone) {
  ::asio::DriverConfig config;
  config.inputs = -3;
  Register("NegativeInputs", config);
  std::int32_t status = 0;
  AudioDeviceASIO* device = Open("NegativeInputs", &status);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->UsedInputs(), 0);
  EXPECT_EQ(device->UsedOutputs(), 2);
  // Inputs come first in the table, so with none of them entry 0 is output 0. Taking -3 as a real
  // count would shift these numbers.
  EXPECT_EQ(device->BufferInfo(0).channelNum, 0);
  EXPECT_EQ(device->BufferInfo(1).channelNum, 1);
  EXPECT_EQ(device->BufferInfo(1).isInput, ASIOFalse);
  device->Release();
}

TEST_F(AsioTest, LeftAndRightGoToOutputsByTheirNumber) {
  struct Case {
    const char* driver;
    std::int32_t inputs, outputs;
    std::int32_t usedInputs, usedOutputs;
  };
  // Forty outputs are more than the 32 the device uses. With one input, output 0 sits at table
  // entry 1, so choosing left or right by entry instead of output number would swap the sides.
  const Case cases[] = {{"Forty", 0, 40, 0, 32}, {"TwoByFour", 2, 4, 2, 4}, {"OneByTwo", 1, 2, 1, 2}};
  for (const Case& c : cases) {
    ::asio::DriverConfig config;
    config.inputs = c.inputs;
    config.outputs = c.outputs;
    config.preferredSize = 256;
    if (c.outputs == 4)
      config.outputTypes = {ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTInt32LSB, ASIOSTFloat32LSB};
    Register(c.driver, config);
    std::int32_t status = 0;
    AudioDeviceASIO* device = Open(c.driver, &status);
    ASSERT_NE(device, nullptr) << c.driver;
    EXPECT_EQ(device->UsedInputs(), c.usedInputs);
    EXPECT_EQ(device->UsedOutputs(), c.usedOutputs);
    // The table holds the inputs and then the outputs, each kind numbered from 0. For two by four,
    // entries 0 and 1 are inputs 0 and 1, and entries 2 to 5 are outputs 0 to 3.
    for (std::int32_t i = 0; i < c.usedInputs + c.usedOutputs; ++i) {
      EXPECT_EQ(device->BufferInfo(i).isInput != 0, i < c.usedInputs) << c.driver << " " << i;
      EXPECT_EQ(device->BufferInfo(i).channelNum, i < c.usedInputs ? i : i - c.usedInputs);
    }
    // The entry just past the used ones must have been given no buffer.
    EXPECT_EQ(device->BufferInfo(c.usedInputs + c.usedOutputs).buffers[0], nullptr);

    Fill(
        device, 0, 512, [](std::int64_t) { return 0.5f; }, [](std::int64_t) { return -0.25f; });
    ASSERT_EQ(device->Start(), 0);
    Run(2, 256, 48000);
    device->Stop();
    // 0.5 and -0.25 as the ring renders them (16-bit), widened to 32 bits.
    const float ring[4] = {0.5f, -0.25f, 0.5f, -0.25f};
    std::int16_t rendered[4];
    qd::audio::FloatToInt16(4, rendered, ring);
    // Shifting as unsigned puts the 16 bits in the upper half with the sign bit on top: a sample
    // of -8192 becomes -536870912.
    const std::int32_t left = static_cast<std::int32_t>(static_cast<std::uint32_t>(rendered[0]) << 16);
    const std::int32_t right = static_cast<std::int32_t>(static_cast<std::uint32_t>(rendered[1]) << 16);
    for (std::int32_t output = 0; output < std::min(c.outputs, 4); ++output) {
      const std::vector<std::int32_t> played = ::asio::PlayedSamples(c.driver, output);
      ASSERT_GE(played.size(), 512u) << c.driver;
      const bool silent = c.outputs == 4 && output == 3;  // not a 32-bit integer channel
      const std::int32_t expected = silent ? 0 : output % 2 == 0 ? left : right;
      // Sample 10 lies in the first period of 256 and sample 300 in the second, so both of the
      // driver's alternating buffers are checked.
      EXPECT_EQ(played[10], expected) << c.driver << " output " << output;
      EXPECT_EQ(played[300], expected) << c.driver << " output " << output;
    }
    // Numbers run from 0, so output 32 is the first one left without a buffer.
    if (c.outputs == 40) {
      EXPECT_TRUE(::asio::PlayedSamples(c.driver, 32).empty());
    }
    device->Release();
  }
}

TEST_F(AsioTest, APeriodLongerThanTheScratchIsRenderedWhole) {
  ::asio::DriverConfig config;
  config.preferredSize = 16384;
  config.maxSize = 16384;
  Register("Long", config);
  std::int32_t status = 0;
  AudioDeviceASIO* device = Open("Long", &status);
  ASSERT_NE(device, nullptr);
  // Rises from -0.5 at frame 0 through 0 at frame 8192 to just under 0.5, with no value repeated
  // within the period, so a block rendered twice or in the wrong place shows up.
  auto ramp = [](std::int64_t frame) { return static_cast<float>((frame % 16384) - 8192) / 16384.0f; };
  Fill(device, 0, 16384, ramp, ramp);
  ASSERT_EQ(device->Start(), 0);
  Run(1, 16384, 48000);
  EXPECT_EQ(device->GetReadPosition(), 16384);
  device->Stop();
  const std::vector<std::int32_t> played = ::asio::PlayedSamples("Long", 0);
  ASSERT_GE(played.size(), 16384u);
  // Frames 8191 and 8192 lie on either side of the middle, where a period rendered in two halves
  // would have its seam.
  for (std::int64_t frame : {0, 8191, 8192, 12000, 16383}) {
    const auto sample = static_cast<std::int16_t>(played[static_cast<std::size_t>(frame)] >> 16);
    // Neighbouring frames differ by about 2 at this scale, so a tolerance of 1 allows for rounding
    // but not for a slip of one frame.
    EXPECT_NEAR(sample, ramp(frame) * 32767.0f, 1.0) << frame;
  }
  device->Release();
}

TEST_F(AsioTest, AToneReachesTheCardAtItsPitchAndLevel) {
  ::asio::DriverConfig config;
  config.preferredSize = 512;
  config.timeInfo = false;  // the plain switch, which asks for the position
  Register("Tone", config);
  AudioDevice* device = nullptr;
  ASSERT_EQ(qd::audio::CreateAudioDevice(u"@asio:Tone", &device), 0);
  auto* destination = new qd::audio::AudioDestination();
  ASSERT_EQ(device->Prepare(), 0);
  destination->SetDevice(static_cast<qd::audio::AudioBuffer*>(device));
  PlayedSink reported;
  device->SetNotification(&reported, 0);
  ASSERT_EQ(device->Start(), 0);
  // The stream writes from its own thread while the card plays.
  qd::audio::testing::FeedTone(destination, 0.1, 60);
  Run(70, 512, 48000);
  device->Stop();
  // Every period was reported played, in order.
  EXPECT_EQ(reported.Played(), 70 * 512);
  EXPECT_EQ(reported.Gaps(), 0);
  // The destination is detached while the device still exists, and the device goes before the sink
  // on the stack that it reports to.
  destination->SetDevice(nullptr);
  destination->Release();
  device->Release();

  const std::vector<std::int32_t> played = ::asio::PlayedSamples("Tone", 0);
  ASSERT_GE(played.size(), 4800u + 16384u);
  std::vector<float> signal(16384);
  // The tone is written from 4800 frames past the read position, and another 1024 frames are
  // passed over so that its onset stays out of the spectrum. Dividing by 2 to the power 31 brings
  // the 32-bit samples to the range of -1 to 1.
  for (std::size_t i = 0; i < signal.size(); ++i)
    signal[i] = static_cast<float>(played[4800 + 1024 + i] / 2147483648.0);
  const auto spectrum = qd::audio::testing::Analyse(signal, 48000);
  EXPECT_NEAR(spectrum.frequency, 1000.0, 1.0);
  // In decibels against the amplitude fed in: 0.2 dB lets 0.1 come out between about 0.098 and
  // 0.102.
  EXPECT_NEAR(20 * std::log10(spectrum.amplitude / 0.1), 0.0, 0.2);
  EXPECT_LT(spectrum.worstOtherDb, -60.0);
}

TEST_F(AsioTest, MessagesAnswerWhatTheHostSupports) {
  struct Case {
    std::int32_t selector, value, answer;
  };
  // With kAsioSelectorSupported the value names the selector being asked about; the later rows
  // send the selector itself. The two answers can differ: kAsioSupportsTimeCode is a known
  // selector, hence 1, but asked directly it answers 0.
  const Case cases[] = {{kAsioSelectorSupported, kAsioResetRequest, 1},
                        {kAsioSelectorSupported, kAsioEngineVersion, 1},
                        {kAsioSelectorSupported, kAsioResyncRequest, 1},
                        {kAsioSelectorSupported, kAsioLatenciesChanged, 1},
                        {kAsioSelectorSupported, kAsioSupportsTimeInfo, 1},
                        {kAsioSelectorSupported, kAsioSupportsTimeCode, 1},
                        {kAsioSelectorSupported, kAsioSupportsInputMonitor, 1},
                        {kAsioSelectorSupported, kAsioBufferSizeChange, 0},
                        {kAsioSelectorSupported, kAsioMMCCommand, 0},
                        {kAsioEngineVersion, 0, 2},
                        {kAsioResetRequest, 0, 1},
                        {kAsioResyncRequest, 0, 1},
                        {kAsioLatenciesChanged, 0, 1},
                        {kAsioSupportsTimeInfo, 0, 1},
                        {kAsioSupportsTimeCode, 0, 0},
                        {kAsioBufferSizeChange, 0, 0}};
  // Message is static and answers without any device being open.
  for (const Case& c : cases)
    EXPECT_EQ(AudioDeviceASIO::Message(c.selector, c.value, nullptr, nullptr), c.answer)
        << c.selector << "/" << c.value;
}

// The built-in driver plays through SDL (its dummy driver here), whose audio
// thread asks for the periods in real time.
TEST(AsioSdlTest, TheSdlDriverPlaysPeriodsOnItsOwnThread) {
  EnumerateASIODrivers();
  SetMainWindowHandle(&window);
  AudioDevice* device = nullptr;
  ASSERT_EQ(qd::audio::CreateAudioDevice(u"@asio:SDL Audio Output", &device), 0);
  ASSERT_EQ(device->Start(), 0);
  // Polling ends the wait as soon as four periods have gone by. The check after it prints the
  // count reached if the five seconds run out.
  kelvra::testkit::WaitFor([] { return ::asio::SwitchCount() >= 4; }, std::chrono::seconds(5));
  EXPECT_GE(::asio::SwitchCount(), 4);
  EXPECT_GE(static_cast<qd::audio::AudioBuffer*>(device)->GetReadPosition(), 4 * 512);
  device->Stop();
  device->Release();
}

// Stopping the SDL driver (the program's exit) waits for SDL to close its
// device only a bounded time on the process clock: when the sound system
// holds the close, the stop goes on after that time, and the close ends by
// itself once the sound system lets go, without reaching the driver that
// has gone (ASan watches).
TEST(AsioSdlTest, AStopThatTheSoundSystemHoldsUpGoesOnAfterItsTime) {
  // Shared because the hook's copy may still be in use by a close that outlasts the stop. The
  // number of owners later tells when that close has ended.
  auto gate = std::make_shared<qd::audio::testing::Gate>();
  ::asio::SetSdlCloseHoldForTests([gate] { gate->Hold(); });
  EnumerateASIODrivers();
  SetMainWindowHandle(&window);
  AudioDevice* device = nullptr;
  ASSERT_EQ(qd::audio::CreateAudioDevice(u"@asio:SDL Audio Output", &device), 0);
  ASSERT_EQ(device->Start(), 0);
  kelvra::testkit::WaitFor([] { return ::asio::SwitchCount() >= 2; }, std::chrono::seconds(5));
  EXPECT_GE(::asio::SwitchCount(), 2);

  // Put in place only once the driver is playing. From here the time limit on the close runs on a
  // clock that moves when the test says so.
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  // Stop and Release both run inside the helper, so the wait is covered whichever of them it falls
  // in.
  qd::audio::testing::ExpectReleaseGoesOnAfter(clock, ::asio::kSdlCloseWaitMilliseconds, *gate, [device] {
    device->Stop();
    device->Release();
  });
  ::asio::SetSdlCloseHoldForTests(nullptr);
  // SDL's close ends by itself and lets go of what it held.
  kelvra::testkit::WaitFor([&] { return gate.use_count() <= 1; }, std::chrono::seconds(5));
  // The one owner left is this test. A second would be the copy held by a close that is still
  // running.
  EXPECT_EQ(gate.use_count(), 1) << "the close never ended";
}

}  // namespace
}  // namespace trovan::asio
