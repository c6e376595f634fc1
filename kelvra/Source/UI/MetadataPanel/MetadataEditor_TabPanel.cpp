/*
 * Shows and edits the metadata of the selected clips, with a search field above a tree of schemas.
 * The selection is turned into one provider per clip, gathered in an aggregate that the view reads
 * and writes through. Changes of selection arrive through SelectionChanged, changes of preferences
 * and search text through OnPropertyChanged. Opened schemas, included paths and the label width
 * are loaded when the view is built and saved by the destructor, so both need the view and the
 * property group in place.
 */
#include "Source/UI/MetadataPanel/MetadataEditor_TabPanel.h"

#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/LayoutNodes.h"
#include "model/Localize.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataProviders.h"
#include "shotlist/MetadataSchemas.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/PathSets.h"
#include "yulmetadataui/MetadataPreferencesDialog.h"
#include "yulmetadataui/XMPIcons.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

namespace {

// LoadViewState and SaveViewState share this key; each opened schema is one indexed entry under
// it.
const qd::property::QDAtom kOpenedSchemas = QDGetAtom("OpenedSchemas", true);

}  // namespace

yulworkspace::workspace::TabPanel* MetadataEditor_TabCreator::CreateTabPanel(
    yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
  return new MetadataEditor_TabPanel(workspace, frame, Localize("$$$/Tabname/MetadataEditor=Metadata"));
}

// Without appProps both property sets are null, which is why later code tests them before use. The
// properties are bound to application_ and group_, so those two must be declared ahead of them in
// the class: members are initialised in order of declaration, not in the order written here.
MetadataEditor_TabPanel::MetadataEditor_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                                 yulworkspace::workspace::Frame* frame, std::u16string label,
                                                 EventHandler handler)
    : TabPanel(workspace, frame, true, kTabType, std::move(label), std::move(handler), true),
      application_(appProps != nullptr ? appProps->application.Get() : nullptr),
      group_(appProps != nullptr ? appProps->metadataPanel.Get() : nullptr),
      RevisionRights(QDGetAtom("RevisionRights", true), 0, application_),
      InjectMetadata(QDGetAtom("InjectMetadata", true), 1, application_),
      MetadataSearchText(QDGetAtom("MetadataSearchText", true), u"", group_),
      IncludedLeafPaths(QDGetAtom("IncludedLeafPaths", true), "", group_),
      LableWidth(QDGetAtom("LableWidth", true), 140.f, group_) {
  yului::utility::ResourceManager* resources = GetLayoutResources();
  // The busy cursor while the view is built.
  resources->SetCursor(2);
  std::vector<std::uint8_t> bytes;
  yului::ui::UI_NodeMap nodes;
  if (resources->LoadResource("MetadataSearchPanel", "xml", bytes)) {
    yului::ui::UI_NodeBuilder builder(bytes, "MetadataSearchPanel");
    // The layout names its search view by class; this callback creates that one class and answers
    // null for other names.
    root_ = builder.Build(UI_GetDrawSupplier(), &nodes,
                          [](const std::u16string& className) -> yului::ui::UI_NodeP {
                            if (className == u"MetadataSearchViewDCC") return new MetadataSearch_View;
                            return nullptr;
                          });
  }
  // The panel also works without the layout: if root_ or quickFind_ is null, UI_SizeChanged gives
  // the whole area to the section.
  if (root_) {
    root_->UI_SetLocalRectF(root_->UI_GetLocalRectF(true));
    root_->SetConstraints(0);
    auto found = nodes.find("ID_LAYOUTVIEW_METADATASEARCH");
    // Gives null if the node is of another type, so the pointer is tested again before use.
    if (found != nodes.end()) quickFind_ = dynamic_cast<MetadataSearch_View*>(found->second.get());
    if (quickFind_) {
      quickFind_->SetConstraints(0);
      quickFind_->InitControls();
      quickFind_->UI_Show(true);
    }
    ChildPushBack(root_);
    root_->UI_Show(true);
  }
  // Comes after the search view is set up, because its final UI_SizeChanged places the section
  // below quickFind_.
  BuildMetadataView();
  resources->SetCursor(0);
}

MetadataEditor_TabPanel::~MetadataEditor_TabPanel() {
  // Runs first, while the view and the group are still connected. Its writes to group_ may still
  // be reported to this panel, but OnPropertyChanged ignores their keys.
  SaveViewState();
  if (group_ != nullptr) group_->Unadvise(this, 0, 2);
  if (application_ != nullptr) application_->Unadvise(this, 0, 2);
  if (App* app = App::Get()) {
    app->RemoveClipUIListener(this);
    // Another panel may have registered itself since, and its entry must not be cleared.
    if (app->GetMetadataEditorPanel() == this) app->SetMetadataEditorPanel(nullptr);
    app->LogUsageEvent("Metadata", "Metadata Panel", "Metadata Panel Closed", 0, 0);
  }
  if (view_) view_->SetProvider(nullptr);
}

