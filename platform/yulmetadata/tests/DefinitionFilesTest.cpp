// Definition files read and written again keep their type definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "yulcore/Utf16.h"
#include "yulmetadata/DefinitionFiles.h"

namespace {

TEST(DefinitionFiles, TypesOfAFileAreReadAndWrittenBack) {
  const std::string path = (std::filesystem::temp_directory_path() / "yulmetadata-types.xml").string();
  std::ofstream(path) << "<?xml version='1.0' encoding='UTF-8'?><xmp_definitions>"
                         "<xmp_type name='Take' label='A &amp; B'><xmp_field name='number' type='integer'/>"
                         "<xmp_field name='good' type='boolean'/></xmp_type>"
                         "<xmp_schema prefix='typed' namespace='urn:typed' label='T'>"
                         "<xmp_property name='take' category='external' label='Take' type='text'/>"
                         "</xmp_schema><xmp_type name='Empty'/></xmp_definitions>";
  auto [schemas, types] = yulmetadata::ParseDocumentForSchemasAndTypes(yulcore::ToUTF16(path));
  ASSERT_EQ(schemas.size(), 1u);
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0]->fields.size(), 2u);
  EXPECT_EQ(yulmetadata::AllTypesFromSourceFile(yulcore::ToUTF16(path)).size(), 2u);
  EXPECT_TRUE(yulmetadata::AllTypesFromSourceFile(u"/never/read.xml").empty());

  std::string text;
  yulmetadata::WriteDefinitionsToBuffer(schemas, types, text);
  const std::string again = path + ".again.xml";
  std::ofstream(again) << text;
  auto reread = yulmetadata::ParseDocumentForSchemasAndTypes(yulcore::ToUTF16(again));
  ASSERT_EQ(reread.second.size(), 2u);
  EXPECT_EQ(reread.second[0]->attributes, types[0]->attributes);
  EXPECT_EQ(reread.second[0]->fields, types[0]->fields);
  EXPECT_EQ(reread.first.at(0)->namespaceURI, "urn:typed");
  EXPECT_EQ(std::system(("xmllint --noout '" + again + "'").c_str()), 0);
}

TEST(DefinitionFiles, CustomFoldersCanBeMovedAndRestored) {
  yulmetadata::SetCustomDefinitionsDirectories(u"/tmp/u", u"/tmp/g");
  EXPECT_EQ(yulmetadata::CustomDefinitionsUserDirectory(), u"/tmp/u/");
  EXPECT_EQ(yulmetadata::CustomDefinitionsGlobalDirectory(), u"/tmp/g/");
  yulmetadata::SetCustomDefinitionsDirectories({}, {});
  EXPECT_TRUE(yulmetadata::CustomDefinitionsUserDirectory().ends_with(u"/Kelvra/Metadata Definitions/"));
}

}  // namespace
