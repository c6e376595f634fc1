// The audio peak strip's window: what it takes from the clip (history,
// alerts, comment markers), how it follows the clip, the source and the
// position, that property changes from other threads reach it only through
// one posted drain, and its picture against the numpy model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "Source/UI/FieldMonitor/AudioPeakWindow.h"
#include "Source/UI/FieldMonitor/tests/FakeTransportServices.h"
#include "base/UiQueue.h"
#include "mediafiles/imageio/ImageIORegistration.h"
#include "mezzanine/testkit/WindowTestSupport.h"
#include "model/ClipAtoms.h"
#include "model/testkit/ClipTestSupport.h"
#include "yulmediatypes/TickTime.h"

namespace {

using fieldmonitortest::FakeTransportServices;
using kelvra::mezzanine::AudioPeakWindow;
using kelvra::mezzanine::PeakStripMark;
using kelvra::ui::ClipAudioHistory;
using Source = kelvra::ui::TransportServices::Source;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;
constexpr std::int64_t kPalFrame = kSecond / 25;

// The noise comes from a linear congruential generator whose unsigned overflow wraps, so the same
// seed gives the same bytes on each run. The top byte is taken because the low bits of such a
// generator repeat after short periods. Entries take four bytes each from offset 0, and the tests
// here ask for at most 300.
ClipAudioHistory History(std::uint32_t entries, std::uint32_t seed) {
  ClipAudioHistory history;
  for (std::uint32_t i = 0; i < 4 * entries; ++i) {
    seed = seed * 1664525 + 1013904223;
    history.MutableBytes()[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  // The entry count is stored low byte first at offset 8204; 300 entries become the bytes 44, 1,
  // 0, 0, since 44 + 1 * 256 = 300. Without it the filled entries would not count as being in use.
  for (int b = 0; b < 4; ++b)
    history.MutableBytes()[8204 + b] = static_cast<std::uint8_t>(entries >> (8 * b));
  return history;
}

// Times are given in seconds and cut to whole ticks. A negative end gives the end -1, which marks
// an alert that is still open, while a negative start is passed on as it is, so that a test can
// feed the strip an invalid record.
qd::ctrl::AnalyzerDefect Alert(std::uint32_t type, double from, double to, const std::u16string& note = u"") {
  qd::ctrl::AnalyzerDefect d;
  d.type = type;
  d.start = static_cast<std::int64_t>(from * kSecond);
  d.end = to < 0 ? -1 : static_cast<std::int64_t>(to * kSecond);
  if (!note.empty()) kelvra::ui::SetDefectText(d, note);
  return d;
}

// The vector is a temporary view bound to the clip's property set: the records stay with the clip
// after it is gone. Each appended record is a change of its own, which the count of changes in the
// recorder thread test relies on.
void Append(const kelvra::ui::CClipInfoPtr& clip, qd::property::QDAtom atom,
            std::initializer_list<qd::ctrl::AnalyzerDefect> records) {
  kelvra::ui::DefectVector vector(atom);
  vector.Bind(clip->GetPropertySet());
  for (const auto& r : records) vector.Append(r);
}

// A finished 12-second PAL clip with a 300-entry history: one column per frame.
kelvra::ui::CClipInfoPtr Clip(cliptest::TestHost& host) {
  kelvra::ui::CClipInfoPtr clip = cliptest::MakeClip(&host);
  clip->SetFrameDuration(kPalFrame);
  clip->SetDuration(12 * kSecond);
  // The status matters: a clip that is being analysed is held back as pending instead of being
  // shown, so the tests need a finished one.
  clip->SetStatus(kelvra::ui::OnlineAnalyzed, false);
  clip->SetAudioHistory(History(300, 5));
  return clip;
}

// Members are built before the constructor's body runs, so the host and the fake services exist
// before the application does. A test's window is a local and is gone before the destructor drains
// the queue; that drain runs leftover posts while the host and services are still alive, and keeps
// them out of the next test.
struct Fixture : testing::Test {
  Fixture() {
    yului::harness::EnsureTestApplication();
    // Before the first window makes the drawing manager: the marker icons
    // are PNG resources.
    qd::imageio::RegisterImageIOClasses();
  }
  cliptest::TestHost host;
  FakeTransportServices services;
  const kelvra::ui::ClipAtoms& atoms = kelvra::ui::ClipAtoms::Get();
  ~Fixture() override { base::UiQueue::Get().Drain(); }
};

using AudioPeakWindowTest = Fixture;

TEST_F(AudioPeakWindowTest, MarksComeFromTheClipsThreeLists) {
  // All records are appended before the window takes the clip, so CurrentClipChanged reads them at
  // once and the test needs no drain.
  kelvra::ui::CClipInfoPtr clip = Clip(host);
  Append(clip, atoms.defects2,
         {Alert(2, 1.2, 2.4), Alert(4, 3, 4), Alert(5, 3, 4), Alert(8, 3, 4), Alert(9, 3, 4), Alert(10, 3, 4),
          Alert(11, 3, 4), Alert(7, 6, 6.001), Alert(0, -1, 1)});
  Append(clip, atoms.openDefects2, {Alert(1, 9, -1)});
  Append(clip, atoms.userDefects2, {Alert(12, 4, 4, std::u16string(131, u'n')), Alert(12, 5, 5)});
  AudioPeakWindow window;
  EXPECT_EQ(services.clipListeners.size(), 1u);
  EXPECT_EQ(services.crossbarListeners.size(), 1u);
  services.source = Source::kPlayer;
  window.CurrentClipChanged(nullptr, clip, 1);
  // One column per history entry, 300 columns over 12 seconds, makes 25 columns a second; the
  // expected mark positions below follow from that.
  EXPECT_EQ(window.GetColumnCount(), 300.0f);
  EXPECT_EQ(window.GetEndTime(), 12 * kSecond);

  const std::vector<PeakStripMark> alerts = window.GetAlertMarks();
  ASSERT_EQ(alerts.size(), 2u) << "hidden types and a negative start are left out";
  EXPECT_EQ(alerts[0].type, 2u);
  // The start of 1.2 s times 25 columns a second gives column 30, and the length of 1.2 s gives 30
  // columns.
  EXPECT_EQ(alerts[0].x, 30);
  EXPECT_EQ(alerts[0].width, 30);
  EXPECT_EQ(alerts[1].type, 7u);
  // A millisecond is 0.025 of a column and would vanish, so a mark is widened to three columns.
  EXPECT_EQ(alerts[1].width, 3) << "shorter than a column";
  const std::vector<PeakStripMark> open = window.GetOpenAlertMarks();
  ASSERT_EQ(open.size(), 1u);
  // The mark starts at 9 s, which is column 225, and having no end it takes the remaining 75
  // columns.
  EXPECT_EQ(open[0].x + open[0].width, 300) << "an open alert reaches the right edge";
  const std::vector<PeakStripMark> notes = window.GetCommentMarks();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].note, std::u16string(131, u'n')) << "a marker's whole note";
  EXPECT_TRUE(notes[1].note.empty());

  // Several clips selected, or none: nothing is shown.
  window.CurrentClipChanged(nullptr, clip, 2);
  EXPECT_FALSE(window.GetCurrentClip());
  EXPECT_TRUE(window.GetAlertMarks().empty());
  // With no clip the strip falls back to the 629 columns that a recording has, not to zero.
  EXPECT_EQ(window.GetColumnCount(), 629.0f);
}

TEST_F(AudioPeakWindowTest, ChangesFromTheRecordersThreadArePostedOnceAndReadOnTheUIThread) {
  kelvra::ui::CClipInfoPtr clip = Clip(host);
  AudioPeakWindow window;
  services.source = Source::kPlayer;
  window.CurrentClipChanged(nullptr, clip, 1);
  // Empties the queue of anything that taking the clip may have posted, so that the count read
  // next covers just the recorder's changes.
  base::UiQueue::Get().Drain();
  const int drains = window.GetDrainCount();

  std::thread recorder([&] {
    for (std::uint32_t n = 1; n <= 50; ++n) clip->SetAudioHistory(History(n, n));
    Append(clip, atoms.defects2, {Alert(3, 1, 2), Alert(6, 2, 3)});
  });
  // The join comes before the checks, so all changes are made and their drain is waiting in the
  // queue, yet nothing has run on this thread.
  recorder.join();
  EXPECT_EQ(window.GetColumnCount(), 300.0f) << "nothing touched the strip off the UI thread";
  EXPECT_TRUE(window.GetAlertMarks().empty());
  base::UiQueue::Get().Drain();
  // Fifty histories and two appended alerts make the 52 changes. A change that finds a drain
  // already waiting must not post another.
  EXPECT_EQ(window.GetDrainCount(), drains + 1) << "fifty-two changes, one drain";
  // The drain reads the clip as it is now, so the last history, with n = 50, is the one shown and
  // the 49 before it are never seen.
  EXPECT_EQ(window.GetColumnCount(), 50.0f);
  EXPECT_EQ(window.GetAlertMarks().size(), 2u);

  // An alert added later is appended; the window gone, a late change is
  // dropped.
  Append(clip, atoms.defects2, {Alert(2, 4, 5)});
  // The first drain must let the next change post again; otherwise this third alert would never
  // arrive.
  base::UiQueue::Get().Drain();
  EXPECT_EQ(window.GetAlertMarks().size(), 3u);
}

TEST_F(AudioPeakWindowTest, FollowsTheClipsStatusAndTheRecording) {
  kelvra::ui::CClipInfoPtr clip = Clip(host), other = Clip(host);
  AudioPeakWindow window;
  services.source = Source::kPlayer;
  window.CurrentClipChanged(nullptr, clip, 1);

  // While the crossbar records, only the recording clip is taken.
  services.recording = true;
  // This clip is finished, not recording, so it is refused and the strip keeps the clip it had.
  window.CurrentClipChanged(nullptr, other, 1);
  EXPECT_EQ(window.GetCurrentClip(), clip);
  other->SetStatus(kelvra::ui::Recording, false);
  window.CurrentClipChanged(nullptr, other, 1);
  EXPECT_EQ(window.GetCurrentClip(), other);
  EXPECT_EQ(window.GetColumnCount(), 629.0f) << "a recording shows the recent history";
  // The recording's time is the end; positions do not move the line.
  window.RecordingTime(nullptr, 30 * kSecond);
  EXPECT_EQ(window.GetEndTime(), 30 * kSecond);
  window.CurrentTime(nullptr, 10 * kSecond, 0);
  EXPECT_EQ(window.GetPositionFraction(), 0.0f);
  // The argument is in seconds, not ticks: 31 s against an end of 30 s would be more than the
  // whole strip, so the result is held at 1.
  EXPECT_EQ(window.TimeToFraction(31), 1.0) << "past the live end";
  services.recording = false;

  // A clip that starts being analysed waits, and is shown when it is done.
  window.CurrentClipChanged(nullptr, clip, 1);
  clip->SetStatus(kelvra::ui::Analyzing, false);
  // Setting the status is not enough here: the strip moves the clip from current to pending, and
  // back again below, when it is told that the clip changed.
  window.ClipChanged(nullptr, clip);
  EXPECT_FALSE(window.GetCurrentClip());
  EXPECT_EQ(window.GetPendingClip(), clip);
  clip->SetStatus(kelvra::ui::OnlineAnalyzed, false);
  window.ClipChanged(nullptr, clip);
  EXPECT_EQ(window.GetCurrentClip(), clip);

  // The player's clip by its path; the still picture changes nothing.
  services.clips[u"/media/b.avi"] = other;
  // Takes the clip out of the recording state that was set earlier in this test, before it is
  // played as an ordinary file.
  other->SetStatus(kelvra::ui::Online, false);
  window.OnPlayingClipChanged(nullptr, u"/media/b.avi");
  EXPECT_EQ(window.GetCurrentClip(), other);
  services.source = Source::kStill;
  // The source has to be switched first, because it is what makes the strip leave its clip alone
  // on this call.
  window.OnInputChanged(nullptr, 2, u"");
  EXPECT_EQ(window.GetCurrentClip(), other);
  services.source = Source::kPlayer;
  // A path that the services cannot resolve clears the strip, so the previous clip's picture does
  // not stand for another file.
  window.OnPlayingClipChanged(nullptr, u"/media/unknown.avi");
  EXPECT_FALSE(window.GetCurrentClip());
}

TEST_F(AudioPeakWindowTest, PositionAndInOutFractions) {
  AudioPeakWindow window;
  // No end time yet: never divides.
  window.CurrentTime(nullptr, 5 * kSecond, 0);
  EXPECT_EQ(window.GetPositionFraction(), 0.0f);
  // The position is dropped, not kept for later: once a duration arrives, it has to be sent again.
  EXPECT_EQ(window.GetCurrentTime(), 0);
  window.ShowInOutPoints(kSecond, 2 * kSecond);
  EXPECT_FALSE(window.InShown());
  EXPECT_FALSE(window.OutShown());

  // The end time can come from this call alone; no clip is set in this test.
  window.OnClipDurationChanged(nullptr, 10 * kSecond);
  window.CurrentTime(nullptr, 5 * kSecond, 0);
  EXPECT_FLOAT_EQ(window.GetPositionFraction(), 0.5f);
  window.CurrentTime(nullptr, 50 * kSecond, 0);
  EXPECT_FLOAT_EQ(window.GetPositionFraction(), 1.0f);
  // Without a frame duration one frame is an NTSC frame.
  const float frame = static_cast<float>(8475667200.0 / (10 * kSecond));
  window.ShowInOutPoints(2 * kSecond, 4 * kSecond);
  EXPECT_FLOAT_EQ(window.GetInFraction(), 0.2f);
  EXPECT_FLOAT_EQ(window.GetOutFraction(), 0.4f + frame) << "the out point's frame is inside";
  // The in point is held one frame before the out edge: 0.4 + frame - frame gives 0.4, not 0.9.
  window.SetInFraction(0.9f);
  EXPECT_FLOAT_EQ(window.GetInFraction(), 0.4f) << "at least a frame before the out point";
  // The in point now stands at 0.4 from the step above, so the earliest out edge is 0.4 + frame.
  window.SetOutFraction(0.1f);
  EXPECT_FLOAT_EQ(window.GetOutFraction(), 0.4f + frame) << "never before the in point";
  // Invalid times take the points away, and the out fraction goes back to the strip's right end.
  window.ShowInOutPoints(yulmediatypes::kTime_Invalid, yulmediatypes::kTime_Invalid);
  EXPECT_FALSE(window.InShown());
  EXPECT_EQ(window.GetOutFraction(), 1.0f);
}

TEST_F(AudioPeakWindowTest, TheStripsPictureIsWhatTheModelDraws) {
  if (!kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy, PIL'"))
    GTEST_SKIP() << "python3 with numpy and PIL missing";
  windowtest::Screen screen;
  kelvra::ui::CClipInfoPtr clip = Clip(host);
  Append(clip, atoms.defects2, {Alert(2, 1.2, 2.4), Alert(7, 6, 7)});
  Append(clip, atoms.openDefects2, {Alert(1, 10, -1)});
  clip->SetVideoInPoint(3 * kSecond);
  // The out point names the last frame inside the range, hence one frame less than 9 s. The strip
  // adds that frame again, so the model is given column 225, which is 9 * 25.
  clip->SetVideoOutPoint(9 * kSecond - kPalFrame);
  // The strip draws on the crossbar's render thread.
  kelvra::mezzanine::Crossbar::GetInstance();
  windowtest::Counted<AudioPeakWindow> window;
  // The window is 300 pixels wide for 300 entries, so a column is one pixel and the numbers in the
  // spec are screen positions.
  screen.Open(window, 0, 0, 300, 44);
  services.source = Source::kPlayer;
  window.CurrentClipChanged(nullptr, clip, 1);
  window.CurrentTime(nullptr, 6 * kSecond, 0);
  ASSERT_TRUE(window.InShown());
  const QImage shot = screen.Redraw(window);

  const std::string dir = kelvra::testkit::TempPath("strip");
  ASSERT_TRUE(kelvra::testkit::RunCommand("mkdir -p " + kelvra::testkit::Quote(dir)));
  const ClipAudioHistory history = clip->GetAudioHistory();
  std::ofstream(dir + "/history.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(history.Bytes()), ClipAudioHistory::kBytes);
  ASSERT_TRUE(shot.save(QString::fromStdString(dir + "/strip.png")));
  std::ostringstream spec;
  spec << "{\"screenshot\": \"" << dir << "/strip.png\", \"history\": \"" << dir
       << "/history.bin\", \"columns\": 300, \"position\": 150, \"inColumn\": 75, \"outColumn\": 225, "
          "\"alerts\": [";
  // Rows of the lanes: clipping 1 at 6, noise 2 at 27, too bright at 17.
  spec << "[30, 6, 30, 5, " << 0xFFFF0000u << "], [150, 27, 25, 5, " << 0xFFFFFF00u << "], [250, 17, 50, 5, "
       << 0xE0FFFFFFu << "]]}";
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // script reads it.
  std::ofstream(dir + "/spec.json") << spec.str();
  const char* root = std::getenv("KELVRA_SOURCE_DIR");
  // Starts as a failure, so a run that never reports a status does not pass.
  int status = -1;
  const std::string out = kelvra::testkit::RunTool(
      "/usr/bin/python3 " + std::string(root ? root : ".") +
          "/kelvra/Source/UI/FieldMonitor/tests/peak_model.py strip " + dir + "/spec.json",
      &status);
  EXPECT_EQ(status, 0) << out;

  // Comment markers: a flag at the top of their column, filled when the
  // marker holds a note, hollow when it is empty.
  Append(clip, atoms.userDefects2, {Alert(12, 2, 2, u"focus"), Alert(12, 8, 8)});
  // The window already shows the clip, so the new markers reach it through the posted drain and
  // not by a direct call.
  base::UiQueue::Get().Drain();
  // The render thread may still present the picture of the redraw before.
  QImage marked;
  // The condition redraws and samples a pixel inside the first flag until it lights up. The last
  // picture stays in marked even if the wait runs out, and the checks below then fail on it.
  yului::harness::WaitReal(5000, [&] {
    marked = screen.Redraw(window);
    return marked.pixelColor(55, 3).red() > 200;
  });
  // The markers at 2 s and 8 s stand at columns 50 and 200; five pixels to the right is inside the
  // flag, clear of the pole.
  const QColor filled = marked.pixelColor(50 + 5, 3), hollow = marked.pixelColor(200 + 5, 3);
  EXPECT_GT(filled.red(), 200);
  EXPECT_GT(filled.blue(), 200);
  EXPECT_LT(filled.green(), 100);
  EXPECT_LT(hollow.red(), 100) << "an empty marker's flag is hollow";
  EXPECT_GT(marked.pixelColor(200, 3).blue(), 150) << "its pole";
}

}  // namespace
