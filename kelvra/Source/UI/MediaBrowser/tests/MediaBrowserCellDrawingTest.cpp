// How one cell of the Media Browser's trees is drawn: its text cut from the
// end to the room it has, with no ellipsis, and its picture centred down
// the cell, rounded down, above the cell when taller.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Source/UI/MediaBrowser/MediaBrowserCellDrawing.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/ui/Theme.h"

namespace {

TEST(MediaBrowserCellDrawing, TextIsCutFromItsEndToTheLongestStartThatFits) {
  yului::harness::EnsureTestApplication();
  yului::drawbot::Font font(yului::ui::GetFontName(0), 11, yului::drawbot::Font::kPlain);
  const std::u16string text = u"A001C002_0815XY.MXF";
  const float whole = font.MeasureText(text);
  const float five = font.MeasureText(text.substr(0, 5));
  const struct {
    float room;
    std::u16string shown;
  } cases[] = {
      {whole + 5, text},                  // fits as it is
      {whole, text},                      // exactly
      {five + 0.01f, text.substr(0, 5)},  // cut, no ellipsis
      {0.5f, u""},                        // not one character
      {-20, u""},                         // a cell narrower than its offset
  };
  for (const auto& c : cases) EXPECT_EQ(MediaBrowser::FitCellText(font, text, c.room), c.shown) << c.room;
  EXPECT_EQ(MediaBrowser::FitCellText(font, u"", 100), u"");
}

TEST(MediaBrowserCellDrawing, PicturesAreCentredDownTheCellRoundedDown) {
  yului::harness::EnsureTestApplication();
  yului::drawbot::SupplierInterface supplier;
  // The cell starts 10 down; the picture's first row is found by colour.
  const struct {
    int height;
    int top;
  } cases[] = {{10, 15}, {11, 14}, {20, 10}, {30, 5}};
  for (const auto& c : cases) {
    QImage target(60, 50, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::black);
    QImage red(8, c.height, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    {
      QPainter painter(&target);
      yului::drawbot::DrawContext context(painter, &supplier);
      MediaBrowser::DrawCellImage(context, {10, 10, 40, 20}, -6,
                                  std::make_shared<yului::drawbot::ImageInterface>(red));
      MediaBrowser::DrawCellImage(context, {10, 10, 40, 20}, 0, nullptr);  // nothing to draw
    }
    int top = -1;
    for (int y = 0; y < target.height() && top < 0; ++y)
      if (target.pixelColor(4, y) == QColor(Qt::red)) top = y;
    EXPECT_EQ(top, c.top) << c.height;
    EXPECT_NE(target.pixelColor(3, c.top + 1), QColor(Qt::red)) << "left edge 6 in from the cell's";
  }
}

}  // namespace