void MetadataEditor_TabPanel::BuildMetadataView() {
  // Order matters in this method. The view, the aggregate and the section must exist before
  // RefreshProviders, which fills the aggregate and writes the section's text, and LoadViewState
  // needs the view.
  view_ = new yulmetadataui::MetadataView(AllSchemasRange());
  aggregate_ = std::make_shared<yulmetadata::AggregateProvider>();
  view_->SetProvider(aggregate_);
  view_->UI_Show(true);
  section_ = new yulmetadataui::MetadataSectionView(u"", true);
  section_->GetContentView()->ChildPushBack(view_);
  section_->UI_Show(true);
  section_->SetPrimaryText(Localize("$$$/MetadataPanel/FilePrimaryText=File"));
  section_->SetImages(yulmetadataui::utility::GetXMPIconDark(UI_GetDrawSupplier()),
                      yulmetadataui::utility::GetXMPIconLight(UI_GetDrawSupplier()));
  ChildPushBack(section_);
  // Remembered before Advise, so a later notice with the same text can be recognised as no change.
  rapidFind_ = MetadataSearchText.Get();
  view_->SetRapidFindString(rapidFind_);
  if (group_ != nullptr) group_->Advise(this, 0, 0, 2);
  if (application_ != nullptr) application_->Advise(this, 0, 0, 2);
  App* app = App::Get();
  if (app != nullptr) {
    app->AddClipUIListener(this);
    app->SetMetadataEditorPanel(this);
  }
  LoadViewState();
  // The listener only hears of later changes, so the selection that already exists is fetched
  // here.
  if (app != nullptr) app->GetSelectedClips(selection_);
  RefreshProviders();
  UI_SizeChanged(UI_GetLocalRectF());
}

// True if at least part of the clip's metadata is closed to editing. A status of Analyzing is
// enough whatever RevisionRights says, while OnlineAnalyzed counts only when RevisionRights is 1.
// With editable 0, InjectMetadata 1 and OnlineAnalyzed, rights 0 gives false and rights 1 gives
// true.
bool MetadataEditor_TabPanel::NotFullyEditable(const CClipInfo& clip) const {
  if (clip.GetEditable() != 0) return true;
  return InjectMetadata.Get() != 1 || clip.GetStatus() == Analyzing ||
         (clip.GetStatus() == OnlineAnalyzed && RevisionRights.Get() == 1);
}

void MetadataEditor_TabPanel::RefreshProviders() {
  someNotEditable_ = false;
  yulmetadata::AggregateProvider::Providers providers;
  for (const CClipInfoPtr& clip : selection_) {
    if (!clip) continue;
    // In a multiple selection a clip with a nonzero editable state is left out of the aggregate:
    // three clips of which one has state 3 give two providers. Selected alone, it still gets a
    // provider so that its values can be read. Clips restricted only by preferences or status stay
    // in either way.
    if (clip->GetEditable() != 0) {
      someNotEditable_ = true;
      if (selection_.size() > 1) continue;
    } else if (NotFullyEditable(*clip)) {
      someNotEditable_ = true;
    }
    if (auto provider = CreateClipMetadataProvider(clip)) providers.push_back(std::move(provider));
  }
  // Has to follow the loop, since it reads someNotEditable_ and may clear it.
  UpdateStatusText();
  aggregate_->ResetProviders(std::move(providers));
  if (!rapidFind_.empty()) view_->SetProvider(aggregate_);
}

