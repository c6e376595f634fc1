#pragma once

#include <QPainter>
#include <QSize>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Pictures of the program (button faces, icons) are drawn with QPainter by
// a generator that runs while the program is built; the PNGs it makes are
// built into the program as resources of type "png". A drawing source lists
// its pictures with a static ArtRegistration.
namespace yului::art {

struct Picture {
  std::string name;  // the resource name, as "P_Audio_Lg_N"
  int width;
  int height;
  // Draws on a transparent picture of the given size.
  std::function<void(QPainter&, QSize)> draw;
};

class ArtRegistration {
 public:
  ArtRegistration(std::initializer_list<Picture> pictures);
  // Pictures made in a loop (one drawing in several sizes).
  explicit ArtRegistration(const std::vector<Picture>& pictures);
};

const std::vector<Picture>& RegisteredPictures();

}  // namespace yului::art
