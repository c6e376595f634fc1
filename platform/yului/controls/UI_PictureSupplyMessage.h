#pragma once

#include <cstdint>

#include "yului/drawbot/ImageInterface.h"
#include "yului/ui/UI_Node.h"

namespace yului::controls {

// A picture button asking for its picture: the button, its state flags
// (2 = the pressed look) and the answer.
class UI_PictureSupplyMessage {
 public:
  static constexpr std::uint32_t kPressed = 2;

  UI_PictureSupplyMessage(ui::UI_Node* node, std::uint32_t stateFlags) : node_(node), flags_(stateFlags) {}
  ui::UI_NodeP GetNode() const { return node_; }
  std::uint32_t GetStateFlags() const { return flags_; }
  void SetImage(drawbot::ImageP image) { image_ = std::move(image); }
  const drawbot::ImageP& GetImage() const { return image_; }

 private:
  ui::UI_NodeP node_;
  std::uint32_t flags_;
  drawbot::ImageP image_;
};

}  // namespace yului::controls