// The flag someNotEditable_ matters only for several clips; for none or one it is cleared, and a
// single clip gets a precise reason instead.
void MetadataEditor_TabPanel::UpdateStatusText() {
  std::u16string text;
  if (selection_.empty()) {
    text = Localize("$$$/MetadataPanel/NothingSelected=<Nothing selected>");
    someNotEditable_ = false;
  } else if (selection_.size() > 1) {
    text = Localize("$$$/MetadataPanel/MultipleSelected=Multiple selected");
    if (someNotEditable_) text += Localize("$$$/MetadataPanel/SomeNotEditable=<Some not editable>");
  } else {
    const CClipInfo& clip = *selection_.front();
    text = clip.GetFileName();
    const std::uint32_t editable = clip.GetEditable(), status = clip.GetStatus();
    const bool blocked = RevisionRights.Get() == 1;
    // The first match wins, so the editable state hides the status. With the default texts, A.avi
    // in state 3 reads "A.avi <Offline>". In state 0 and Analyzing it reads "<Filename
    // protected>", or "<Revision blocked>" when RevisionRights is 1.
    if (editable == 1)
      text += Localize("$$$/MetadataPanel/Read-only= <Read-only>");
    else if (editable == 2)
      text += Localize("$$$/MetadataPanel/Noteditable= <Not editable>");
    else if (editable == 3)
      text += Localize("$$$/MetadataPanel/Offline= <Offline>");
    else if (status == Analyzing && !blocked)
      text += Localize("$$$/MetadataPanel/FilenameProtected= <Filename protected>");
    else if ((status == OnlineAnalyzed || status == Analyzing) && blocked)
      text += Localize("$$$/MetadataPanel/RivisionBlocked= <Revision blocked>");
    someNotEditable_ = false;
  }
  section_->SetSecondaryText(text);
}

void MetadataEditor_TabPanel::SelectionChanged(App*, std::vector<CClipInfoPtr> clips) {
  selection_ = std::move(clips);
  RefreshProviders();
}

void MetadataEditor_TabPanel::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                                std::int32_t index, std::uint32_t cookie) {
  if (set == group_ && atom == QDGetAtom("MetadataSearchText", true)) {
    // The property object must see the notice before Get is asked for the new text.
    MetadataSearchText.OnPropertyChanged(set, atom, index, cookie);
    const std::u16string text = MetadataSearchText.Get();
    // An unchanged text is not passed on, so the view is not given the same search again.
    if (text != rapidFind_) {
      rapidFind_ = text;
      view_->SetRapidFindString(text);
    }
  } else if (set == application_ &&
             (atom == QDGetAtom("RevisionRights", true) || atom == QDGetAtom("InjectMetadata", true))) {
    // Both properties are notified under their own keys, whichever of the two changed, because
    // NotFullyEditable reads both.
    RevisionRights.OnPropertyChanged(set, QDGetAtom("RevisionRights", true), index, cookie);
    InjectMetadata.OnPropertyChanged(set, QDGetAtom("InjectMetadata", true), index, cookie);
    // Worked out afresh, since a loosened preference must also be able to clear the flag. The
    // providers are not rebuilt here; they watch these preferences themselves.
    someNotEditable_ = false;
    for (const CClipInfoPtr& clip : selection_)
      if (clip && NotFullyEditable(*clip)) someNotEditable_ = true;
    UpdateStatusText();
  }
}

void MetadataEditor_TabPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  UI_DispatchDrawFromRoot(context, yului::ui::GetColor(277));
}

// Keeps a margin of 4 on each side and a gap of 8 below the search field. In a 300 by 400 panel at
// the origin, a field at y 4 with height 20 ends at 24, so the section starts at 32 and is 364
// high, ending at 396. The limits at zero keep a very small panel from producing negative sizes.
void MetadataEditor_TabPanel::UI_SizeChanged(const yului::ui::RectF& r) {
  if (root_)
    root_->UI_SetLocalRectF({r.x + 4, r.y + 4, std::max(0.f, r.width - 8), std::max(0.f, r.height - 8)});
  if (quickFind_ && section_) {
    const yului::ui::RectF find = quickFind_->UI_GetLocalRectF(true);
    const float bottom = find.y + find.height;
    section_->UI_SetLocalRectF({r.x + 4, bottom + 8, std::max(0.f, r.width - 8),
                                std::max(0.f, (r.y + 4) + (r.height - 8) - (bottom + 8))});
    quickFind_->UI_SetLocalRectF({find.x, find.y, std::max(0.f, r.width - 8), find.height});
  } else if (section_) {
    section_->UI_SetLocalRectF({r.x + 4, r.y + 4, std::max(0.f, r.width - 8), std::max(0.f, r.height - 8)});
  }
  TabPanel::UI_SizeChanged(r);
}

void MetadataEditor_TabPanel::PopulateFlyoutMenu(yului::utility::OS_Menu& menu) {
  menu.AddItem(Localize("$$$/MetadataPanel/FlyoutMenu/Preferences=Metadata Display..."), kDisplayCommand);
}

// A false result means the command is not the one PopulateFlyoutMenu added.
bool MetadataEditor_TabPanel::DoFlyoutMenuCommand(std::uint32_t command) {
  if (command != kDisplayCommand) return false;
  ShowMetadataDisplayDialog();
  return true;
}

void MetadataEditor_TabPanel::DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) {
  sizes.push_back({320, 0});
}

