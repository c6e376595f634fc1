/*
 * Keeps one section per schema and rebuilds all rows from scratch when the provider, the find
 * text, the included paths or an opened state changes. Rebuild fetches values through ValueOf,
 * creates the label and value nodes and ends in Layout, which only positions what exists. Edits
 * run the other way: an editor's completed change goes through Write to the provider, and writing_
 * keeps the change notice that comes back from destroying the editor in use. The view is
 * registered as a listener from SetProvider until the provider is replaced or the view dies.
 */
#include "yulmetadataui/MetadataView.h"

#include <algorithm>

#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/MetadataPath.h"
#include "yului/controls/UI_ControlChangedMessage.h"
#include "yului/controls/UI_StaticText.h"

namespace yulmetadataui {

namespace {

// One width for the whole process. Storing a new one moves nothing by itself; a view picks it up
// at its next Layout.
float& SharedLabelWidth() {
  static float width = 140;
  return width;
}

// Folds only A to Z, so a find ignores case for those letters and compares all other characters
// exactly.
std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// A definition's label is a localisation key with its default text.
std::u16string LabelOf(const yulmetadata::PropertyDefinition* property, const yulmetadata::Path& path) {
  if (property == nullptr || property->label.empty()) return yulcore::ToUTF16(path.entry_name);
  if (property->label.rfind("$$$/", 0) == 0) return yulcore::config::Localize(property->label);
  return yulcore::ToUTF16(property->label);
}

}  // namespace

MetadataView::MetadataView(yulmetadata::SchemaDefinitions schemas, int) {
  for (const auto& schema : schemas) EnsureSchemaIsPresent(schema);
}

MetadataView::~MetadataView() {
  // The provider is shared and can outlive the view, so it must not keep a pointer to a destroyed
  // listener.
  if (provider_) provider_->RemoveListener(this);
}

float MetadataView::GetSharedLabelWidth() { return SharedLabelWidth(); }
void MetadataView::SetSharedLabelWidth(float width) { SharedLabelWidth() = width; }

// Sections are told apart by namespace URI, not by pointer: a second definition with a URI already
// present is ignored, as is a null one.
void MetadataView::EnsureSchemaIsPresent(const yulmetadata::SchemaDefinitionPtr& schema) {
  if (!schema) return;
  for (const Section& section : sections_)
    if (section.schema->namespaceURI == schema->namespaceURI) return;
  Section section;
  section.schema = schema;
  section.header = new yului::controls::UI_SectionView;
  section.header->SetHeaderHeight(kRowHeight - 2);
  section.header->SetOpened(false);
  const std::u16string label = schema->label.rfind("$$$/", 0) == 0
                                   ? yulcore::config::Localize(schema->label)
                                   : yulcore::ToUTF16(schema->label.empty() ? schema->prefix : schema->label);
  section.header->SetLabel(label);
  const std::string uri = schema->namespaceURI;
  // The URI is captured instead of a reference to the section, because sections_ is a vector and
  // its elements move when it grows.
  section.header->AddOpenedStateChangedCallback([this, uri](yului::controls::UI_SectionView& header) {
    // Rebuild calls SetOpened on the headers itself. The comparison makes such a call a no-op
    // here, so it cannot start another rebuild.
    for (Section& s : sections_)
      if (s.schema->namespaceURI == uri && s.opened != header.GetOpened()) {
        // Stored before Rebuild, which pushes s.opened back into the header and would otherwise
        // undo the user's click.
        s.opened = header.GetOpened();
        Rebuild();
      }
  });
  section.header->UI_Show(true);
  ChildPushBack(section.header);
  // A new schema's leaf paths are shown until the user chooses otherwise.
  for (const yulmetadata::Path& path : yulmetadata::DescendantLeafPaths(*schema)) included_.insert(path);
  sections_.push_back(std::move(section));
  Rebuild();
}

void MetadataView::SetProvider(std::shared_ptr<yulmetadata::MetaDataProvider> provider) {
  // Leaving the old provider before taking the new one also covers being given the same provider
  // again, which ends up registered once.
  if (provider_) provider_->RemoveListener(this);
  provider_ = std::move(provider);
  if (provider_) provider_->AddListener(this);
  Rebuild();
}

void MetadataView::SetRapidFindString(const std::u16string& text) {
  find_ = text;
  Rebuild();
}

void MetadataView::SetIncludedPaths(std::set<yulmetadata::Path> paths) {
  included_ = std::move(paths);
  Rebuild();
}

std::set<yulmetadata::SchemaDefinitionPtr> MetadataView::GetOpenedSchemaRows() const {
  std::set<yulmetadata::SchemaDefinitionPtr> opened;
  for (const Section& section : sections_)
    if (section.opened) opened.insert(section.schema);
  return opened;
}

void MetadataView::SetOpenedSchemaRows(const std::set<yulmetadata::SchemaDefinitionPtr>& schemas) {
  for (Section& section : sections_) {
    // The set replaces the opened state as a whole: sections whose URI is not in it close, and
    // null entries are skipped. The single Rebuild afterwards brings the headers in line.
    section.opened = false;
    for (const auto& schema : schemas)
      if (schema && schema->namespaceURI == section.schema->namespaceURI) section.opened = true;
  }
  Rebuild();
}

// Only the header is switched here; section.opened and the rows follow through the callback
// registered in EnsureSchemaIsPresent.
void MetadataView::OpenSchema(const std::string& namespaceURI, bool open) {
  for (Section& section : sections_)
    if (section.schema->namespaceURI == namespaceURI) section.header->SetOpened(open);
}

// Only an aggregate provider can report mixed, so the flag is cleared first for the other routes.
// With any other provider the value is read while the read access object is alive, and a null
// result from it counts as no value.
std::optional<std::string> MetadataView::ValueOf(const yulmetadata::Path& path, bool& mixed) const {
  mixed = false;
  if (!provider_) return std::nullopt;
  if (auto* aggregate = dynamic_cast<yulmetadata::AggregateProvider*>(provider_.get()))
    return aggregate->GetValueText(path, mixed);
  yulmetadata::MetaDataReadAccess read(*provider_, path);
  return read.Get() != nullptr ? yulmetadata::GetValue(*read.Get(), path) : std::nullopt;
}

void MetadataView::Write(const yulmetadata::Path& path, const std::string& text) {
  if (!provider_ || writing_) return;
  // The provider may notify this view during the write. Rebuilding then would free the row and the
  // editor whose callback is still running, so Rebuild returns early while the flag is set.
  writing_ = true;
  if (auto* aggregate = dynamic_cast<yulmetadata::AggregateProvider*>(provider_.get()))
    aggregate->WriteToAll(path, text);
  else
    provider_->WriteValue(path, text);
  writing_ = false;
}

void MetadataView::Rebuild() {
  // An edit's own write comes back as a change: the editor already shows it.
  if (writing_) return;
  ++rebuilds_;
  const std::u16string needle = Lower(find_);
  const bool haveProvider = provider_ != nullptr;
  for (Section& section : sections_) {
    // The nodes are also children of the view, so they have to be removed there; clearing the rows
    // only drops the rows' own references.
    for (const auto& row : section.rows) {
      if (row->labelNode) ChildRemove(row->labelNode.get());
      if (row->valueNode) ChildRemove(row->valueNode.get());
    }
    section.rows.clear();
    section.header->SetOpened(section.opened);
    // Closed sections list nothing, unless a find looks through them.
    if (!haveProvider || (!section.opened && needle.empty())) continue;
    for (const yulmetadata::Path& path : yulmetadata::DescendantLeafPaths(*section.schema)) {
      if (!included_.contains(path)) continue;
      auto row = std::make_unique<Row>();
      row->path = path;
      const yulmetadata::PropertyDefinitionPtr definition =
          yulmetadata::PathEntryDefinition(*section.schema, path);
      row->label = LabelOf(definition.get(), path);
      bool mixed = false;
      const std::optional<std::string> value = ValueOf(path, mixed);
      // The placeholder is part of the searchable value, so finding "mix" keeps the rows whose
      // values differ.
      row->value = mixed ? u"<Mixed>" : yulcore::ToUTF16(value.value_or(""));
      // Tested before any control is made, so a row that fails the find costs no nodes or editor.
      if (!needle.empty() && Lower(row->label).find(needle) == std::u16string::npos &&
          Lower(row->value).find(needle) == std::u16string::npos)
        continue;
      row->editable = !path.internal && provider_->CheckAccess(path, yulmetadata::MetaDataProvider::kWrite);
      auto* label = new yului::controls::UI_StaticText;
      label->SetValue(row->label);
      row->labelNode = label;
      if (row->editable) {
        const yulmetadata::PrimitiveType type =
            definition ? definition->type : yulmetadata::PrimitiveType::kText;
        // The path is captured by value because the callback outlives this loop. Only a completed
        // change is written; other kinds of change are ignored.
        row->editor = ControlFactory::Create(type, [this, path](int kind, const std::string& text) {
          if (kind == yului::controls::kChangeComplete) Write(path, text);
        });
        // A mixed value leaves the editor without text, so the "<Mixed>" placeholder cannot be
        // written back as if it were a value.
        if (!mixed) row->editor->SetText(value.value_or(""));
        row->valueNode = row->editor->Node();
      } else {
        auto* text = new yului::controls::UI_StaticText;
        text->SetValue(row->value);
        row->valueNode = text;
      }
      row->labelNode->UI_Show(true);
      row->valueNode->UI_Show(true);
      ChildPushBack(row->labelNode);
      ChildPushBack(row->valueNode);
      section.rows.push_back(std::move(row));
    }
  }
  Layout();
}

// With a view 300 wide and a label width of 140, rows are 284 wide: the label spans 128 from x 8
// and the value 138 from x 140. In a narrow view the value keeps at least 40 and may run past the
// row width.
void MetadataView::Layout() {
  // Rows keep clear of the vertical scroll bar.
  const float width = std::max(0.f, UI_GetLocalRectF(false).width - 16);
  const float labelWidth = GetSharedLabelWidth();
  float y = 0;
  for (Section& section : sections_) {
    // Without a find every header shows, even over no rows. During a find a section with no
    // matching row is hidden and takes up no height.
    const bool shown = find_.empty() || !section.rows.empty();
    section.header->UI_Show(shown);
    if (!shown) continue;
    section.header->UI_SetLocalRectF({0, y, width, kRowHeight - 2});
    y += kRowHeight;
    for (const auto& row : section.rows) {
      row->labelNode->UI_SetLocalRectF({8, y + 2, labelWidth - 12, kRowHeight - 4});
      row->valueNode->UI_SetLocalRectF(
          {labelWidth, y + 1, std::max(40.f, width - labelWidth - 6), kRowHeight - 3});
      y += kRowHeight;
    }
  }
  SetContentRect({0, 0, width, y});
  UI_Invalidate();
}

// A resize only repositions the nodes; rows and editors survive it, along with text being typed.
void MetadataView::UI_SizeChanged(const yului::ui::RectF& localRect) {
  UI_ScrollView::UI_SizeChanged(localRect);
  Layout();
}

std::vector<MetadataView::ShownRow> MetadataView::GetShownRows() const {
  std::vector<ShownRow> rows;
  for (const Section& section : sections_)
    for (const auto& row : section.rows) {
      ShownRow shown{row->path, row->label, row->value, row->editable};
      // A write made through an editor does not rebuild the rows, so row->value can be older than
      // what the editor shows.
      if (row->editor) shown.value = yulcore::ToUTF16(row->editor->GetText());
      rows.push_back(std::move(shown));
    }
  return rows;
}

std::vector<std::string> MetadataView::GetShownSchemas() const {
  std::vector<std::string> shown;
  // The same condition as in Layout; the two must agree for this list to match the visible
  // headers.
  for (const Section& section : sections_)
    if (find_.empty() || !section.rows.empty()) shown.push_back(section.schema->namespaceURI);
  return shown;
}

// The editor belongs to its row, so the pointer is good only until the next Rebuild. A read-only
// row also gives null.
PropertyEditor* MetadataView::FindEditor(const yulmetadata::Path& path) const {
  for (const Section& section : sections_)
    for (const auto& row : section.rows)
      if (row->path == path) return row->editor.get();
  return nullptr;
}

}  // namespace yulmetadataui
