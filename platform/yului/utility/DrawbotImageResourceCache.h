#pragma once

#include <map>
#include <mutex>
#include <string>

#include "yului/drawbot/ImageInterface.h"

namespace yului::drawbot {
class SupplierInterface;
}

namespace yului::utility {

class ResourceManager;

// Pictures from the program's resources, decoded once and kept by name.
class DrawbotImageResourceCache {
 public:
  // The picture resource `name` (type "png"), or null when there is none
  // or it does not decode. A missing picture is not looked up again.
  drawbot::ImageP GetImage(ResourceManager* resources, drawbot::SupplierInterface* supplier,
                           const std::string& name);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::string, drawbot::ImageP> images_;
};

}  // namespace yului::utility
