/*
 * Shows a generated 720 by 480 pattern as a controller item. ShowTestPattern takes the old item
 * apart, draws the picture, has the controller open it and then runs Prepare and Start in that
 * order. Start adds this control as the item's listener, and both the next pattern and the
 * destructor remove it before they stop the item.
 */
#include "mezzanine/controls/VideoBitmapControl.h"

#include <cstdio>

#include "capture/ctrl/Controller.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Playlist.h"
#include "capture/ctrl/Producer.h"
#include "com/Result.h"
#include "picture/TestPattern.h"

namespace kelvra::mezzanine {

VideoBitmapControl::VideoBitmapControl(qd::ctrl::Controller* controller) : VideoControlBase(controller) {}

VideoBitmapControl::~VideoBitmapControl() {
  // The item is only silenced and stopped here; item_ stays set because the base destructor still
  // has to detach the analyzers and release it.
  if (item_ != nullptr) {
    item_->RemoveListener(this);
    item_->Stop();
  }
  picture_.Free();
}

std::int32_t VideoBitmapControl::ShowTestPattern(std::int32_t kind) {
  if (item_ != nullptr) {
    item_->RemoveListener(this);
    item_->Stop();
    DetachVideoAnalyzer(item_);
    DetachAudioAnalyzer(item_);
    if (qd::ctrl::Producer* producer = item_->GetProducer()) producer->SetController(nullptr);
    item_->Release();
    item_ = nullptr;
  }
  if (controller_ == nullptr) return com::E_FAIL;
  picture_.Free();
  picture_.width = 720;
  picture_.height = 480;
  qd::bitmap::MakePatternBitmap(picture_, static_cast<std::uint32_t>(kind));
  ControllerItem* item = nullptr;
  const std::int32_t opened = controller_->OpenBitmap(picture_, kProducerValue, &item, nullptr);
  if (opened < 0 || item == nullptr) return opened;
  item_ = item;
  const std::int32_t prepared = item_->Prepare();
  // A failed start shows only in the printed line, since the caller gets the result of Prepare.
  Start();
  return prepared;
}

std::int32_t VideoBitmapControl::Start() {
  if (item_ == nullptr) return com::E_FAIL;
  item_->AddListener(this);
  auto* playlist = new qd::ctrl::RampPlaylist(0, qd::ctrl::kTime_Max, 0.0);
  item_->Start(playlist);
  playlist->Release();
  const bool running = item_->GetState() == ControllerItem::kRunning;
  std::fputs(running ? "Device is ready!\n" : "Failed to start the device\n", stdout);
  std::fflush(stdout);
  return running ? 0 : com::E_FAIL;
}

std::int32_t VideoBitmapControl::Stop() {
  if (item_ == nullptr) return com::E_FAIL;
  item_->Stop();
  return 0;
}

}  // namespace kelvra::mezzanine
