#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <tuple>

#include "yulcore/RefCountedObject.h"
#include "yului/drawbot/Brush.h"
#include "yului/drawbot/Font.h"
#include "yului/drawbot/ImageInterface.h"
#include "yului/drawbot/Path.h"
#include "yului/drawbot/Pen.h"
#include "yului/ui/UI_Color.h"

namespace yului::drawbot {

// The drawing supplier: makes the fonts, brushes, pens, paths and images
// that nodes draw with. Fonts are cached by family, size and style. A theme
// change marks the supplier, so views that cache drawings can tell.
class SupplierInterface : public yulcore::utility::RefCountedObject {
 public:
  FontP NewFont(const std::u16string& family, float size, int style = Font::kPlain);
  BrushP NewSolidBrush(const ui::UI_Color& color) const;
  BrushP NewLinearGradientBrush(ui::PointF from, const ui::UI_Color& fromColor, ui::PointF to,
                                const ui::UI_Color& toColor) const;
  PenP NewPen(const ui::UI_Color& color, float width) const;
  PathP NewPath() const { return std::make_shared<Path>(); }
  ImageP NewImage(int width, int height) const;
  ImageP NewImageFromBytes(std::span<const std::uint8_t> bytes) const {
    return ImageInterface::FromBytes(bytes);
  }

  void MarkChanged() { ++generation_; }
  std::uint64_t GetGeneration() const { return generation_; }

 private:
  std::mutex mutex_;
  std::map<std::tuple<std::u16string, float, int>, FontP> fonts_;
  std::uint64_t generation_ = 0;
};

using SupplierP = boost::intrusive_ptr<SupplierInterface>;

// A new supplier over the platform's drawing.
SupplierP NewOSSupplier();

// The supplier nodes use when none of their ancestors has one.
SupplierInterface* DefaultSupplier();

}  // namespace yului::drawbot