void MetadataEditor_TabPanel::LoadViewState() {
  std::set<yulmetadata::SchemaDefinitionPtr> opened;
  if (group_ != nullptr) {
    // The first call asks only for the number of entries; size is the room for that count in
    // bytes.
    std::int32_t count = 0, size = 4;
    if (group_->GetProp(nullptr, 0, kOpenedSchemas, &count, &size) == qd::property::kOk) {
      for (std::int32_t i = 0; i < count; ++i) {
        // Each entry is read by its own size; one too long for a namespace
        // of ours is skipped rather than read into a short buffer.
        qd::property::QDAtom type = 0;
        std::int32_t bytes = 0;
        // With no buffer given, this call only reports the entry's length in bytes. UTF-16 takes
        // two bytes per unit, so 70 bytes make a string of 35 units.
        if (group_->GetProp(&type, i, kOpenedSchemas, nullptr, &bytes) != qd::property::kOk || bytes < 0)
          continue;
        if (static_cast<std::size_t>(bytes) / 2 > kMaxSchemaEntry) continue;
        std::u16string uri(static_cast<std::size_t>(bytes) / 2, u'\0');
        if (group_->GetProp(&type, i, kOpenedSchemas, uri.data(), &bytes) != qd::property::kOk) continue;
        uri.resize(static_cast<std::size_t>(bytes) / 2);
        // A stored terminator would otherwise stay in the string and spoil the namespace lookup.
        if (const std::size_t nul = uri.find(u'\0'); nul != std::u16string::npos) uri.resize(nul);
        // A namespace that no longer has a definition is dropped without notice.
        if (auto schema = yulmetadata::NamespaceDefinition(yulcore::ToUTF8(uri))) opened.insert(schema);
      }
    }
  }
  view_->SetOpenedSchemaRows(opened);
  const std::string included = IncludedLeafPaths.Get();
  std::set<yulmetadata::Path> paths;
  // Missing or unreadable text leaves the view's own choice of paths as it is.
  if (!included.empty() && yulmetadata::ReadIncludedLeafPathsAsXMLString(included, paths))
    view_->SetIncludedPaths(std::move(paths));
  yulmetadataui::MetadataView::SetSharedLabelWidth(LableWidth.Get());
}

void MetadataEditor_TabPanel::SaveViewState() {
  if (!view_ || group_ == nullptr) return;
  const std::set<yulmetadata::SchemaDefinitionPtr> opened = view_->GetOpenedSchemaRows();
  // The old list goes first. If five schemas were stored and two are open now, entries 2 to 4
  // would otherwise survive and open again next time.
  group_->RemoveProp(kOpenedSchemas, 0, -1, true);
  std::int32_t i = 0;
  for (const auto& schema : opened) {
    const std::u16string uri = yulcore::ToUTF16(schema->namespaceURI).substr(0, 1023);
    // The length is in bytes and leaves out the terminator. On failure the method returns at once,
    // so the paths and the label width keep their earlier stored values.
    if (group_->SetProp(qd::property::kTypeWcString, i, kOpenedSchemas, uri.data(),
                        static_cast<std::int32_t>(uri.size() * 2)) != qd::property::kOk)
      return;
    ++i;
  }
  IncludedLeafPaths = yulmetadata::IncludedLeafPathsAsXMLString(view_->GetIncludedPaths());
  LableWidth = yulmetadataui::MetadataView::GetSharedLabelWidth();
}

void MetadataEditor_TabPanel::ShowMetadataDisplayDialog() {
  // A copy for the dialog to work on; if it is cancelled, the view keeps its paths unchanged.
  std::set<yulmetadata::Path> paths = view_->GetIncludedPaths();
  std::set<yulmetadata::SchemaDefinitionPtr> schemas;
  yulworkspace::workspace::Workspace* workspace = GetWorkspace();
  const SchemaRange all = AllSchemasRange();
  if (!yulmetadataui::DoMetadataPreferencesDialog(
          paths, UI_GetDrawSupplier(), workspace != nullptr ? workspace->GetMainTopLevelWindow() : nullptr,
          schemas, MetadataCache::GetDisplaySettingsPath(),
          yulmetadata::SchemaDefinitions(all.begin(), all.end()), {}, {}, {}))
    return;
  // RewriteCustomSchemas empties its set, and the loop below still needs the schemas, so it gets a
  // copy.
  std::set<yulmetadata::SchemaDefinitionPtr> rewrite = schemas;
  RewriteCustomSchemas(rewrite);
  // New schemas enter the view before the paths, which may refer to them.
  for (const auto& schema : schemas) view_->EnsureSchemaIsPresent(schema);
  view_->SetIncludedPaths(std::move(paths));
}

}  // namespace kelvra::ui
