/*
 * Builds the search strip from a layout resource and keeps three things in step: the controls, the
 * stored search text and the host's list of column keys. An edit is written to the preference
 * first and then the host is told to search, while a text written by someone else comes back
 * through OnPropertyChanged and is only shown. The pop-up's choice is turned into column keys, and
 * after the columns change the keys are turned back into a choice. InitControls has to follow
 * construction, since until then neither control is set.
 */
#include "Source/UI/SearchFilter/SearchFilter_View.h"

#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "model/Localize.h"
#include "shotlist/MetadataCache.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/drawbot/SupplierInterface.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

namespace {

// A null result is allowed for: the view then runs without subscribing to any preference group.
qd::property::IPropertySet* ClipListGroup(kelvra::appProps::CAppProps* props) {
  return props != nullptr ? props->clipList.Get() : nullptr;
}

// The application object as the strip's host; without one every call is
// skipped.
class AppSearchHost : public SearchFilterHost {
 public:
  void ApplySearchFilter() override {
    if (App* app = App::Get()) app->ApplySearchFilter();
  }
  std::vector<std::u16string> GetSearchColumns() override {
    App* app = App::Get();
    return app != nullptr ? app->GetSearchColumns() : std::vector<std::u16string>{};
  }
  void SetSearchColumns(std::vector<std::u16string> keys) override {
    if (App* app = App::Get()) app->SetSearchColumns(std::move(keys));
  }
};

}  // namespace

// `group_` is declared ahead of the two preference members in the class, so it is already set when
// they are bound to it.
SearchFilter_View::SearchFilter_View(yului::utility::ResourceManager* resources,
                                     yului::drawbot::SupplierInterface* supplier, SearchFilterHost* host)
    : group_(ClipListGroup(appProps)),
      SearchText(QDGetAtom("SearchText", true), u"", group_),
      DisableSorting(QDGetAtom("DisableSorting", true), 0, group_),
      host_(host) {
  // The fallback is a local object, good only for this constructor. That is enough, because the
  // resource is read and the layout built before it ends.
  yului::utility::OS_ResourceManager builtIn;
  if (resources == nullptr) resources = &builtIn;
  std::vector<std::uint8_t> bytes;
  // If the resource cannot be loaded, `layout_` stays null and InitControls returns without making
  // any controls.
  if (resources->LoadResource("SearchFilterView", "xml", bytes)) {
    yului::ui::UI_NodeMap ids;
    yului::ui::UI_NodeBuilder builder(bytes, "SearchFilterView");
    layout_ = builder.Build(supplier != nullptr ? supplier : yului::drawbot::DefaultSupplier(), &ids,
                            [](const std::u16string& className) -> yului::ui::UI_NodeP {
                              if (className == u"UISearchBoxDCC") return new yului::controls::UI_SearchBox();
                              return nullptr;
                            });
  }
  if (group_ != nullptr) group_->Advise(this, 0, 0, 2);
}

// Ends the subscription made in the constructor under the same condition, so the group does not go
// on notifying a destroyed view.
SearchFilter_View::~SearchFilter_View() {
  if (group_ != nullptr) group_->Unadvise(this, 0, 2);
}

// A host passed to the constructor wins. Otherwise the application's adapter is made on first use
// and kept for the life of the view.
SearchFilterHost* SearchFilter_View::Host() {
  if (host_ != nullptr) return host_;
  if (!appHost_) appHost_ = std::make_unique<AppSearchHost>();
  return appHost_.get();
}

// Finds the controls by their layout IDs. A control that is absent or of another class leaves a
// null pointer, which is why the other methods test each control before using it.
void SearchFilter_View::InitControls() {
  if (!layout_) return;
  searchBox_ = boost::intrusive_ptr<yului::controls::UI_SearchBox>(
      dynamic_cast<yului::controls::UI_SearchBox*>(layout_->UI_ChildGetFromID("ID_EDIT_SEARCHTEXT").get()));
  if (searchBox_) {
    // Typing arrives as interactive messages and the clear button as a plain value change, so the
    // box needs both handlers.
    searchBox_->NotifyWhenChangedInteractively(
        [this](const yului::controls::UI_InteractiveControlChangedMessage& message) {
          if (message.GetNode().get() == searchBox_.get()) OnSearchTextEdited(message.GetChangeMessage());
        });
    searchBox_->NotifyWhenChanged([this](const yului::controls::UI_ControlChangedMessage& message) {
      if (message.GetNode().get() == searchBox_.get()) OnSearchTextChanged();
    });
    searchBox_->SetWantsKeyboardFocus(true);
    searchBox_->UI_Show(true);
  }
  scopePopup_ = boost::intrusive_ptr<yului::controls::UI_Popup>(
      dynamic_cast<yului::controls::UI_Popup*>(layout_->UI_ChildGetFromID("ID_POPUP_SEARCHCOLUMN").get()));
  if (scopePopup_) {
    FillPopup();
    scopePopup_->SetWantsKeyboardFocus(true);
    scopePopup_->NotifyWhenChanged([this](const yului::controls::UI_ControlChangedMessage& message) {
      if (message.GetNode().get() == scopePopup_.get()) OnScopeChanged();
    });
  }
  RefreshControls();
  layout_->UI_SetLocalRectF(UI_GetLocalRectF());
  layout_->UI_Show(true);
  ChildPushBack(layout_);
  UI_Invalidate();
}

