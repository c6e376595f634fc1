#pragma once

#include <cstdint>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/ui/UI_Dialog.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace kelvra::ui {

// "HDV Live Monitoring": how much of a live HDV signal is decoded for the
// monitor (full or half resolution; all frames, I and P frames, or I frames
// only). Each popup writes its preference at once (the application hands
// the two to the decoders); the popups follow changes made elsewhere while
// the dialog is open. OK keeps the choice and logs what changed; any other
// end writes both values found at opening back. Modal, UI thread; made for
// one run by its opener.
class MPEGDecompressionDialog : public yului::ui::UI_Dialog,
                                public qd::property::PropertyNotification,
                                public appProps::CAppPropsManager {
 public:
  MPEGDecompressionDialog(yului::drawbot::SupplierInterface* supplier, yului::ui::UI_Node* parent);
  ~MPEGDecompressionDialog() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::MPEGDecompressionDialog"; }

  // A key of the "Application" group changed.
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

 private:
  using UInt = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;

  void SetUpControls();
  void OnPopupChanged(const yului::controls::UI_ControlChangedMessage& message);
  void OnPostClose(int response);

  UInt resolution_;
  UInt framesDisplayed_;
  std::uint32_t savedResolution_;
  std::uint32_t savedFramesDisplayed_;

  yului::ui::UI_NodeMap nodes_;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_Popup> resolutionPopup_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> resolutionLabel_;
  boost::intrusive_ptr<yului::controls::UI_Popup> framesPopup_;
  boost::intrusive_ptr<yului::controls::UI_StaticText> framesLabel_;
  // The group listened to (all keys), kept for the unregistration.
  qd::property::IPropertySet* listened_ = nullptr;
};

}  // namespace kelvra::ui
