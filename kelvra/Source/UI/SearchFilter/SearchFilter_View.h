#pragma once
// The search strip of the Project panel: a search box and, after "In:", a
// pop-up choosing the columns searched (All, Visible, or one displayed
// column). It keeps the text in the "ClipList" preference SearchText and the
// scope in the application's search-column list, and has the application
// search and fill the panel again at every edit. UI thread only.

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "yulmetadata/MetadataPath.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_SearchBox.h"
#include "yului/ui/UI_LayoutView.h"

namespace yului::drawbot {
class SupplierInterface;
}
namespace yului::utility {
class ResourceManager;
}
namespace yului::controls {
class UI_ControlChangedMessage;
}

namespace kelvra::ui {

// A column the Project panel displays: its caption and metadata path.
struct SearchFilterColumn {
  std::u16string caption;
  yulmetadata::Path path;
};

// What the strip asks of the application (the application object unless a
// test stands in).
class SearchFilterHost {
 public:
  virtual ~SearchFilterHost() = default;
  virtual void ApplySearchFilter() = 0;
  virtual std::vector<std::u16string> GetSearchColumns() = 0;
  virtual void SetSearchColumns(std::vector<std::u16string> keys) = 0;
};

class SearchFilter_View : public yului::ui::UI_LayoutView,
                          public kelvra::appProps::CAppPropsManager,
                          public qd::property::PropertyNotification {
 public:
  // Texts longer than this many units are searched cut to it.
  static constexpr std::size_t kMaxSearchText = 1023;

  // Builds the SEARCHFILTERVIEW layout from `resources` (the program's own
  // when null); `host` null means the application object.
  explicit SearchFilter_View(yului::utility::ResourceManager* resources = nullptr,
                             yului::drawbot::SupplierInterface* supplier = nullptr,
                             SearchFilterHost* host = nullptr);
  ~SearchFilter_View() override;

  void InitControls();
  void SetColumns(std::vector<SearchFilterColumn> columns);
  void EnableControls();
  void DisableControls();

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  yului::controls::UI_SearchBox* GetSearchBox() const { return searchBox_.get(); }
  yului::controls::UI_Popup* GetScopePopup() const { return scopePopup_.get(); }

 private:
  void RefreshControls();
  void ApplyColumnScope();
  void FillPopup();
  void StoreText(const std::u16string& text);
  void OnSearchTextEdited(int kind);
  void OnSearchTextChanged();
  void OnScopeChanged();
  SearchFilterHost* Host();

  qd::property::IPropertySet* group_ = nullptr;
  qd::property::WideStringMember SearchText;
  qd::property::Property<std::int32_t, qd::property::kTypeInt32> DisableSorting;
  yului::ui::UI_NodeP layout_;
  boost::intrusive_ptr<yului::controls::UI_SearchBox> searchBox_;
  boost::intrusive_ptr<yului::controls::UI_Popup> scopePopup_;
  std::vector<SearchFilterColumn> columns_;
  bool ownChange_ = false;
  SearchFilterHost* host_;
  std::unique_ptr<SearchFilterHost> appHost_;
};

}  // namespace kelvra::ui
