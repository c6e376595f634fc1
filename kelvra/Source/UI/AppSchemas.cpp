// Custom metadata schemas: the import of definition files into the user's
// custom definitions folder and the export of the custom schemas into a
// folder the user picks. Every file written is named after its schema as a
// legal file name inside the folder, never over another schema's file.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/MessageBoxes.h"
#include "Source/UI/MetadataPanel/MetadataEditor_TabPanel.h"
#include "Source/UI/Schemas/SchemaFiles.h"
#include "Source/UI/Schemas/SchemaImportExportWarningDialog.h"
#include "Source/UI/WorkspaceAccess.h"
#include "model/Localize.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataSchemas.h"
#include "xmp/XMP_Error.h"
#include "yulcore/Utf16.h"
#include "yulcore/utility/FileUtils.h"
#include "yulmetadata/DefinitionFiles.h"
#include "yulmetadataui/MetadataPreferencesDialog.h"
#include "yulmetadataui/MetadataView.h"
#include "yului/dialogs/OS_FolderChooserDialog.h"
#include "zul/utility/ParamString.h"

namespace kelvra::ui {

namespace {

using yulmetadata::SchemaDefinitionPtr;
using yulmetadata::SchemaDefinitions;

// Moves custom metadata schemas between definition files and the application. An import parses the
// chosen files, sorts their schemas by namespace against the known ones into the lists of
// schemaImport_, has conflicts confirmed, takes replaced schemas out of their old files and then
// writes each accepted schema to the user's definitions folder. An export lets the user tick
// schemas and properties, prunes copies of them accordingly and merges those copies into files of
// a chosen folder. Schemas are matched by namespace URI throughout, while names decide only the
// file names. Write failures are collected and reported together at the end.
constexpr std::size_t kListedNames = 10;
// Counted in UTF-16 units. It limits only the export folder that is remembered for next time, not
// the folder an export writes to.
constexpr std::size_t kMaxFolderUnits = 1023;

std::u16string Number(std::size_t n) { return yulcore::ToUTF16(std::to_string(n)); }

// The folder of a path, normalised, for comparing folders.
std::filesystem::path FolderKey(const std::u16string& folderOrFile, bool isFile) {
  // Canonicalising resolves links and dot segments even if the tail of the path does not exist; on
  // an error the path is used as given. Appending the empty component gives every key a trailing
  // separator, so /a/b and /a/b/ compare equal.
  std::filesystem::path path(yulcore::ToUTF8(folderOrFile));
  if (isFile) path = path.parent_path();
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
  return (error ? path : canonical).lexically_normal() / "";
}

// Parses a definition file; an error the parse raises (a prefix the XMP
// layer refuses, say) counts as a file without schemas.
std::pair<SchemaDefinitions, yulmetadata::TypeDefinitions> ParseSafely(const std::u16string& path) {
  // The empty list means different things to the callers: the import reports the file as failed,
  // the removal of replaced schemas passes over it, and the export keeps the file and writes
  // beside it.
  try {
    return yulmetadata::ParseDocumentForSchemasAndTypes(path);
  } catch (const XMP_Error&) {
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

bool IsFile(const std::u16string& path) {
  std::error_code error;
  // True for anything at that path, a folder included, so the export treats the name as occupied.
  // The error_code overload makes a failed query count as absent instead of throwing.
  return std::filesystem::exists(std::filesystem::path(yulcore::ToUTF8(path)), error);
}

bool IsFolder(const std::u16string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::path(yulcore::ToUTF8(path)), error);
}

// A conflict section: the header, the first ten names, the tail.
std::u16string Section(const SchemaDefinitions& list, const char* single, const char* plural,
                       const char* tailOne, const char* tailMore) {
  std::u16string text = Localize(list.size() == 1 ? single : plural);
  text += u"\n";
  for (std::size_t i = 0; i < list.size() && i < kListedNames; ++i) text += u"\n" + list[i]->name;
  // With 13 schemas ten names are listed and the tail says 3 more; with 11 the rest is 1 and the
  // singular tail is taken. Ten or fewer get no tail.
  if (list.size() > kListedNames) {
    const std::size_t rest = list.size() - kListedNames;
    text += u"\n" + zul::utility::ParamString(Localize(rest == 1 ? tailOne : tailMore), Number(rest));
  }
  return text;
}

void ReportWriteFailures(const std::vector<std::u16string>& failed, const char* titleKey) {
  // Callers may pass their list unconditionally, since an empty one shows nothing. Otherwise a
  // single alert names all the paths.
  if (failed.empty()) return;
  std::u16string files;
  for (const std::u16string& path : failed) files += u"\n" + path;
  ShowStopAlert(
      Localize(titleKey),
      zul::utility::ParamString(
          Localize("$$$/App/SchemaWriteFailedMessage=These schema files could not be written:^n^1"), files));
}

bool SameNamespace(const SchemaDefinitionPtr& a, const SchemaDefinitionPtr& b) {
  // A null on either side never matches, so searches step over empty entries and a search for a
  // null schema finds nothing.
  return a && b && a->namespaceURI == b->namespaceURI;
}

// The known schema list's leaf paths of a schema. Properties are the leaves.
void InsertLeafPaths(const yulmetadata::SchemaDefinition& schema, std::set<yulmetadata::Path>& into) {
  // Adds to what the set already holds, so one set can gather the leaves of several schemas.
  for (const yulmetadata::Path& path : yulmetadata::DescendantLeafPaths(schema)) into.insert(path);
}

}  // namespace

// Returns the first known schema with the namespace, or null. The import relies on this to tell
// new schemas from conflicting ones, the export to turn a struct's index into its name.
SchemaDefinitionPtr App::FindSchemaWithSameNamespace(const SchemaDefinitionPtr& schema) const {
  for (const SchemaDefinitionPtr& known : AllSchemasRange())
    if (SameNamespace(known, schema)) return known;
  return nullptr;
}

bool App::IsInCommonDefinitionsFolder(const std::u16string& path) const {
  if (path.empty()) return false;
  // Compares the file's immediate parent only: a file in a subfolder of the common folder does not
  // count as being in it.
  return FolderKey(path, true) == FolderKey(yulmetadata::CustomDefinitionsGlobalDirectory(), false);
}

// Expects the lists already sorted and at least one conflict or replacement among them. Schemas
// that cannot be imported are only announced, in one text with whatever question remains. Returns
// true if the import should go on with the candidates and replacements.
bool App::ConfirmSchemaImportConflicts() {
  const SchemaImportLists& lists = schemaImport_;
  std::u16string refusal;
  if (!lists.standardConflicts.empty())
    refusal =
        Section(lists.standardConflicts,
                "$$$/ImportSchema/MessageBox/StandardSchemaMsgS=The following schema cannot be imported "
                "because it has the same namespace as a standard schema:",
                "$$$/ImportSchema/MessageBox/StandardSchemaMsgP=The following schemas cannot be imported "
                "because they have the same namespaces as standard schemas:",
                "$$$/ImportSchema/MessageBox/StdSchemaMsgAddendum2=and ^1 more schema not shown.",
                "$$$/ImportSchema/MessageBox/StdSchemaMsgAddendum1=and ^1 more schemas not shown.");
  if (!lists.commonConflicts.empty()) {
    // The blank line is needed only when the standard section came first; with common conflicts
    // alone the text starts directly with their header.
    if (!refusal.empty()) refusal += u"\n\n";
    refusal +=
        Section(lists.commonConflicts,
                "$$$/ImportSchema/MessageBox/RegdSchemaCommonMsgS=The following schema cannot be imported "
                "because it has the same namespace as a schema in the common folder:",
                "$$$/ImportSchema/MessageBox/RegdSchemaCommonMsgP=The following schemas cannot be imported "
                "because they have the same namespaces as schemas in the common folder:",
                "$$$/ImportSchema/MessageBox/RegdSchemaCommonMsgAddendum2=and ^1 more schema not shown.",
                "$$$/ImportSchema/MessageBox/RegdSchemaCommonMsgAddendum1=and ^1 more schemas not shown.");
  }
  const std::u16string overwriteTitle =
      Localize("$$$/ImportSchema/MessageBox/OverwriteWarningTitle=Confirm Overwrite");
  const std::u16string conflictTitle =
      Localize("$$$/ImportSchema/MessageBox/ImportSchemaWarningTitle=Schema Import Conflict");
  std::u16string overwrite;
  if (!lists.replacements.empty())
    overwrite =
        Section(lists.replacements,
                "$$$/ImportSchema/MessageBox/OverwriteWarningMsgS=The following schema has the same "
                "namespace as a schema already present in Kelvra. Confirm overwrite?",
                "$$$/ImportSchema/MessageBox/OverwriteWarningMsgP=The following schemas have the same "
                "namespaces as schemas already present in Kelvra. Confirm overwrite?",
                "$$$/ImportSchema/MessageBox/OverwriteMsgAddendum2=and ^1 more schema not shown.",
                "$$$/ImportSchema/MessageBox/OverwriteMsgAddendum1=and ^1 more schemas not shown.");
  // Without a refusal the caller's condition leaves replacements as the only reason to be here, so
  // the overwrite text cannot be empty.
  if (refusal.empty()) return ShowConfirmation(overwriteTitle, overwrite);
  if (!lists.replacements.empty()) return ShowConfirmation(overwriteTitle, refusal + u"\n\n" + overwrite);
  // Reached only with refusals and no replacements: the one question left is whether to go on with
  // the schemas that have no conflict. If there are none either, the alert below merely informs
  // and the import ends.
  if (!lists.candidates.empty())
    return ShowConfirmation(
        conflictTitle,
        refusal + u"\n\n" +
            Localize(
                lists.candidates.size() == 1
                    ? "$$$/ImportSchema/MessageBox/ImportSchemaContinueS=Continue importing the other schema?"
                    : "$$$/ImportSchema/MessageBox/ImportSchemaContinueP=Continue importing the other "
                      "schemas?"));
  ShowStopAlert(conflictTitle, refusal);
  return false;
}

void App::ImportCustomSchemas(std::vector<std::u16string> files) {
  SchemaImportLists& lists = schemaImport_;
  // The lists are a member and keep the previous run's contents, so they must be emptied before
  // anything is appended.
  lists = {};
  for (const std::u16string& file : files) {
    const std::size_t dot = file.rfind(u'.');
    // The npos test has to come first, because substr would throw for a position past the end.
    // Files with another ending are passed over without a message.
    if (dot == std::u16string::npos || file.substr(dot) != u".xml") continue;
    SchemaDefinitions schemas = ParseSafely(file).first;
    if (schemas.empty()) {
      ShowStopAlert(
          Localize("$$$/App/ImportSchemaFailedTitle=Failed to Import Schema"),
          zul::utility::ParamString(
              u"^1 ^2", Localize("$$$/App/ImportSchemaFailedMessage=Schema import failed:^n^n"), file));
      // One bad file does not stop the import; the schemas of the others are still gathered.
      continue;
    }
    lists.candidates.insert(lists.candidates.end(), schemas.begin(), schemas.end());
  }
  // Collects the schemas without a conflict separately, because the loop is still walking
  // lists.candidates. The member takes them over afterwards, and from then on means only the new
  // schemas.
  SchemaDefinitions candidates;
  for (const SchemaDefinitionPtr& schema : lists.candidates) {
    const SchemaDefinitionPtr known = FindSchemaWithSameNamespace(schema);
    if (!known) {
      candidates.push_back(schema);
    } else if (!known->custom) {
      // The order of the tests matters: standard schemas are refused before any file path is
      // looked at, and only a custom schema kept outside the common folder may be replaced.
      lists.standardConflicts.push_back(schema);
    } else if (IsInCommonDefinitionsFolder(yulmetadata::FilePathForSchema(known))) {
      lists.commonConflicts.push_back(schema);
    } else {
      lists.replacements.push_back(schema);
      lists.replaced.push_back(known);
    }
  }
  lists.candidates = std::move(candidates);
  if (!lists.standardConflicts.empty() || !lists.commonConflicts.empty() || !lists.replacements.empty())
    if (!ConfirmSchemaImportConflicts()) return;
  // Also ends the run quietly when no file yielded a schema; the failures were reported while
  // parsing.
  if (lists.candidates.empty() && lists.replacements.empty()) return;

  const std::u16string folder = yulmetadata::CustomDefinitionsUserDirectory();
  std::vector<std::u16string> failed;
  // The replaced schemas leave their old files first, so a replacement of
  // the same name takes its old file's name and is never pruned itself.
  for (const SchemaDefinitionPtr& old : lists.replaced) {
    const std::u16string path = yulmetadata::FilePathForSchema(old);
    // A known schema without a file has nothing to be taken out of.
    if (path.empty()) continue;
    SchemaDefinitions left = ParseSafely(path).first;
    auto same = std::find_if(left.begin(), left.end(),
                             [&](const SchemaDefinitionPtr& schema) { return SameNamespace(schema, old); });
    // The file on disk is what counts: if it no longer holds the namespace, for instance because
    // an earlier round took it out, it is left untouched.
    if (same == left.end()) continue;
    left.erase(same);
    // A definition file may hold several schemas. One of three being replaced leaves a file
    // rewritten with the other two; a file whose only schema is replaced is removed.
    const bool ok =
        left.empty() ? yulcore::utility::FileUtils::RemoveFile(path) : WriteSchemaDefinitionsFile(left, path);
    if (!ok) failed.push_back(path);
  }
  bool written = false;
  if (!yulcore::utility::FileUtils::EnsureDirectoryExists(folder)) {
    failed.push_back(folder);
  } else {
    for (const SchemaDefinitions* list : {&lists.candidates, &lists.replacements}) {
      for (const SchemaDefinitionPtr& schema : *list) {
        const std::u16string path = FreeSchemaFilePath(folder, SchemaFileName(schema->name));
        // No path could be had for this schema: it is listed under the name it would have carried,
        // and the rest still go ahead.
        if (path.empty()) {
          failed.push_back(folder + SchemaFileName(schema->name) + u".xml");
          continue;
        }
        // The path must be attached first, as RewriteSchemaFile is given nothing but the schema.
        yulmetadata::SetFilePathForSchema(path, schema);
        if (yulmetadata::RewriteSchemaFile(schema))
          written = true;
        else
          failed.push_back(path);
      }
    }
  }
  ReportWriteFailures(failed, "$$$/App/ImportSchemaFailedTitle=Failed to Import Schema");
  // One schema written is enough for the restart note, even if others were just reported as
  // failed.
  if (written)
    ShowNoteAlert(
        Localize("$$$/ImportSchema/MessageBox/RestartTitle=Restart Kelvra"),
        Localize("$$$/ImportSchema/MessageBox/RestartMsg=Kelvra must be restarted before the imported "
                 "schemas can be displayed."));
}

// Both arguments go in and come out: schemas gains those changed in the dialog that it did not
// hold. False means the dialog was not accepted, and nothing has been rewritten here.
bool App::RunSchemaPreferencesDialog(SchemaDefinitions& schemas, std::set<yulmetadata::Path>& ticked) {
  std::set<SchemaDefinitionPtr> changed;
  if (!yulmetadataui::DoMetadataPreferencesDialog(ticked, DialogSupplier(), MainWindowNode(), changed,
                                                  MetadataCache::GetDisplaySettingsPath(), schemas, {}, {},
                                                  {}))
    return false;
  // Kept as a copy because the rewrite empties its argument, while the loops below still need the
  // schemas.
  const std::set<SchemaDefinitionPtr> changedSchemas = changed;
  RewriteCustomSchemas(changed);  // empties the set
  std::set<yulmetadata::Path> added;
  for (const SchemaDefinitionPtr& schema : changedSchemas) {
    if (std::find(schemas.begin(), schemas.end(), schema) != schemas.end()) continue;
    schemas.push_back(schema);
    InsertLeafPaths(*schema, added);
  }
  MetadataEditor_TabPanel* panel = GetMetadataEditorPanel();
  yulmetadataui::MetadataView* view = panel ? panel->GetMetadataView() : nullptr;
  if (view) {
    for (const SchemaDefinitionPtr& schema : changedSchemas) view->EnsureSchemaIsPresent(schema);
    // The new leaves are joined to the paths already included, so the view's present selection
    // survives.
    std::set<yulmetadata::Path> included = view->GetIncludedPaths();
    included.insert(added.begin(), added.end());
    view->SetIncludedPaths(std::move(included));
  }
  return true;
}

void App::ExportCustomSchemas() {
  SchemaDefinitions custom;
  std::set<yulmetadata::Path> offered;
  for (const SchemaDefinitionPtr& schema : AllSchemasRange()) {
    if (!schema || !schema->custom) continue;
    custom.push_back(schema);
    InsertLeafPaths(*schema, offered);
  }
  // Everything starts ticked. The offered set stays as it was, so that what the user unticked can
  // be found by comparing the two.
  std::set<yulmetadata::Path> ticked = offered;
  if (!RunSchemaPreferencesDialog(custom, ticked)) return;

  SchemaDefinitions copies;
  for (const SchemaDefinitionPtr& schema : custom) {
    const auto leaves = yulmetadata::DescendantLeafPaths(*schema);
    // A schema with no ticked leaf gets no copy and so is not exported; one without any leaves
    // falls out the same way.
    if (std::none_of(leaves.begin(), leaves.end(), [&](const auto& path) { return ticked.count(path) != 0; }))
      continue;
    // Copying the schema copies only pointers to its properties. Removing a property from the
    // copy's list is harmless to the known schema, but removing a field from a shared struct would
    // change it too, hence the clones below.
    auto copy = std::make_shared<yulmetadata::SchemaDefinition>(*schema);
    // Structs lose unticked fields: each copy gets fields of its own.
    for (auto& property : copy->properties)
      if (property && !property->fields.empty())
        property = std::make_shared<yulmetadata::PropertyDefinition>(*property);
    copies.push_back(std::move(copy));
  }
  for (const yulmetadata::Path& path : offered) {
    if (ticked.count(path) != 0) continue;
    auto copy = std::find_if(copies.begin(), copies.end(), [&](const SchemaDefinitionPtr& c) {
      return c->namespaceURI == path.namespace_;
    });
    if (copy == copies.end()) continue;
    auto& properties = (*copy)->properties;
    // A struct field's path names its struct by its place in the known
    // schema, whose properties the copy may since have lost some of.
    std::string owner = path.entry_name;
    // A negative parent means a top-level property, whose own name is the one to look for.
    // Otherwise, say the struct is at index 2 of the known schema and property 0 was already
    // dropped: in the copy it is now at index 1, so it is found by name.
    if (path.parent_id >= 0) {
      const SchemaDefinitionPtr known = FindSchemaWithSameNamespace(*copy);
      if (!known || static_cast<std::size_t>(path.parent_id) >= known->properties.size() ||
          !known->properties[static_cast<std::size_t>(path.parent_id)])
        continue;
      owner = known->properties[static_cast<std::size_t>(path.parent_id)]->name;
    }
    auto property = std::find_if(properties.begin(), properties.end(),
                                 [&](const auto& p) { return p && p->name == owner; });
    if (property == properties.end()) continue;
    if (path.parent_id >= 0) {
      std::erase_if((*property)->fields, [&](const auto& field) { return field->name == path.entry_name; });
      // A struct stays while it has a field left. With two fields, both unticked, the first pass
      // stops here and the second empties the struct and goes on to remove it.
      if (!(*property)->fields.empty()) continue;
    }
    properties.erase(property);
  }

  yului::dialogs::OS_FolderChooserDialog chooser(
      MainWindowNode(), 0, Localize("$$$/ExportSchema/FolderChooserTitle=Export Custom Metadata Schemas"));
  const std::u16string lastFolder = SchemaExportDefaultFolder.Get();
  // The remembered folder may have been deleted or cut short since, so it is offered only if it
  // still exists.
  if (IsFolder(lastFolder)) chooser.SetDefaultDirectory(lastFolder);
  if (chooser.RunModal() != 1) return;
  std::u16string folder = chooser.GetDirectory();
  SchemaExportDefaultFolder = folder.substr(0, std::min(folder.size(), kMaxFolderUnits));

  SchemaOverwriteAnswer answer = SkipAll;
  bool answered = false;
  std::vector<std::u16string> failed;
  // Files of the folder that hold no schemas, and the file written beside
  // each instead, so later schemas of the same name merge into that one.
  std::map<std::u16string, std::u16string> beside;
  for (const SchemaDefinitionPtr& exported : copies) {
    const std::u16string name = SchemaFileName(exported->name);
    std::u16string path = (folder.empty() || folder.back() == u'/' ? folder : folder + u"/") + name + u".xml";
    // A later schema with the same file name is sent to the substitute file, which by then can be
    // parsed and merged into like any other.
    if (auto it = beside.find(path); it != beside.end()) path = it->second;
    SchemaDefinitions list;
    if (IsFile(path)) {
      list = ParseSafely(path).first;
      if (list.empty()) {
        // Somebody's own file: left alone, the schema goes beside it.
        const std::u16string free = FreeSchemaFilePath(folder, name);
        // Without a free name this schema is given up and reported, and the occupied file stays as
        // it is.
        if (free.empty()) {
          failed.push_back(path);
          continue;
        }
        CUserNotification::Get()->PostMessage(
            zul::utility::ParamString(
                Localize("$$$/ExportSchema/UserMessages/WrittenBeside=^1 is not a schema "
                         "file and was kept; the schema was written to ^2."),
                path, free),
            8.0, CUserNotification::kCaution, 0, false);
        CUserNotification::Get()->QueueClear();
        beside[path] = free;
        path = free;
      }
    }
    if (list.empty()) {
      list.push_back(exported);
    } else {
      auto same = std::find_if(list.begin(), list.end(), [&](const SchemaDefinitionPtr& schema) {
        return SameNamespace(schema, exported);
      });
      if (same == list.end()) {
        list.push_back(exported);
      } else {
        // Asks at the first collision and again at each later one until an answer for all is
        // given. The initial value of answer is never acted on, because answered is still false
        // then.
        if (!answered || (answer != ReplaceAll && answer != SkipAll)) {
          boost::intrusive_ptr<SchemaImportExportWarningDialog> dialog(
              new SchemaImportExportWarningDialog(exported->name));
          dialog->RunModal();
          answer = dialog->GetResult();
          answered = true;
        }
        if (answer == Replace || answer == ReplaceAll) {
          // Only the schema with the same namespace is exchanged, its successor going to the end;
          // the file's other schemas are written back. Any other answer leaves the list as parsed.
          list.erase(same);
          list.push_back(exported);
        }
      }
    }
    if (!WriteSchemaDefinitionsFile(list, path)) failed.push_back(path);
  }
  ReportWriteFailures(failed, "$$$/ExportSchema/FailedTitle=Failed to Export Schema");
}

}  // namespace kelvra::ui
