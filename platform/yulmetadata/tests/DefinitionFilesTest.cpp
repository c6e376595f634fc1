// Definition files read and written again keep their type definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xmp/XMP.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/CommonSchemas.h"
#include "yulmetadata/DefinitionFiles.h"
#include "yulmetadata/MetadataPath.h"

namespace {

// Parses a file, writes the result to a second file and parses that again; the types must come
// through unchanged. One type stands before the schema and one after it, so both positions are
// covered.
TEST(DefinitionFiles, TypesOfAFileAreReadAndWrittenBack) {
  const std::string path = (std::filesystem::temp_directory_path() / "yulmetadata-types.xml").string();
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // parsed.
  std::ofstream(path) << "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>"
                         "<xmp_type name='Take' label='A &amp; B'><xmp_field name='number' type='integer'/>"
                         "<xmp_field name='good' type='boolean'/></xmp_type>"
                         "<xmp_schema prefix='typed' namespace='urn:typed' label='T'>"
                         "<xmp_property name='take' category='external' label='Take' type='text'/>"
                         "</xmp_schema><xmp_type name='Empty'/></xmp_definitions>";
  auto [schemas, types] = yulmetadata::ParseDocumentForSchemasAndTypes(yulcore::ToUTF16(path));
  ASSERT_EQ(schemas.size(), 1u);
  // The type without fields counts too: types are kept as declared, whether or not a property
  // could use them.
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0]->fields.size(), 2u);
  EXPECT_EQ(yulmetadata::AllTypesFromSourceFile(yulcore::ToUTF16(path)).size(), 2u);
  // A path that was never parsed gives an empty list, not an error.
  EXPECT_TRUE(yulmetadata::AllTypesFromSourceFile(u"/never/read.xml").empty());

  std::string text;
  yulmetadata::WriteDefinitionsToBuffer(schemas, types, text);
  const std::string again = path + ".again.xml";
  std::ofstream(again) << text;
  auto reread = yulmetadata::ParseDocumentForSchemasAndTypes(yulcore::ToUTF16(again));
  ASSERT_EQ(reread.second.size(), 2u);
  // The label holds an escaped ampersand. It must be unescaped on reading and escaped again on
  // writing, or the attributes would differ or the second parse fail.
  EXPECT_EQ(reread.second[0]->attributes, types[0]->attributes);
  EXPECT_EQ(reread.second[0]->fields, types[0]->fields);
  EXPECT_EQ(reread.first.at(0)->namespaceURI, "urn:typed");
  // An outside tool judges whether the output is well formed, so a mistake shared by the library's
  // own reader and writer would still show. The test needs xmllint on the path.
  EXPECT_EQ(std::system(("xmllint --noout '" + again + "'").c_str()), 0);
}

// Sets explicit folders, then clears them and checks that the defaults follow the environment at
// the time of the call.
TEST(DefinitionFiles, CustomFoldersCanBeMovedAndRestored) {
  yulmetadata::SetCustomDefinitionsDirectories(u"/tmp/u", u"/tmp/g");
  // The folder was given without a final slash; the getter adds it, so a file name can be appended
  // directly.
  EXPECT_EQ(yulmetadata::CustomDefinitionsUserDirectory(), u"/tmp/u/");
  EXPECT_EQ(yulmetadata::CustomDefinitionsGlobalDirectory(), u"/tmp/g/");
  yulmetadata::SetCustomDefinitionsDirectories({}, {});
  // The defaults: inside the preferences and the resources folders.
  const char* prefs = std::getenv("KELVRA_PREFS_DIR");
  // Copied into a string because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = prefs ? prefs : "";
  setenv("KELVRA_PREFS_DIR", "/tmp/kv-prefs", 1);
  setenv("KELVRA_DATA_DIR", "/tmp/kv-data", 1);
  // EXPECT and not ASSERT: a failed ASSERT would return here and skip restoring the environment
  // for later tests.
  EXPECT_EQ(yulmetadata::CustomDefinitionsUserDirectory(), u"/tmp/kv-prefs/Metadata/Custom/");
  EXPECT_EQ(yulmetadata::CustomDefinitionsGlobalDirectory(), u"/tmp/kv-data/Metadata/Custom/");
  unsetenv("KELVRA_DATA_DIR");
  if (saved.empty())
    unsetenv("KELVRA_PREFS_DIR");
  else
    setenv("KELVRA_PREFS_DIR", saved.c_str(), 1);
}

// The arguments go into the XML unescaped and between single quotes, so they must hold no quote,
// ampersand or angle bracket.
std::string Schema(const std::string& prefix, const std::string& ns, const std::string& label = "L") {
  return "<xmp_schema prefix='" + prefix + "' namespace='" + ns + "' label='" + label +
         "'><xmp_property name='slate' category='external' label='Slate' type='text'/></xmp_schema>";
}

