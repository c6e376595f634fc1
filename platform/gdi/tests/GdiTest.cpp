/*
 * Checks the drawing helpers without a window: surfaces are created in memory, icons are chosen by
 * name or by path, and drawn icons are judged by the alpha bytes they leave in a surface.
 */
#include <gtest/gtest.h>

#include "gdi/Gdi.h"

namespace {

TEST(Gdi, SurfacesOfAllowedSizesOnly) {
  auto surface = gdi::CreateTopDownDIB(16, 16);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->pixels.size(), 16u * 16u * 4u);
  // 16385 is refused even beside a side of 1, so the limit holds for each side and not for the
  // area.
  for (const auto& [w, h] : {std::pair{0, 16}, {16, 0}, {-1, 16}, {16385, 1}})
    EXPECT_EQ(gdi::CreateTopDownDIB(w, h), nullptr);
}

// GetIconForAttributes goes by the name and flags alone, so these files need not exist; the
// upper-case MTS must match too.
TEST(Gdi, IconsByKind) {
  const std::pair<const char*, gdi::IconKind> kinds[] = {
      {"clip.mov", gdi::IconKind::kVideo}, {"00001.MTS", gdi::IconKind::kVideo},
      {"take.wav", gdi::IconKind::kAudio}, {"still.png", gdi::IconKind::kImage},
      {"notes.txt", gdi::IconKind::kText}, {"data.bin", gdi::IconKind::kFile}};
  for (const auto& [name, kind] : kinds)
    EXPECT_EQ(gdi::GetIconForAttributes(name, false, true).kind, kind) << name;
  EXPECT_EQ(gdi::GetIconForAttributes("CARD", true, false).kind, gdi::IconKind::kFolder);
  EXPECT_EQ(gdi::GetIconForAttributes("CARD", true, false).side, 32);
  gdi::Icon icon;
  EXPECT_TRUE(gdi::GetFileIcon("/", true, icon));
  EXPECT_EQ(icon.kind, gdi::IconKind::kFolder);
  // GetFileIcon needs a real path: a missing file fails even though its extension alone would give
  // a video icon.
  EXPECT_FALSE(gdi::GetFileIcon("/no/such/file.mov", true, icon));
}

// Drawn icons cover part of the square and leave its corners clear.
TEST(Gdi, DrawnIconsHaveAlpha) {
  for (gdi::IconKind kind : {gdi::IconKind::kFolder, gdi::IconKind::kVideo, gdi::IconKind::kFile}) {
    auto surface = gdi::CreateTopDownDIB(16, 16);
    gdi::DrawIconEx(*surface, gdi::Icon{kind, 16});
    int opaque = 0;
    // Pixels are 4 bytes with alpha last, so x * 4 + 3 is the alpha of column x; each fully opaque
    // pixel adds one.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) opaque += surface->Row(y)[x * 4 + 3] == 255;
    EXPECT_GT(opaque, 40);
    EXPECT_EQ(surface->Row(0)[3], 0) << "top-left corner";
    EXPECT_EQ(surface->Row(15)[15 * 4 + 3], 0) << "bottom-right corner";
  }
}

}  // namespace
