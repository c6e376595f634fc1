#pragma once
// The quick-find box at the top of the Metadata panel: every edit of the box
// becomes the "MetadataPanel" preference MetadataSearchText (cut to 1023
// units), which the panel follows with its view's rapid find. UI thread
// only.

#include <boost/intrusive_ptr.hpp>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/Property.h"
#include "yului/controls/UI_SearchBox.h"
#include "yului/ui/UI_LayoutView.h"

namespace kelvra::ui {

class MetadataSearch_View : public yului::ui::UI_LayoutView, public kelvra::appProps::CAppPropsManager {
 public:
  static constexpr std::size_t kMaxSearchText = 1023;

  MetadataSearch_View();
  const char* UI_GetClassName() const override { return "kelvra::ui::MetadataSearch_View"; }

  void InitControls();
  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  yului::controls::UI_SearchBox* GetSearchBox() const { return box_.get(); }

 private:
  void OnSearchTextEdited(int kind);
  void OnSearchTextChanged();

  qd::property::WideStringMember MetadataSearchText;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<yului::controls::UI_SearchBox> box_;
};

}  // namespace kelvra::ui