// Replaces a file that is already there, and has closed it by the time it returns.
void WriteDefinitions(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>" << body
                      << "</xmp_definitions>";
}

// Fills a common and a user folder with usable, duplicate and unusable entries. The list must then
// hold the standard schemas, the common folder's and the user's, in that order, with the first
// schema of a namespace winning.
TEST(DefinitionFiles, TheCustomFoldersFollowTheStandardSchemas) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "yulmetadata-folders";
  // Files left by an interrupted run would otherwise be read as further schemas.
  fs::remove_all(root);
  fs::create_directories(root / "user");
  fs::create_directories(root / "common");
  WriteDefinitions(root / "common" / "studio.xml", Schema("studio", "urn:kv:studio"));
  // The user's copy of a common namespace and of a standard one are left out.
  WriteDefinitions(root / "user" / "b.xml", Schema("mine", "urn:kv:mine") +
                                                Schema("studio2", "urn:kv:studio") +
                                                Schema("dcx", "http://purl.org/dc/elements/1.1/"));
  WriteDefinitions(root / "user" / "a.xml", Schema("first", "urn:kv:first"));
  // An XML name cannot begin with a digit, so a schema with this prefix is refused.
  WriteDefinitions(root / "user" / "refused.xml", Schema("1bad", "urn:kv:bad"));
  // Cut off inside a tag: a file that cannot be parsed must not keep its neighbours from loading.
  std::ofstream(root / "user" / "broken.xml") << "<xmp_definitions><xmp_schema prefix='b'";
  // The capital extension does not count as a definition file; its namespace is missing from the
  // expected list below.
  WriteDefinitions(root / "user" / "upper.XML", Schema("upper", "urn:kv:upper"));
  // A directory with a definition file's name must be passed over.
  fs::create_directories(root / "user" / "folder.xml");

  // Counted before the folders are set, so it is the baseline that separates standard from custom
  // schemas by index.
  const std::size_t standard = yulmetadata::CommonSchemaDefinitions().size();
  yulmetadata::SetCustomDefinitionsDirectories(yulcore::ToUTF16((root / "user").string()),
                                               yulcore::ToUTF16((root / "common").string()));
  const yulmetadata::SchemaDefinitions& all = yulmetadata::CommonSchemaDefinitions();
  std::vector<std::string> custom;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i]->custom, i >= standard) << all[i]->prefix;
    if (all[i]->custom) custom.push_back(all[i]->namespaceURI);
  }
  // The user's files come in name order, a.xml before b.xml, although b.xml was written first. Of
  // the three schemas in b.xml only "urn:kv:mine" has a namespace not yet taken.
  EXPECT_EQ(custom, (std::vector<std::string>{"urn:kv:studio", "urn:kv:first", "urn:kv:mine"}));
  EXPECT_EQ(yulmetadata::FilePathForSchema(all.back()), yulcore::ToUTF16((root / "user" / "b.xml").string()));
  // Read once: the same list until the folders move.
  WriteDefinitions(root / "user" / "c.xml", Schema("later", "urn:kv:later"));
  // Compares addresses: the very same list comes back, so the new c.xml went unnoticed.
  EXPECT_EQ(&yulmetadata::CommonSchemaDefinitions(), &all);
  yulmetadata::SetCustomDefinitionsDirectories({}, {});
  EXPECT_EQ(yulmetadata::CommonSchemaDefinitions().size(), standard);
  // Moving the folders must neither free nor change a list handed out earlier: the old reference
  // still shows its three custom schemas.
  EXPECT_EQ(all.size(), standard + 3);  // still valid
  fs::remove_all(root);
}

