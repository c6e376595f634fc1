/*
 * Turns a set of schema definitions into an XML file and works out where such a file may go. The
 * functions share no state and can be chained: SchemaFileName makes a base name,
 * FreeSchemaFilePath joins it to a folder, and WriteSchemaDefinitionsFile takes the path. An empty
 * path from FreeSchemaFilePath has to be checked for before writing.
 */
#include "Source/UI/Schemas/SchemaFiles.h"

#include <filesystem>

#include "model/ClipNaming.h"
#include "yulcore/Utf16.h"
#include "yulcore/utility/FileUtils.h"
#include "yulmetadata/DefinitionFiles.h"

namespace kelvra::ui {

namespace {

constexpr std::size_t kMaxNameUnits = 100;
constexpr int kMaxNumber = 9999;

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// Taken: anything at the path, a dangling link too.
bool Taken(const std::u16string& path) {
  std::error_code error;
  // Does not follow links and does not throw; a status that cannot be read is not `not_found`, so
  // it counts as taken.
  const auto status = std::filesystem::symlink_status(std::filesystem::path(yulcore::ToUTF8(path)), error);
  return status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool WriteSchemaDefinitionsFile(yulmetadata::SchemaDefinitions schemas, std::u16string path) {
  const std::u16string folder = FolderOf(path);
  std::string text;
  // The types are fetched by path before the write below replaces that file.
  yulmetadata::WriteDefinitionsToBuffer(schemas, yulmetadata::AllTypesFromSourceFile(path), text);
  if (!folder.empty() && !yulcore::utility::FileUtils::EnsureDirectoryExists(folder)) return false;
  return yulcore::utility::FileUtils::SimpleWriteStringToFile(path, text);
}

std::u16string SchemaFileName(const std::u16string& schemaName) {
  std::u16string legal;
  SanitizeFileName(schemaName, legal);
  std::u16string name;
  for (char16_t c : legal) name += c < 0x20 || c == 0x7f ? u'_' : c;
  if (name.size() > kMaxNameUnits) {
    // If unit 99 is a high surrogate, the name is cut to 99 units.
    std::size_t end = kMaxNameUnits;
    // Never half a surrogate pair.
    if (name[end - 1] >= 0xD800 && name[end - 1] <= 0xDBFF) --end;
    name.resize(end);
  }
  while (!name.empty() && name.back() == u' ') name.pop_back();
  return name.empty() ? u"Schema" : name;
}

std::u16string FreeSchemaFilePath(const std::u16string& folder, const std::u16string& name) {
  std::u16string base = folder;
  if (!base.empty() && base.back() != u'/') base += u'/';
  std::u16string path = base + name + u".xml";
  // With "crew.xml" taken, n = 2 tries "crew (2).xml"; the search gives up once "crew (9999).xml"
  // is taken too.
  for (int n = 2; Taken(path); ++n) {
    if (n > kMaxNumber) return {};
    path = base + name + u" (" + yulcore::ToUTF16(std::to_string(n)) + u").xml";
  }
  return path;
}

}  // namespace kelvra::ui
