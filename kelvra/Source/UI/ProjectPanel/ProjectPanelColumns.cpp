#include "Source/UI/ProjectPanel/ProjectPanelColumns.h"

#include <cctype>
#include <cstdio>

#include "model/Localize.h"
#include "shotlist/MetadataSchemas.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/CommonSchemas.h"

namespace kelvra::ui::classcolumn {

namespace {

constexpr const char* kProjectNS = "http://ns.kelvra.org/xmp/1.0/KelvraPrivateProjectMetaData/";

yulmetadata::PropertyDefinitionPtr FindIn(const auto& schemas, const ColumnPath& path) {
  for (const yulmetadata::SchemaDefinitionPtr& schema : schemas) {
    if (!schema || schema->namespaceURI != path.ns) continue;
    for (const yulmetadata::PropertyDefinitionPtr& property : schema->properties)
      if (property && property->name == path.entryName) return property;
  }
  return nullptr;
}

// The project schema's values are computed from the clip, never stored in
// its XMP.
std::u16string ProjectValue(const CClipInfo& clip, const std::string& name) {
  if (name == "file_name") return clip.GetFileName();
  if (name == "file_path") return clip.GetMediaFilePath();
  if (name == "duration") return clip.GetDurationDisplayString();
  if (name == "in_point") return clip.GetInPointTimecode();
  if (name == "out_point") return clip.GetOutPointTimecode();
  // Between the in and out points.
  if (name == "trim_duration") return clip.GetDurationTimecode();
  if (name == "shot_order") {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(clip.GetSequence()));
    return yulcore::ToUTF16(text);
  }
  return {};
}

}  // namespace

std::string QualifiedName(const ColumnPath& path) {
  std::string prefix;
  if (path.entryName.find(':') != std::string::npos ||
      !SXMPMeta::GetNamespacePrefix(path.ns.c_str(), &prefix))
    return path.entryName;
  return prefix + path.entryName;
}

yulmetadata::Path ToMetadataPath(const ColumnPath& path) {
  yulmetadata::Path out;
  out.internal = path.internal;
  out.namespace_ = path.ns;
  out.description = QualifiedName(path);
  out.entry_name = path.entryName;
  return out;
}

ColumnPath MakePath(const std::string& ns, const std::string& name) {
  ColumnPath path;
  path.ns = ns;
  path.description = name;
  path.entryName = name;
  path.parentId = ns;
  const yulmetadata::PropertyDefinitionPtr definition = PathEntryDefinition(path);
  path.internal = definition && definition->category == "internal";
  return path;
}

yulmetadata::PropertyDefinitionPtr PathEntryDefinition(const ColumnPath& path) {
  if (yulmetadata::PropertyDefinitionPtr found = FindIn(AllSchemasRange(), path)) return found;
  // Before the program's list is made (and in tools) the standard schemas
  // still answer.
  return FindIn(yulmetadata::CommonSchemaDefinitions(), path);
}

std::int32_t ColumnKindOfPath(const ColumnPath& path) {
  const yulmetadata::PropertyDefinitionPtr definition = PathEntryDefinition(path);
  if (!definition) return 0;
  const int type = static_cast<int>(definition->type);
  if (path.internal && type != 3) return 0;
  switch (type) {
    case 0:
    case 1:
      return 4;
    case 2:
    case 6:
    case 7:
    case 8:
      return 1;
    case 3:
      return 3;
    case 4:
      return 7;
    case 5:
      return 8;
    default:
      return 0;
  }
}

ColumnInfo::ColumnInfo(const ColumnPath& columnPath) {
  const yulmetadata::PropertyDefinitionPtr definition = PathEntryDefinition(columnPath);
  if (!definition) return;
  caption = Localize(definition->label);
  kind = ColumnKindOfPath(columnPath);
  path = columnPath;
}

ColumnInfo DefaultColumn() {
  const yulmetadata::SchemaDefinitions& schemas = yulmetadata::CommonSchemaDefinitions();
  return ColumnInfo(MakePath(schemas.empty() ? std::string() : schemas.front()->namespaceURI, "title"));
}

std::u16string CellText(const CClipInfo& clip, const ColumnPath& path) {
  if (path.ns == kProjectNS) return ProjectValue(clip, path.entryName);
  auto& self = const_cast<CClipInfo&>(clip);
  std::lock_guard hold(self.XMPLock());
  const SXMPMeta& meta = self.GetXMPMeta();
  try {
    const std::string name = QualifiedName(path);
    std::string value;
    XMP_OptionBits options = 0;
    if (!meta.GetProperty(path.ns.c_str(), name.c_str(), &value, &options)) return {};
    if ((options & kXMP_PropArrayIsAltText) != 0) {
      std::string lang;
      value.clear();
      meta.GetLocalizedText(path.ns.c_str(), name.c_str(), "", "x-default", &lang, &value, nullptr);
    } else if ((options & kXMP_PropValueIsArray) != 0) {
      value.clear();
      std::string item;
      for (XMP_Index i = 1; meta.GetArrayItem(path.ns.c_str(), name.c_str(), i, &item, nullptr); ++i)
        value += (i > 1 ? ", " : "") + item;
    }
    return yulcore::ToUTF16(value);
  } catch (...) {
    return {};
  }
}

bool CellDate(const CClipInfo& clip, const ColumnPath& path, XMP_DateTime& date) {
  if (path.ns == kProjectNS) return false;
  auto& self = const_cast<CClipInfo&>(clip);
  std::lock_guard hold(self.XMPLock());
  try {
    return self.GetXMPMeta().GetProperty_Date(path.ns.c_str(), QualifiedName(path).c_str(), &date, nullptr);
  } catch (...) {
    return false;
  }
}