// Changes the label of the second schema in memory and has only that one rewritten. The first
// schema and the type share its file and must survive.
TEST(DefinitionFiles, RewritingOneSchemaKeepsTheOthersOfItsFileAndItsTypes) {
  const std::string path = (std::filesystem::temp_directory_path() / "yulmetadata-shared.xml").string();
  WriteDefinitions(path, "<xmp_type name='Take'><xmp_field name='number' type='integer'/></xmp_type>" +
                             Schema("one", "urn:kv:one") + Schema("two", "urn:kv:two"));
  auto schemas = yulmetadata::ParseDocumentForDefinitions(yulcore::ToUTF16(path));
  ASSERT_EQ(schemas.size(), 2u);
  schemas[1]->label = "Second";
  // No path is passed, so the library has to remember which file the schema came from.
  ASSERT_TRUE(yulmetadata::RewriteSchemaFile(schemas[1]));
  // Asks xmllint and not the library's own parser, so the check is independent. If the tool fails
  // the text stays empty and the expectation fails. The expression sits in single quotes for the
  // shell and must contain none.
  const auto read = [&](const std::string& xpath) {
    std::string out;
    FILE* pipe = popen(("xmllint --xpath '" + xpath + "' '" + path + "' 2>/dev/null").c_str(), "r");
    // An int holds EOF apart from every byte value; a char could confuse it with a real byte.
    for (int c; pipe && (c = fgetc(pipe)) != EOF;) out += static_cast<char>(c);
    if (pipe) pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(read("count(//xmp_schema)"), "2");
  EXPECT_EQ(read("string(//xmp_schema[2]/@label)"), "Second");
  EXPECT_EQ(read("string(//xmp_schema[1]/@namespace)"), "urn:kv:one");
  EXPECT_EQ(read("string(//xmp_type/xmp_field/@name)"), "number");
}

namespace structs {

// Lens is declared after the schema that uses it, so types can only be resolved once the whole
// document is read. Undeclared has no declaration, Nothing has no fields and "colour" is no known
// primitive type.
constexpr const char* kLensDefinitions =
    "<xmp_schema prefix='kvrig' namespace='urn:kv:rig' label='Rig'>"
    "<xmp_property name='take' category='external' label='Take' type='integer'/>"
    "<xmp_property name='lens' category='external' label='Lens' type='Lens'/>"
    "<xmp_property name='mount' category='external' label='Mount' type='Undeclared'/>"
    "<xmp_property name='empty' category='external' label='Empty' type='Nothing'/>"
    "</xmp_schema>"
    "<xmp_type name='Lens'><xmp_field name='model' label='Model' type='text'/>"
    "<xmp_field name='focal' label='Focal Length' type='real' category='internal'/>"
    "<xmp_field name='odd' type='colour'/></xmp_type>"
    "<xmp_type name='Nothing'/>";

std::vector<std::string> Descriptions(const yulmetadata::SchemaDefinition& schema) {
  std::vector<std::string> names;
  for (const auto& path : yulmetadata::DescendantLeafPaths(schema)) names.push_back(path.description);
  return names;
}

// Follows a struct property from the definition file to its leaf paths, then to values in an XMP
// object, and finally through writing and parsing the definitions again.
TEST(DefinitionFiles, AStructPropertysFieldsAreItsLeaves) {
  const std::string path = (std::filesystem::temp_directory_path() / "yulmetadata-struct.xml").string();
  WriteDefinitions(path, kLensDefinitions);
  auto schemas = yulmetadata::ParseDocumentForDefinitions(yulcore::ToUTF16(path));
  ASSERT_EQ(schemas.size(), 1u);
  const yulmetadata::SchemaDefinition& rig = *schemas[0];
  // A type nobody declares, or one without usable fields, leaves its
  // property out; a field of an unknown type is left out.
  ASSERT_EQ(rig.properties.size(), 2u);
  EXPECT_EQ(Descriptions(rig),
            (std::vector<std::string>{"kvrig:take", "kvrig:lens/kvrig:model", "kvrig:lens/kvrig:focal"}));
  const auto leaves = yulmetadata::DescendantLeafPaths(rig);
  // Leaf 2 is "focal", and its struct "lens" is property 1, after "take" at 0.
  EXPECT_EQ(leaves[2].parent_id, 1);
  // The field's own category decides: "focal" is internal although "lens" is external.
  EXPECT_TRUE(leaves[2].internal);
  EXPECT_EQ(yulmetadata::PrimitiveTypeOfPath(rig, leaves[2]), yulmetadata::PrimitiveType::kReal);
  EXPECT_EQ(yulmetadata::PathEntryDefinition(rig, leaves[1])->label, "Model");
  EXPECT_EQ(yulmetadata::ChildPaths(rig).size(), 2u);
  EXPECT_EQ(yulmetadata::PrimitiveTypeOfPath(rig, yulmetadata::ChildPaths(rig)[1]), std::nullopt);

  // A field's value is a field of a real XMP struct.
  SXMPMeta xmp;
  // The struct is not created first; setting a field by its path brings it into being.
  ASSERT_TRUE(yulmetadata::SetValue(xmp, leaves[1], std::string("Cooke S4")));
  ASSERT_TRUE(yulmetadata::SetValue(xmp, leaves[2], 32.0));
  std::string model;
  EXPECT_TRUE(xmp.GetStructField("urn:kv:rig", "kvrig:lens", "urn:kv:rig", "model", &model, nullptr));
  EXPECT_EQ(model, "Cooke S4");
  // The number was stored as the text "32" and reads back exactly.
  EXPECT_EQ(yulmetadata::GetRealValue(xmp, leaves[2]), 32.0);

  // Written without the file's types, the struct's type goes along.
  std::string text;
  yulmetadata::WriteDefinitionsToBuffer(schemas, text);
  auto again = yulmetadata::ParseBufferAndRegisterDefinitions(text.data(), text.size());
  ASSERT_EQ(again.size(), 1u);
  // Equal leaves show that the written type kept its usable fields, since without a declared type
  // "lens" would have been left out.
  EXPECT_EQ(Descriptions(*again[0]), Descriptions(rig));
  EXPECT_EQ(again[0]->properties[1]->typeName, "Lens");
}

}  // namespace structs

}  // namespace
