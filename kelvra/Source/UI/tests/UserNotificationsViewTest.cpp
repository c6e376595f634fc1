#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Source/UI/CUserNotification.h"
#include "Source/UI/UserNotifications_View.h"
#include "testing/TempFiles.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_Window.h"

namespace kelvra::ui {
namespace {

// A resource manager without the strip's layout.
class NoLayouts : public yului::utility::ResourceManager {
 public:
  bool LoadResource(const std::string&, const std::string&, std::vector<std::uint8_t>&) override {
    return false;
  }
};

// The status strip built from its layout resource in a window of the
// toolkit's headless harness.
class StripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.reset(new yului::ui::UI_Window(u"strip"));
    window_->UI_SetLocalRectF({0, 0, 708, 16});
    view_.reset(new UserNotifications_View(statusLine_));
    view_->UI_SetLocalRectF({0, 0, 708, 16});
    window_->ChildPushBack(view_);
    view_->Initialize(resources_, yului::drawbot::DefaultSupplier());
    window_->ShowWindow();
    pump_.Drain();
  }
  void TearDown() override { window_->CloseWindow(); }

  // Shows a message as the status-line thread and the idle pass would.
  QImage Show(const std::u16string& text, const NotificationColor& textColor,
              const NotificationColor& background, std::int16_t emphasis) {
    EXPECT_EQ(statusLine_.ReceiveMessage(text, textColor, background, emphasis), 0);
    statusLine_.DeliverPending();
    pump_.Drain();
    return yului::harness::UiDriver(pump_, window_.get()).Screenshot().convertToFormat(QImage::Format_RGB32);
  }
  // Pixels of the filled area within 60 of `colour` in each component
  // (text is smoothed at its edges).
  static int Count(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 1; y < 14; ++y)
      for (int x = 2; x < 706; ++x) {
        const QRgb p = image.pixel(x, y);
        n += std::abs(qRed(p) - qRed(colour)) < 60 && std::abs(qGreen(p) - qGreen(colour)) < 60 &&
             std::abs(qBlue(p) - qBlue(colour)) < 60;
      }
    return n;
  }

  yului::harness::UiPump pump_;
  yului::utility::OS_ResourceManager resources_;
  UserNotificationReceiver statusLine_;
  boost::intrusive_ptr<yului::ui::UI_Window> window_;
  boost::intrusive_ptr<UserNotifications_View> view_;
};

TEST_F(StripTest, ShowsTheMessageInItsColoursAndBoldAtEmphasisTwo) {
  const NotificationColor white{1, 1, 1, 1};
  const NotificationColor red{1.0f, 0.1f, 0.1f, 1.0f};
  const QImage normal = Show(u"Disk space is running low", white, red, 0);
  const QImage bold = Show(u"Disk space is running low", white, red, 2);
  bold.save(QString::fromStdString(kelvra::testkit::TempPath("strip.png")));

  ASSERT_EQ(normal.size(), QSize(708, 16));
  // The background fills the box inset by 2, 1, 2 and 2; text sits on it.
  EXPECT_EQ(normal.pixel(600, 8), qRgb(255, 26, 26));
  EXPECT_EQ(normal.pixel(1, 8), bold.pixel(1, 8)) << "the outline's margin is not filled";
  EXPECT_NE(normal.pixel(1, 8), qRgb(255, 26, 26));
  const int normalInk = Count(normal, qRgb(255, 255, 255));
  const int boldInk = Count(bold, qRgb(255, 255, 255));
  EXPECT_GT(normalInk, 40) << "the text is drawn in its colour";
  EXPECT_GT(boldInk, normalInk * 5 / 4) << "bold strokes are heavier";

  const QImage amber =
      Show(u"Timecode lost", {0, 0, 0, 1}, {220 / 255.0f, 195 / 255.0f, 110 / 255.0f, 1.0f}, 1);
  EXPECT_EQ(amber.pixel(600, 8), qRgb(220, 195, 110));
  EXPECT_GT(Count(amber, qRgb(0, 0, 0)), 30) << "black text on amber";
  const QImage blank = Show(u"", white, {0.2f, 0.2f, 0.2f, 1.0f}, 0);
  EXPECT_EQ(Count(blank, qRgb(255, 255, 255)), 0) << "an empty message blanks the strip";
}

// The panel holding the strip moves it down and widens or narrows it after
// it is built; at every size the message's ink lies between the box's frame
// lines (found in the columns right of the text), never across them, and
// the frame is the box's whole rectangle.
TEST_F(StripTest, TheTextStaysInsideItsBoxWhenThePanelResizesTheStrip) {
  const NotificationColor white{1, 1, 1, 1};
  const NotificationColor red{1.0f, 0.1f, 0.1f, 1.0f};
  window_->UI_SetLocalRectF({0, 0, 1100, 60});
  const int top = 30, left = 6;
  for (const int width : {1000, 708, 500}) {
    SCOPED_TRACE(width);
    view_->UI_SetLocalRectF(
        {static_cast<float>(left), static_cast<float>(top), static_cast<float>(width), 16});
    const QImage image = Show(u"Recording Stopped", white, red, 0);
    image.save(QString::fromStdString(kelvra::testkit::TempPath("strip-" + std::to_string(width) + ".png")));
    // Frame rows: dark across the columns the text leaves free (neither the
    // red fill nor the window's light grey).
    std::vector<int> frame;
    for (int y = top - 6; y < top + 22; ++y) {
      bool dark = true;
      for (int x = left + 250; x < left + width - 20; x += 7) {
        const QRgb p = image.pixel(x, y);
        dark = dark && std::max({qRed(p), qGreen(p), qBlue(p)}) < 200;
      }
      if (dark) frame.push_back(y);
    }
    ASSERT_GE(frame.size(), 2u) << "the box's frame lines";
    EXPECT_EQ(frame.front(), top) << "the frame's top line is the box's top row";
    EXPECT_EQ(frame.back(), top + 15) << "the frame's bottom line is the box's bottom row";
    int first = -1, last = -1, ink = 0;
    for (int y = top - 6; y < top + 22; ++y)
      for (int x = left; x < left + 200; ++x) {
        const QRgb p = image.pixel(x, y);
        if (qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245) {
          if (first < 0) first = y;
          last = y;
          ++ink;
        }
      }
    EXPECT_GT(ink, 20) << "the message is drawn";
    EXPECT_GT(first, frame.front()) << "ink on or above the frame's top line";
    EXPECT_LT(last, frame.back()) << "ink on or below the frame's bottom line";
    EXPECT_EQ(image.pixel(left + width - 20, top + 8), qRgb(255, 26, 26))
        << "the background fills the box to its right end";
  }
}

TEST(UserNotificationsView, AMissingLayoutLeavesAPlainView) {
  yului::harness::UiPump pump;
  UserNotificationReceiver statusLine;
  NoLayouts none;
  boost::intrusive_ptr<UserNotifications_View> view(new UserNotifications_View(statusLine));
  view->Initialize(none, yului::drawbot::DefaultSupplier());
  statusLine.ReceiveMessage(u"x", {1, 1, 1, 1}, {1, 0, 0, 1}, 0);
  EXPECT_TRUE(statusLine.DeliverPending());
  EXPECT_EQ(view->GetBackgroundColor(), (yului::ui::UI_Color{1, 0, 0, 1}));
}

}  // namespace
}  // namespace kelvra::ui
