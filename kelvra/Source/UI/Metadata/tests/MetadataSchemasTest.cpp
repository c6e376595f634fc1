/*
 * Checks the list of metadata schemas, the display settings written at start, and the XML files
 * that hold schema definitions. Tests built on the fixture begin with an empty preferences folder
 * and reset schemas, then usually call InitializeMetadata before they look at the list or the
 * files. Written XML is mostly read back with xmlstarlet, so the expectations do not depend on the
 * program's own parser. The last test appends schemas while a second thread walks the list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "shell/Dir.h"
#include "shotlist/MetadataCache.h"
#include "shotlist/MetadataSchemas.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Localizer.h"
#include "yulcore/Utf16.h"
#include "yulmetadata/CommonSchemas.h"
#include "yulmetadata/DefinitionFiles.h"

namespace kelvra::ui {
namespace {

namespace fs = std::filesystem;

std::string Prefs() { return yulcore::ToUTF8(yulcore::filesupport::Dir::PrefDir().FullPath()); }

// The file name is put in single quotes for the shell, but the query goes in as it is. Callers
// must therefore quote any XPath with brackets, parentheses or spaces themselves.
std::string Xml(const std::string& query, const std::string& file) {
  return testkit::RunTool("xmlstarlet sel -t " + query + " '" + file + "'");
}

class MetadataSchemasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cases of this program run side by side: each has a preferences folder
    // of its own.
    setenv("KELVRA_PREFS_DIR", testkit::TempPath("prefs").c_str(), 1);
    // Removes what an earlier run may have left under the same name.
    fs::remove_all(Prefs());
    ResetMetadataSchemasForTesting();
  }
  // Takes out a localizer such as Dictionary, which would otherwise go on translating in the next
  // test.
  void TearDown() override { yulcore::config::Localizer::Set(nullptr); }
};

TEST_F(MetadataSchemasTest, ProjectSchemaComesFirstThenTheCommonSchemas) {
  InitializeMetadata();
  SchemaRange all = AllSchemasRange();
  const auto& common = yulmetadata::CommonSchemaDefinitions();
  // Seven common schemas and the project schema make eight entries.
  ASSERT_EQ(all.size(), common.size() + 1);
  auto project = GetProjectSchema();
  ASSERT_TRUE(project);
  EXPECT_EQ(*all.begin(), project);
  EXPECT_EQ(project->prefix, "KelvraPrivateProjectMetaData");
  EXPECT_FALSE(project->custom);
  std::vector<std::string> names;
  for (const auto& property : project->properties) {
    EXPECT_FALSE(property->custom) << property->name;
    names.push_back(property->name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"file_name", "file_path", "shot_order", "duration", "in_point",
                                             "out_point", "trim_duration"}));
  // Index 2 is shot_order, as the list of names above has just confirmed.
  EXPECT_EQ(project->properties[2]->min, 0.0);
  EXPECT_EQ(project->properties[2]->type, yulmetadata::PrimitiveType::kReal);
  // The elements are pointers, so this asks for the very same schema objects in the same order,
  // not for equal copies.
  EXPECT_TRUE(std::equal(common.begin(), common.end(), all.begin() + 1));
  std::vector<std::string> prefixes;
  for (const auto& schema : common) {
    EXPECT_FALSE(schema->custom);
    prefixes.push_back(schema->prefix);
  }
  EXPECT_EQ(prefixes, (std::vector<std::string>{"dc", "xmp", "xmpDM", "xmpScript", "tiff", "exif", "aux"}));
}

TEST_F(MetadataSchemasTest, WritesTheProjectPanelsDefaultColumnsAtEveryStart) {
  const std::string file = Prefs() + "/MetadataDisplaySettings/en_US/Project_Default.xmp_view_settings.xml";
  fs::create_directories(fs::path(file).parent_path());
  // The text is not even XML, so the queries below can succeed only if the start replaces the
  // file.
  testkit::WriteFile(file, "a change the user saved");
  InitializeMetadata();
  EXPECT_EQ(yulcore::ToUTF8(MetadataCache::GetDisplaySettingsPath()),
            Prefs() + "/MetadataDisplaySettings/en_US/");
  const std::string ns = "http://ns.kelvra.org/xmp/1.0/KelvraPrivateProjectMetaData/";
  EXPECT_EQ(Xml("-v /md.paths/@version", file), "1.0");
  // Order matters here: entries are grouped by schema, and sorted by name within each group. Of
  // the seven project properties, file_name and file_path are absent, which leaves the five that
  // the namespace count below expects.
  EXPECT_EQ(Xml("-m //metadata_path -v description -o ' ' -v internal -n", file),
            "duration true\nin_point true\nout_point true\nshot_order false\ntrim_duration true\n"
            "CreateDate true\nRating false\ncameraAngle false\ncameraLabel false\ncameraMove false\n"
            "comment false\ngood false\nscene false\nshotDay false\nshotLocation false\nshotName false\n"
            "shotNumber false\nshotSize false\ntakeNumber false\ndescription false\n");
  // Every entry names its property twice and its schema twice.
  EXPECT_EQ(Xml("-v 'count(//metadata_path[description=entry_name and namespace=parent_id])'", file), "20");
  EXPECT_EQ(Xml("-v 'count(//metadata_path[namespace=\"" + ns + "\"])'", file), "5");
  EXPECT_EQ(Xml("-m '//metadata_path[description=\"scene\"]' -v namespace", file),
            "http://ns.adobe.com/xmp/1.0/DynamicMedia/");
}

// Translates a single key and leaves the others at their default text. The compared prefix
// includes the equals sign, so a longer key with the same beginning does not match.
class Dictionary : public yulcore::config::Localizer {
 public:
  yulcore::UTF16String Lookup(std::string_view key) override {
    if (key.starts_with("$$$/Kelvra/MetadataDisplaySettings/ProjectDefault=")) return u"Projekt_Vorgabe";
    return DefaultText(key);
  }
};

TEST_F(MetadataSchemasTest, TheDefaultFileIsNamedInTheUserInterfaceLanguage) {
  yulcore::config::Localizer::Set(std::make_shared<Dictionary>());
  InitializeMetadata();
  // Only the file name follows the localizer; the folder stays en_US.
  EXPECT_TRUE(fs::exists(Prefs() + "/MetadataDisplaySettings/en_US/Projekt_Vorgabe.xmp_view_settings.xml"));
}

TEST_F(MetadataSchemasTest, AFolderThatCannotBeMadeFallsBackToThePreferencesFolder) {
  fs::create_directories(Prefs());
  // A plain file with the folder's name makes creating the folder fail.
  testkit::WriteFile(Prefs() + "/MetadataDisplaySettings", "a file in the way");
  EXPECT_EQ(yulcore::ToUTF8(MetadataCache::GetDisplaySettingsPath()), Prefs() + "/");
}

TEST_F(MetadataSchemasTest, ADefinitionFileRoundTrips) {
  InitializeMetadata();
  const std::u16string path = yulcore::ToUTF16(testkit::TempPath("roundtrip.xml"));
  auto project = GetProjectSchema();
  // RewriteSchemaFile takes no path, so the schema must be tied to its file first.
  yulmetadata::SetFilePathForSchema(path, project);
  ASSERT_TRUE(yulmetadata::RewriteSchemaFile(project));
  const std::string file = yulcore::ToUTF8(path);
  EXPECT_EQ(Xml("-m //xmp_schema -v @prefix -o ' ' -v @label", file),
            "KelvraPrivateProjectMetaData $$$/Kelvra/PrivateProjectMetaData_label=Kelvra Project Metadata");
  // Only shot_order has a minimum, and the attribute is left out for the other properties.
  EXPECT_EQ(Xml("-m '//xmp_property[@min]' -v @name -o = -v @min", file), "shot_order=0");
  // Six of the seven properties are internal; shot_order, the one a user may write, is not.
  EXPECT_EQ(Xml("-m '//xmp_property[@category=\"internal\"]' -v @name -o ' '", file),
            "file_name file_path duration in_point out_point trim_duration ");

  auto again = yulmetadata::ParseDocumentForDefinitions(path);
  ASSERT_EQ(again.size(), 1u);
  std::string first, second;
  // The parsed schema is a different object from the registered one, so the two are compared by
  // the text they produce.
  yulmetadata::WriteDefinitionsToBuffer({project}, first);
  yulmetadata::WriteDefinitionsToBuffer(again, second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(yulmetadata::FilePathForSchema(again[0]), path);
}

// Uses no fixture, since apart from the missing path at the end it works on buffers. Schema a is
// dropped for lack of a namespace, and in schema b the unknown type and the nameless property are
// dropped. Property m survives its unreadable minimum but has none set, so two of the four
// properties remain.
TEST(DefinitionFilesTest, LeavesOutWhatItCannotUse) {
  const std::string text =
      "<xmp_definitions>"
      "<xmp_schema prefix='a' label='no namespace'><xmp_property name='x' type='text'/></xmp_schema>"
      "<xmp_schema prefix='b' namespace='urn:b' label='&lt;b&gt; &amp; \"c\"'>"
      "<xmp_property name='ok' category='external' type='integer'/>"
      "<xmp_property name='odd' type='struct-of-nothing'/>"
      "<xmp_property type='text'/>"
      "<xmp_property name='m' type='real' min='x'/>"
      "</xmp_schema></xmp_definitions>";
  auto schemas = yulmetadata::ParseBufferAndRegisterDefinitions(text.data(), text.size());
  ASSERT_EQ(schemas.size(), 1u);
  EXPECT_EQ(schemas[0]->label, "<b> & \"c\"");
  ASSERT_EQ(schemas[0]->properties.size(), 2u);
  EXPECT_EQ(schemas[0]->properties[0]->type, yulmetadata::PrimitiveType::kInteger);
  EXPECT_FALSE(schemas[0]->properties[1]->min);
  std::string written;
  // Writing has to escape the label again, or its angle brackets and ampersand would spoil the
  // second parse.
  yulmetadata::WriteDefinitionsToBuffer(schemas, written);
  auto back = yulmetadata::ParseBufferAndRegisterDefinitions(written.data(), written.size());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->label, "<b> & \"c\"");

  // The closing tags are missing; a document that breaks off yields no schemas, not a partial
  // list.
  const std::string broken = "<xmp_definitions><xmp_schema prefix='p' namespace='urn:p'>";
  EXPECT_TRUE(yulmetadata::ParseBufferAndRegisterDefinitions(broken.data(), broken.size()).empty());
  EXPECT_TRUE(yulmetadata::ParseDocumentForDefinitions(u"/nonexistent/defs.xml").empty());
}

TEST_F(MetadataSchemasTest, RewritingASchemaTheListHoldsDoesNotAddItTwice) {
  InitializeMetadata();
  const std::size_t before = AllSchemasRange().size();
  auto custom = std::make_shared<yulmetadata::SchemaDefinition>();
  custom->prefix = "crew";
  custom->namespaceURI = "urn:crew";
  const std::u16string path = yulcore::ToUTF16(testkit::TempPath("crew.xml"));
  yulmetadata::SetFilePathForSchema(path, custom);
  std::set<yulmetadata::SchemaDefinitionPtr> set{custom};
  RewriteCustomSchemas(set);
  // The call empties the set it is given, so it must be filled again before the second rewrite.
  EXPECT_TRUE(set.empty());
  ASSERT_EQ(AllSchemasRange().size(), before + 1);
  EXPECT_EQ(*(AllSchemasRange().end() - 1), custom);

  // Changes the object the list already holds. The second rewrite must update its file without
  // adding another entry.
  custom->properties.push_back(std::make_shared<yulmetadata::PropertyDefinition>());
  custom->properties.back()->name = "slate";
  set = {custom};
  RewriteCustomSchemas(set);
  EXPECT_EQ(AllSchemasRange().size(), before + 1);
  EXPECT_EQ(Xml("-v //xmp_property/@name", yulcore::ToUTF8(path)), "slate");
}

// The index worker walks the list while the UI thread appends custom schemas.
TEST_F(MetadataSchemasTest, AWalkOnAnotherThreadIsUndisturbedByAppends) {
  // Registers the schemas before the worker starts, so that even its first walk finds properties.
  InitializeMetadata();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> walks{0};
  std::thread worker([&] {
    while (!done) {
      // Each walk takes a new range, so later walks can see a longer list than earlier ones.
      SchemaRange range = AllSchemasRange();
      std::size_t properties = 0;
      for (const auto& schema : range) properties += schema->properties.size();
      EXPECT_GT(properties, 0u);
      ++walks;
    }
  });
  const std::size_t before = AllSchemasRange().size();
  for (int i = 0; i < 200; ++i) {
    auto schema = std::make_shared<yulmetadata::SchemaDefinition>();
    // A distinct namespace for each round, urn:custom:0 to urn:custom:199, makes 200 separate
    // entries.
    schema->namespaceURI = "urn:custom:" + std::to_string(i);
    std::set<yulmetadata::SchemaDefinitionPtr> set{schema};
    RewriteCustomSchemas(set);
  }
  while (walks < 3) std::this_thread::yield();
  // Set only after three full walks; otherwise the worker might be stopped before it had walked
  // the list at all.
  done = true;
  // The worker refers to local variables by reference and must end before they go out of scope.
  worker.join();
  EXPECT_EQ(AllSchemasRange().size(), before + 200);
}

}  // namespace
}  // namespace kelvra::ui
