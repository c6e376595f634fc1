#pragma once
// The columns of the Project panel: each shows one metadata property of the
// clips, named by a schema namespace and a property name. What a column's
// cells show, how they sort and how the column list is kept in the
// workspace's panel state.

#include <cstdint>
#include <string>
#include <vector>

#include "model/CClipInfo.h"
#include "yulcore/proplist/PropList.h"
#include "yulmetadata/MetadataPath.h"
#include "yulmetadata/SchemaDefinition.h"

namespace kelvra::ui::classcolumn {

// The property a column shows. Two paths name the same column when their
// namespace and description are equal.
struct ColumnPath {
  bool internal = true;
  std::string ns;  // schema namespace URI
  std::string description;
  std::string entryName;  // the property's name
  std::string parentId;

  bool SameColumn(const ColumnPath& other) const {
    return ns == other.ns && description == other.description;
  }
};

// A path for the property `name` of the schema `ns` as the default display
// settings write it (description and entry name the name, the namespace as
// parent); internal when its definition is.
ColumnPath MakePath(const std::string& ns, const std::string& name);

// The property's XMP name with its namespace's prefix ("xmpDM:shotName").
std::string QualifiedName(const ColumnPath& path);

// The path as metadata views and providers name it.
yulmetadata::Path ToMetadataPath(const ColumnPath& path);

// The definition of the path's property among the program's schemas; null
// when no schema defines it.
yulmetadata::PropertyDefinitionPtr PathEntryDefinition(const ColumnPath& path);

// How a column's cells are drawn, edited and sorted: 0 text; 1 text with an
// editor while edited (numbers, text); 3 check box; 4 number box (integer,
// rating); 7 date; 8 choice.
std::int32_t ColumnKindOfPath(const ColumnPath& path);
// The kinds whose sort text is padded as a number.
inline bool SortsAsNumber(std::int32_t kind) { return kind == 1 || kind == 4 || kind == 6; }

class ColumnInfo {
 public:
  ColumnInfo() = default;
  // From the path's definition: its label as caption and its kind; a path
  // without a definition gives the defaults with a default path.
  explicit ColumnInfo(const ColumnPath& path);
  virtual ~ColumnInfo() = default;
  ColumnInfo(const ColumnInfo&) = default;
  ColumnInfo& operator=(const ColumnInfo&) = default;

  std::u16string caption;
  std::uint32_t id = 0;
  float width = 130.0f;
  std::int32_t kind = 0;
  bool visible = true;
  ColumnPath path;
};
using ColumnList = std::vector<ColumnInfo>;

// The one column a panel starts with: the title of the first standard schema.
ColumnInfo DefaultColumn();

// The text of the property at `path` of the clip: the project's computed
// values (file name, order, duration, points) or the clip's XMP value (the
// default language of a localized text, the items of an array joined by
// ", "); empty when the clip has none.
std::u16string CellText(const CClipInfo& clip, const ColumnPath& path);
// The clip's XMP date at the path; false when it has none or it does not read.
bool CellDate(const CClipInfo& clip, const ColumnPath& path, XMP_DateTime& date);

// --- sorting
// Numbers padded to five digits before and after the separator ("3.5" ->
// "00003.50000", "12" -> "00012", "" -> "00000"); a text with anything but
// digits, '.' and ',' stays as it is, as does a part longer than five.
std::u16string PadSortNumber(std::u16string text);
// Shot names, numbers and scenes: the leading run (all digits or all
// non-digits) and the rest of the two texts are zero-padded to each
// other's length where the shorter starts with a digit, so "Shot 9" comes
// before "Shot 10" and "9b" before "10a".
void AlignNumberRuns(std::u16string& a, std::u16string& b);
bool AlignsNumberRuns(const ColumnPath& path);
// Compares without regard to case: <0, 0 or >0.
int CompareNoCase(const std::u16string& a, const std::u16string& b);

// --- the workspace's panel state ("ColumnProps")
struct SortState {
  std::uint32_t column = 0;
  bool ascending = true;
};
void SaveColumns(yulcore::proplist::PropList& state, const ColumnList& columns, const SortState& sort);
// The saved columns in their order; a column whose property no schema
// defines any more, or whose entry is missing, is left out. False (and
// nothing changed) when the state holds no column list at all.
bool LoadColumns(const yulcore::proplist::PropList& state, ColumnList& columns, SortState& sort);

}  // namespace kelvra::ui::classcolumn