// The positions are relied on elsewhere: 0 is All, 1 is Visible, 2 is the blank entry, and column
// i sits at i + 3. Adding an entry before the columns means changing that offset in
// ApplyColumnScope and RefreshControls too.
void SearchFilter_View::FillPopup() {
  scopePopup_->DeleteAllItems();
  scopePopup_->AddItem(Localize("$$$/ShotList/SearchFilterView/AllColumns=All"));
  scopePopup_->AddItem(Localize("$$$/ShotList/SearchFilterView/VisibleColumns=Visible"));
  scopePopup_->AddItem(u"");
  for (const SearchFilterColumn& column : columns_) scopePopup_->AddItem(column.caption);
}

// The pop-up is refilled before the refresh because the refresh selects by position. The host
// remembers columns by key, so a chosen column is found again even when its position has changed.
void SearchFilter_View::SetColumns(std::vector<SearchFilterColumn> columns) {
  columns_ = std::move(columns);
  if (scopePopup_) FillPopup();
  RefreshControls();
}

void SearchFilter_View::EnableControls() {
  if (searchBox_) searchBox_->SetDisabled(false);
  if (scopePopup_) scopePopup_->SetDisabled(false);
}

void SearchFilter_View::DisableControls() {
  if (searchBox_) searchBox_->SetDisabled(true);
  if (scopePopup_) scopePopup_->SetDisabled(true);
}

void SearchFilter_View::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_LayoutView::UI_SizeChanged(localRect);
  UI_Invalidate();
}

// The flag must be up before the assignment, because the change notice can arrive during it and
// would otherwise write the text back into the box being typed in. The search comes last so that
// it finds the new text in the preference.
void SearchFilter_View::StoreText(const std::u16string& text) {
  ownChange_ = true;
  // Cuts at the first null character or at 1023 units, whichever comes first. With no null
  // character find() returns npos, the largest value, so the limit applies.
  SearchText = text.substr(0, std::min(text.find(u'\0'), kMaxSearchText));
  Host()->ApplySearchFilter();
}

void SearchFilter_View::OnSearchTextEdited(int kind) {
  // Only the steps of an edit count, not its start or end.
  if (kind != yului::controls::kChangeChanging || !searchBox_) return;
  StoreText(searchBox_->GetValue());
}

void SearchFilter_View::OnSearchTextChanged() {
  // The clear button empties the box as a value change; typing reports its
  // own steps above.
  if (!searchBox_ || !searchBox_->GetValue().empty() || !searchBox_->UI_HasKeyboardFocus(false)) return;
  StoreText(u"");
}

void SearchFilter_View::OnScopeChanged() { ApplyColumnScope(); }

void SearchFilter_View::ApplyColumnScope() {
  std::vector<std::u16string> keys;
  const int value = scopePopup_ ? scopePopup_->GetValue() : 0;
  // Items 0 and 2 add no key, and an empty list means all columns. With two columns, item 4 is
  // columns_[1]; a position past the last column also leaves the list empty.
  if (value == 1) {
    for (const SearchFilterColumn& column : columns_) keys.push_back(MakeIndexColumnKey(column.path));
  } else if (value >= 3 && static_cast<std::size_t>(value - 3) < columns_.size()) {
    keys.push_back(MakeIndexColumnKey(columns_[static_cast<std::size_t>(value - 3)].path));
  }
  Host()->SetSearchColumns(std::move(keys));
  Host()->ApplySearchFilter();
}

void SearchFilter_View::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                          std::int32_t index, std::uint32_t cookie) {
  // Changes to other preferences in the group, such as DisableSorting, stop here.
  if (set != group_ || atom != QDGetAtom("SearchText", true)) return;
  // The member may hear of the change after this view: read it first.
  SearchText.OnPropertyChanged(set, atom, index, cookie);
  // A change made by StoreText is already in the box and is not shown again. The flag covers one
  // notice only, so the next outside change is displayed.
  if (!ownChange_) RefreshControls();
  ownChange_ = false;
}

void SearchFilter_View::RefreshControls() {
  if (searchBox_) searchBox_->SetValue(SearchText.Get());
  if (scopePopup_) {
    const std::vector<std::u16string> keys = Host()->GetSearchColumns();
    if (keys.empty()) {
      scopePopup_->SetValue(0);
    } else if (keys.size() == 1) {
      int chosen = -1;
      // The column at index 1 becomes item 4. The search does not stop at a match, so if two
      // columns had the same key the later one would be selected.
      for (std::size_t i = 0; i < columns_.size(); ++i)
        if (MakeIndexColumnKey(columns_[i].path) == keys.front()) chosen = static_cast<int>(i) + 3;
      if (chosen >= 0) {
        scopePopup_->SetValue(chosen);
      } else {
        // The column searched is no longer displayed.
        scopePopup_->SetValue(0);
        ApplyColumnScope();
      }
    } else {
      // Two or more keys can only have come from Visible. Applying the scope again replaces them
      // with the keys of the columns displayed now, and searches with those.
      scopePopup_->SetValue(1);
      ApplyColumnScope();
    }
  }
  ownChange_ = false;
}

}  // namespace kelvra::ui
