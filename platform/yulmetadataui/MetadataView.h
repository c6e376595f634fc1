#pragma once
// The tree of a provider's metadata: a section per schema that opens and
// closes, in it a row per included leaf path with its label (in the label
// width every metadata view shares) and its value, an editor where the
// provider lets the path be written and the value's text elsewhere. A rapid
// find narrows the rows to those whose label or value holds the text. UI
// thread only.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "yulmetadata/AggregateProvider.h"
#include "yulmetadata/MetaDataProvider.h"
#include "yulmetadata/SchemaDefinition.h"
#include "yulmetadataui/ControlFactory.h"
#include "yului/controls/UI_ScrollView.h"
#include "yului/controls/UI_SectionView.h"

namespace yulmetadataui {

class MetadataView : public yului::controls::UI_ScrollView, private yulmetadata::MetaDataProvider::Listener {
 public:
  static constexpr float kRowHeight = 22;

  template <class Range>
  explicit MetadataView(const Range& schemas)
      : MetadataView(yulmetadata::SchemaDefinitions(schemas.begin(), schemas.end()), 0) {}
  ~MetadataView() override;
  const char* UI_GetClassName() const override { return "yulmetadataui::MetadataView"; }

  void SetProvider(std::shared_ptr<yulmetadata::MetaDataProvider> provider);
  void SetRapidFindString(const std::u16string& text);
  const std::u16string& GetRapidFindString() const { return find_; }

  std::set<yulmetadata::Path> GetIncludedPaths() const { return included_; }
  void SetIncludedPaths(std::set<yulmetadata::Path> paths);
  std::set<yulmetadata::SchemaDefinitionPtr> GetOpenedSchemaRows() const;
  void SetOpenedSchemaRows(const std::set<yulmetadata::SchemaDefinitionPtr>& schemas);
  // Adds the schema's section when the view has none for its namespace.
  void EnsureSchemaIsPresent(const yulmetadata::SchemaDefinitionPtr& schema);

  static float GetSharedLabelWidth();
  static void SetSharedLabelWidth(float width);

  // What the view shows, in order (for tests and scripts).
  struct ShownRow {
    yulmetadata::Path path;
    std::u16string label, value;
    bool editable = false;
  };
  std::vector<ShownRow> GetShownRows() const;
  std::vector<std::string> GetShownSchemas() const;
  // The editor of a shown row, or null.
  PropertyEditor* FindEditor(const yulmetadata::Path& path) const;
  // Opens or closes a schema's section as a click on its header does.
  void OpenSchema(const std::string& namespaceURI, bool open);
  // How many times the view rebuilt its rows (a provider change, an edit of
  // the find text ...).
  int GetRebuildCount() const { return rebuilds_; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;

 private:
  MetadataView(yulmetadata::SchemaDefinitions schemas, int);
  void MetaDataChanged(yulmetadata::MetaDataProvider*) override { Rebuild(); }
  void Rebuild();
  void Layout();
  void Write(const yulmetadata::Path& path, const std::string& text);
  std::optional<std::string> ValueOf(const yulmetadata::Path& path, bool& mixed) const;

  struct Row {
    yulmetadata::Path path;
    std::u16string label, value;
    bool editable = false;
    yului::ui::UI_NodeP labelNode, valueNode;
    std::unique_ptr<PropertyEditor> editor;
  };
  struct Section {
    yulmetadata::SchemaDefinitionPtr schema;
    boost::intrusive_ptr<yului::controls::UI_SectionView> header;
    bool opened = false;
    std::vector<std::unique_ptr<Row>> rows;
  };

  yulmetadata::SchemaDefinitions schemas_;
  std::vector<Section> sections_;
  std::set<yulmetadata::Path> included_;
  std::shared_ptr<yulmetadata::MetaDataProvider> provider_;
  std::u16string find_;
  int rebuilds_ = 0;
  bool writing_ = false;
};

}  // namespace yulmetadataui
