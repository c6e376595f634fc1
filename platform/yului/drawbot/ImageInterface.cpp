/*
 * Decodes images and keeps them in one pixel format, premultiplied ARGB32, converting only when
 * the source differs.
 */
#include "yului/drawbot/ImageInterface.h"

namespace yului::drawbot {

ImageInterface::ImageInterface(QImage image)
    : image_(image.format() == QImage::Format_ARGB32_Premultiplied
                 ? std::move(image)
                 : image.convertToFormat(QImage::Format_ARGB32_Premultiplied)) {}

std::shared_ptr<const ImageInterface> ImageInterface::FromBytes(std::span<const std::uint8_t> bytes) {
  // loadFromData is given an int length, so larger sizes are refused before the cast. Undecodable
  // data also gives null.
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  QImage image;
  if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return nullptr;
  return std::make_shared<ImageInterface>(std::move(image));
}

}  // namespace yului::drawbot
