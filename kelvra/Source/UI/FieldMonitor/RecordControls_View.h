#pragma once

#include <boost/intrusive_ptr.hpp>

#include "yului/controls/UI_PictureButton.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

// The Field Monitor's two large buttons, Stop and Record, beside the audio
// peak strip. The view only builds and holds them; the transport controls
// give them their pictures, tooltips, states and actions. UI thread.
class RecordControls_View : public yului::ui::UI_LayoutView {
 public:
  // Builds the "RecordCtrls_View" layout with the application's resources.
  RecordControls_View();
  // The same with the resources given (none: no layout).
  explicit RecordControls_View(yului::utility::ResourceManager* resources);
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

 private:
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> stopButton_;
  boost::intrusive_ptr<yului::controls::UI_PictureButton> recordButton_;
};

// The layout resource `name` built with the toolkit's node builder; null
// without resources or the resource. `ids` receives the nodes by id.
yului::ui::UI_NodeP BuildViewLayout(yului::utility::ResourceManager* resources, const char* name,
                                    yului::ui::UI_NodeMap* ids);

}  // namespace kelvra::ui
