// Still grabs: the folder, the base-name rules, the format, the reserved
// file name, and the status line only once the grabber has written (or
// failed). Written files are judged by file, pngcheck and identify.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "Source/UI/FieldMonitor/StillGrabber.h"
#include "Source/UI/FieldMonitor/tests/FieldMonitorTestSupport.h"
#include "framework/property/Property.h"
#include "testing/Tools.h"
#include "yului/testing/UiPump.h"

namespace {

namespace fs = std::filesystem;
using fieldmonitortest::RecordingLink;
using fieldmonitortest::Write;
using kelvra::ui::StillGrabber;

// Both helpers convert unit by unit, which is right for ASCII alone; names with other characters
// must not pass through them.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string U8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The link stands in for the monitor: it records the grab requests, status lines and usage
// entries, and a test plays the grabber by calling a request's done callback.
struct StillTest : ::testing::Test {
  yului::harness::UiPump pump;
  fieldmonitortest::Preferences prefs;
  RecordingLink link;
  // Initialised from prefs, which therefore has to be declared before it.
  qd::property::IPropertySet* application = prefs.Application();
  std::string project = kelvra::testkit::TempPath("Shoot");

  void SetUp() override {
    // Numbered names and the empty-folder check depend on what is already on disk, so files of an
    // earlier run have to go.
    fs::remove_all(project);
    fs::create_directories(project);
    link.projectFolder = U16(project);
    link.projectName = u"Day1";
  }
  std::string Stills() { return project + "/Grabbed Stills"; }
  void SetText(const char* key, const std::u16string& text) {
    qd::property::WideStringMember handle(QDGetAtom(key), text, application);
    handle = text;
  }
  // The grabber's work: the frame written at the reserved path.
  void Deliver(std::size_t grab, const char* format) {
    QImage frame(64, 36, QImage::Format_RGB32);
    frame.fill(qRgb(200, 30, 30));
    // A failed assertion leaves just this helper, not the test; done is then not called and the
    // caller's status check fails too.
    ASSERT_TRUE(frame.save(QString::fromStdString(U8(link.grabs[grab].path)), format));
    // Reported after the save, because the status line promises a file that exists.
    link.grabs[grab].done(true);
  }
};

TEST_F(StillTest, StillsLandInTheProjectFolderByTheNameRulesAndFormat) {
  struct Case {
    std::int32_t input;
    std::uint32_t clipRule, cameraRule;
    std::u16string clipCustom, cameraCustom, playing;
    std::uint32_t format;
    std::string file, tool, judged;
  };
  // The clip rule applies to the player and the camera rule to the device: 0 takes the clip's or
  // project's name, 1 the custom text, and an empty text falls back to the project's name. A still
  // input uses the project's name despite the camera rule. Format 7 gives BMP like 2. The order
  // matters: the last case is numbered because the first left Day1.jpg, while Day1.png and
  // Day1.bmp are free names.
  const Case cases[] = {
      {RecordingLink::kInputDevice, 0, 0, u"", u"", u"", 0, "Day1.jpg", "file -b", "JPEG image data"},
      {RecordingLink::kInputDevice, 0, 1, u"", u"Cam A/B", u"", 1, "Cam A_B.png", "pngcheck -q", ""},
      {RecordingLink::kInputDevice, 0, 1, u"", u"", u"", 2, "Day1.bmp", "identify -format %m", "BMP"},
      {RecordingLink::kInputPlayer, 0, 0, u"", u"", u"Scene 4", 7, "Scene 4.bmp", "file -b", "PC bitmap"},
      {RecordingLink::kInputPlayer, 1, 0, u"Insert", u"", u"Scene 4", 0, "Insert.jpg", "identify -format %m",
       "JPEG"},
      {RecordingLink::kInputPlayer, 1, 0, u"", u"", u"Scene 4", 1, "Day1.png", "identify -format %m", "PNG"},
      {RecordingLink::kInputStill, 0, 1, u"", u"Cam", u"", 0, "Day1 (2).jpg", "file -b", "JPEG image data"},
  };
  // The link's list of grabs grows over the whole loop, so this is the index of the current case's
  // request.
  std::size_t grab = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    link.input = c.input;
    link.playingClip = c.playing;
    Write(application, "BaseNameRecordedClip", c.clipRule);
    Write(application, "BaseNameCameraStream", c.cameraRule);
    Write(application, "GrabbedStillFormat", c.format);
    SetText("BaseNameRecordedClipCustom", c.clipCustom);
    SetText("BaseNameCameraStreamCustom", c.cameraCustom);
    link.status.clear();
    link.usage.clear();
    StillGrabber::Grab(link);
    ASSERT_EQ(link.grabs.size(), grab + 1);
    EXPECT_EQ(U8(link.grabs[grab].path), Stills() + "/" + c.file);
    EXPECT_TRUE(link.status.empty()) << "nothing said before the file is written";
    const std::string extension = c.file.substr(c.file.rfind('.'));
    // Comparing the whole list also shows that one grab makes exactly one usage entry.
    EXPECT_EQ(link.usage, std::vector<std::string>{"Field Monitor|Grab Still|Grab " + extension});
    Deliver(grab, extension == ".jpg" ? "JPG" : extension == ".png" ? "PNG" : "BMP");
    EXPECT_EQ(link.status, std::vector<std::u16string>{u"Still captured to:  " + U16(c.file)});
    int status = 0;
    // The quotes keep spaces and parentheses in the names from the shell. pngcheck -q prints
    // nothing for a good file, so for that case the exit status is the real test.
    const std::string judged =
        kelvra::testkit::RunTool(c.tool + " '" + Stills() + "/" + c.file + "'", &status);
    EXPECT_EQ(status, 0) << judged;
    EXPECT_NE(judged.find(c.judged), std::string::npos) << judged;
    ++grab;
  }
}

