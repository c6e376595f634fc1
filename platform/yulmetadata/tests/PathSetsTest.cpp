// Path sets kept as text, and the register of schemas by namespace.
#include <gtest/gtest.h>

#include "yulmetadata/DefinitionFiles.h"
#include "yulmetadata/PathSets.h"

namespace {

// The description carries the prefix and entry_name does not; parent_id stays -1, as for a
// property of the schema itself.
yulmetadata::Path DMPath(const std::string& name) {
  yulmetadata::Path path;
  path.namespace_ = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";
  path.description = "xmpDM:" + name;
  path.entry_name = name;
  return path;
}

// The second name holds markup characters and a quote, so the round trip succeeds only if
// attribute values are escaped.
TEST(MetadataPathSets, IncludedPathsRoundTripAndStrangeTextIsRefused) {
  std::set<yulmetadata::Path> paths = {DMPath("scene"), DMPath("shot<&>\"Name")};
  std::set<yulmetadata::Path> read;
  ASSERT_TRUE(
      yulmetadata::ReadIncludedLeafPathsAsXMLString(yulmetadata::IncludedLeafPathsAsXMLString(paths), read));
  EXPECT_EQ(read, paths);
  // The refused texts include a path without its required attributes, a foreign root and a text
  // cut off inside a tag.
  for (const char* bad : {"", "<md.paths><path/></md.paths>", "<other/>", "<md.paths><path namespace='x'"}) {
    // Starts filled, so that a refusal which cleared or changed the set would show.
    std::set<yulmetadata::Path> kept = paths;
    EXPECT_FALSE(yulmetadata::ReadIncludedLeafPathsAsXMLString(bad, kept)) << bad;
    EXPECT_EQ(kept, paths);
  }
}

TEST(MetadataPathSets, ParsedSchemasAreFoundByTheirNamespace) {
  const std::string text =
      "<xmp_definitions><xmp_schema prefix='zz' namespace='http://example.com/zz/' label='Zed'>"
      "<xmp_property name='take' category='external' label='Take' type='integer'/></xmp_schema>"
      "</xmp_definitions>";
  const auto schemas = yulmetadata::ParseBufferAndRegisterDefinitions(text.data(), text.size());
  ASSERT_EQ(schemas.size(), 1u);
  // Compares pointers: the register returns the very object the parser produced. It lasts for the
  // whole process, so this test uses a namespace of its own.
  EXPECT_EQ(yulmetadata::NamespaceDefinition("http://example.com/zz/"), schemas[0]);
  EXPECT_EQ(yulmetadata::NamespaceDefinition("http://example.com/none/"), nullptr);
}

}  // namespace
