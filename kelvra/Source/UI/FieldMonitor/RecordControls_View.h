#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "Source/UI/RecordingUIListener.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

class TransportServices;

// The Field Monitor's two large buttons, Stop and Record, beside the audio
// peak strip. The view builds and holds them; the transport controls give
// them their pictures, tooltips, states and actions. Over the Record button
// the view shows how many frames the take has dropped, from the first drop
// until the next take starts. UI thread.
class RecordControls_View : public yului::ui::UI_LayoutView, public RecordingUIListener {
 public:
  // Builds the "RecordCtrls_View" layout with the application's resources.
  RecordControls_View();
  // The same with the resources given (none: no layout).
  explicit RecordControls_View(yului::utility::ResourceManager* resources);
  ~RecordControls_View() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::RecordControls_View"; }

  // Finds the two buttons (a node of another class leaves one empty) and
  // shows the layout in the view.
  void SetUpControls();
  // The two buttons share the view's rectangle side by side, one pixel
  // apart, so a slot lower than the layout's 48 pixels shows them whole.
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  const boost::intrusive_ptr<yului::controls::UI_PictureButton>& GetStopButton() const { return stopButton_; }
  const boost::intrusive_ptr<yului::controls::UI_PictureButton>& GetRecordButton() const {
    return recordButton_;
  }

  // The take's dropped frames so far (0 hides the indicator).
  void FramesDropped(App*, std::uint32_t total) override;
  std::uint32_t DroppedFramesShown() const { return framesDropped_; }
  // The indicator's text ("12 dropped"); empty while it is hidden.
  std::u16string DropIndicatorText() const;
  // How the drop indicator is drawn: a band across the foot of the Record
  // button, and the text it holds whole, in the button's font or a smaller
  // one down to 7 pixels, or the count alone where even that does not fit.
  struct DropIndicator {
    yului::ui::RectF band;
    std::u16string text;
    yului::drawbot::FontP font;
  };
  DropIndicator LayOutDropIndicator() const;
  void UI_Draw(yului::drawbot::DrawContext& context) override;

 private:
  TransportServices& services_;
  std::uint32_t framesDropped_ = 0;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> stopButton_;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> recordButton_;
};

// The layout resource `name` built with the toolkit's node builder; null
// without resources or the resource. `ids` receives the nodes by id.
yului::ui::UI_NodeP BuildViewLayout(yului::utility::ResourceManager* resources, const char* name,
                                    yului::ui::UI_NodeMap* ids);

}  // namespace kelvra::ui