TEST_F(StillTest, TwoQuickGrabsMakeTwoFiles) {
  // Neither grab is delivered yet, so the second name can differ only if the first was reserved
  // when it was requested.
  StillGrabber::Grab(link);
  StillGrabber::Grab(link);
  ASSERT_EQ(link.grabs.size(), 2u);
  EXPECT_NE(link.grabs[0].path, link.grabs[1].path);
  EXPECT_EQ(U8(link.grabs[1].path), Stills() + "/Day1 (2).jpg");
  // Delivered in reverse order: a callback must belong to its own path, not to the latest request.
  Deliver(1, "JPG");
  Deliver(0, "JPG");
  EXPECT_TRUE(fs::file_size(Stills() + "/Day1.jpg") > 0);
  EXPECT_TRUE(fs::file_size(Stills() + "/Day1 (2).jpg") > 0);
}

TEST_F(StillTest, FailuresAreReportedAndLeaveNoFile) {
  const std::u16string failed = u"Capture of still image failed.";
  // The grabber saw no frame or could not write: the reserved name goes.
  StillGrabber::Grab(link);
  ASSERT_EQ(link.grabs.size(), 1u);
  // The failure arrives later through the callback, whereas the cases below fail inside Grab
  // itself.
  link.grabs[0].done(false);
  EXPECT_EQ(link.status, std::vector<std::u16string>{failed});
  EXPECT_FALSE(fs::exists(Stills() + "/Day1.jpg"));
  // No source to grab from.
  link.status.clear();
  link.grabAccepted = false;
  StillGrabber::Grab(link);
  EXPECT_EQ(link.status, std::vector<std::u16string>{failed});
  // Usage is recorded even though the link refused the grab.
  EXPECT_EQ(link.usage.back(), "Field Monitor|Grab Still|Grab .jpg");
  EXPECT_TRUE(fs::is_empty(Stills()));
  // No project: refused, nothing made anywhere.
  link.grabAccepted = true;
  link.projectFolder.clear();
  link.status.clear();
  StillGrabber::Grab(link);
  EXPECT_EQ(link.status, std::vector<std::u16string>{failed});
  // Still the one request from the start: neither the refused grab nor this one added another.
  EXPECT_EQ(link.grabs.size(), 1u);
  // A path beyond 1,023 units.
  link.projectFolder = U16(project);
  // The name alone exceeds the limit, whatever the length of the project's folder.
  link.projectName = std::u16string(1100, u'x');
  link.status.clear();
  StillGrabber::Grab(link);
  EXPECT_EQ(link.status, std::vector<std::u16string>{failed});
  EXPECT_EQ(link.grabs.size(), 1u);
}

TEST(StillNames, SeparatorsAndControlCharactersBecomeUnderscores) {
  // The literal is split because the e would otherwise be read as a further hex digit of \x7F.
  EXPECT_EQ(StillGrabber::SafeBaseName(u"a/b\\c\td\x7F"
                                       u"e"),
            u"a_b_c_d_e");
  // Spaces, dashes and letters outside ASCII stay as they are.
  EXPECT_EQ(StillGrabber::SafeBaseName(u"Szene 1 – Ä"), u"Szene 1 – Ä");
}

}  // namespace