std::u16string PadSortNumber(std::u16string text) {
  std::size_t separator = std::u16string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'.' || c == u',')
      separator = i;
    else if (c < u'0' || c > u'9')
      return text;
  }
  const std::size_t p = separator == std::u16string::npos ? text.size() : separator;
  if (separator != std::u16string::npos) {
    const std::size_t fraction = text.size() - p - 1;
    if (fraction >= 1 && fraction <= 5) text.append(5 - fraction, u'0');
  }
  if (p <= 5) text.insert(0, 5 - p, u'0');
  return text;
}

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::size_t RunLength(const std::u16string& text) {
  if (text.empty()) return 0;
  const bool digits = IsDigit(text[0]);
  std::size_t n = 1;
  while (n < text.size() && IsDigit(text[n]) == digits) ++n;
  return n;
}

void PadToEachOther(std::u16string& a, std::u16string& b) {
  std::u16string& shorter = a.size() < b.size() ? a : b;
  const std::size_t longer = std::max(a.size(), b.size());
  if (!shorter.empty() && IsDigit(shorter[0])) shorter.insert(0, longer - shorter.size(), u'0');
}

}  // namespace

void AlignNumberRuns(std::u16string& a, std::u16string& b) {
  const std::size_t ra = RunLength(a), rb = RunLength(b);
  std::u16string headA = a.substr(0, ra), tailA = a.substr(ra);
  std::u16string headB = b.substr(0, rb), tailB = b.substr(rb);
  PadToEachOther(headA, headB);
  PadToEachOther(tailA, tailB);
  a = headA + tailA;
  b = headB + tailB;
}

bool AlignsNumberRuns(const ColumnPath& path) {
  return path.entryName == "shotNumber" || path.entryName == "shotName" || path.entryName == "scene";
}

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto lower = [](char16_t c) {
      return c < 128 ? static_cast<char16_t>(std::tolower(static_cast<unsigned char>(c))) : c;
    };
    const char16_t ca = lower(a[i]), cb = lower(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- saved state

void SaveColumns(yulcore::proplist::PropList& state, const ColumnList& columns, const SortState& sort) {
  using yulcore::proplist::PropList;
  using yulcore::proplist::PropValue;
  PropList* props = state.GetList("ColumnProps").get();
  if (props == nullptr) props = &state.SetList("ColumnProps");
  props->SetUInt32("SortColumnID", sort.column);
  props->SetBool("SortDirection", sort.ascending);
  PropList* infos = props->GetList("ColumnInfoList").get();
  if (infos == nullptr) infos = &props->SetList("ColumnInfoList");
  std::vector<PropValue> ids;
  for (const ColumnInfo& column : columns) {
    ids.push_back(PropValue::Int(column.id, false, 32));
    const std::string key = "ColumnInfo_" + std::to_string(column.id);
    PropList* node = infos->GetList(key).get();
    if (node == nullptr) node = &infos->SetList(key);
    node->SetUInt32("ColumnInfo_ID", column.id);
    node->SetFloat("ColumnInfo_Width", column.width);
    node->SetBool("ColumnInfoPath_Internal", column.path.internal);
    node->SetString("ColumnInfoPath_Namespace", column.path.ns);
    node->SetString("ColumnInfoPath_Description", column.path.description);
    node->SetString("ColumnInfoPath_EntryName", column.path.entryName);
    node->SetString("ColumnInfoPath_ParentId", column.path.parentId);
  }
  props->Set("ColumnIdList", PropValue::Array(std::move(ids)));
}

bool LoadColumns(const yulcore::proplist::PropList& state, ColumnList& columns, SortState& sort) {
  const yulcore::proplist::PropListP props = state.GetList("ColumnProps");
  if (!props) return false;
  if (auto column = props->GetInt("SortColumnID")) sort.column = static_cast<std::uint32_t>(*column);
  if (auto ascending = props->GetBool("SortDirection")) sort.ascending = *ascending;
  const yulcore::proplist::PropListP infos = props->GetList("ColumnInfoList");
  const yulcore::proplist::PropValue* ids = props->Find("ColumnIdList");
  if (!infos || ids == nullptr || ids->kind != yulcore::proplist::PropValue::Kind::Array ||
      ids->array.empty())
    return false;
  ColumnList loaded;
  for (const yulcore::proplist::PropValue& id : ids->array) {
    if (!id.IsNumber()) continue;
    const auto number = static_cast<std::uint32_t>(id.AsDouble());
    const yulcore::proplist::PropListP node = infos->GetList("ColumnInfo_" + std::to_string(number));
    if (!node) continue;
    ColumnPath path;
    path.internal = node->GetBool("ColumnInfoPath_Internal").value_or(true);
    path.ns = node->GetString("ColumnInfoPath_Namespace").value_or("");
    path.description = node->GetString("ColumnInfoPath_Description").value_or("");
    path.entryName = node->GetString("ColumnInfoPath_EntryName").value_or("");
    path.parentId = node->GetString("ColumnInfoPath_ParentId").value_or("");
    if (!PathEntryDefinition(path)) continue;
    ColumnInfo column(path);
    column.id = static_cast<std::uint32_t>(node->GetInt("ColumnInfo_ID").value_or(number));
    column.width = static_cast<float>(node->GetFloat("ColumnInfo_Width").value_or(130.0));
    loaded.push_back(std::move(column));
  }
  // Every saved column gone (its schema removed): the panel never stands
  // without a column.
  if (loaded.empty()) loaded.push_back(DefaultColumn());
  columns = std::move(loaded);
  return true;
}

}  // namespace kelvra::ui::classcolumn
