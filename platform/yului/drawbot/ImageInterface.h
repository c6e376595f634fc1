#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <span>

namespace yului::drawbot {

// A picture the toolkit draws: premultiplied ARGB pixels.
class ImageInterface {
 public:
  explicit ImageInterface(QImage image);

  // A PNG (or any format Qt reads) from bytes; null when they do not decode.
  static std::shared_ptr<const ImageInterface> FromBytes(std::span<const std::uint8_t> bytes);

  int GetWidth() const { return image_.width(); }
  int GetHeight() const { return image_.height(); }
  const QImage& GetQImage() const { return image_; }

 private:
  QImage image_;
};

using ImageP = std::shared_ptr<const ImageInterface>;

}  // namespace yului::drawbot
