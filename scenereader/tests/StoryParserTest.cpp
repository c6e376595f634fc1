#include <gtest/gtest.h>

#include <cstdlib>

#include "scenereader/StoryParser.h"
#include "yulcore/XmlParser.h"

using namespace scenereader;

namespace {

std::string Fixture() {
  return std::string(std::getenv("KELVRA_SOURCE_DIR")) + "/scenereader/testdata/story.pltx";
}

// Parses text; returns the XML parser's own verdict.
bool ParseText(StoryParser& parser, const std::string& text) {
  auto xml = yulcore::xml::GetParser(&parser);
  return xml->ParseBuffer(text.data(), text.size());
}

std::string Doc(const std::string& inner, const std::string& version = "1.0") {
  return "<Plotwell version=\"" + version + "\"><document version=\"1\">" + inner + "</document></Plotwell>";
}

TEST(StoryParserTest, FixtureBuildsTheTree) {
  StoryParser parser;
  auto xml = yulcore::xml::GetParser(&parser);
  ASSERT_TRUE(xml->ParseFile(Fixture())) << xml->ErrorText();
  ASSERT_FALSE(parser.IsParseError())
      << std::string(parser.GetErrorString().begin(), parser.GetErrorString().end());
  PlotwellPtr story = parser.GetStory();
  ASSERT_TRUE(story);
  EXPECT_EQ(story->m_version, u"1.0.2");
  EXPECT_EQ(story->m_documentType, u"screenplay");
  EXPECT_EQ(story->m_template, u"Feature");
  EXPECT_EQ(story->m_metaData, u"Draft two");
  EXPECT_EQ(story->m_tagLabels, (std::vector<std::u16string>{u"Props", u"Cast"}));

  DocumentPtr doc = story->m_document;
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->m_version, u"3.1");
  ASSERT_TRUE(doc->m_headerStream && doc->m_bodyStream && doc->m_footerStream);
  EXPECT_EQ(doc->m_headerStream->m_objectID.AsString(), u"hdr");
  EXPECT_FALSE(doc->m_footerStream->m_section);

  SectionPtr body = doc->m_bodyStream->m_section;
  ASSERT_TRUE(body);
  EXPECT_EQ(body->m_objectID.AsString(), u"sec1");
  ASSERT_EQ(body->m_scenes.size(), 3u);
  ScenePtr first = body->m_scenes[0];
  EXPECT_EQ(first->m_sceneNumber, u"12");
  EXPECT_EQ(first->m_shotDuration, u"00:01:30");
  ASSERT_EQ(first->m_paragraphs.size(), 9u);
  const int32_t types[] = {200, 203, 203, 201, 205, 202, 201, 202, 206};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(first->m_paragraphs[i]->m_paragraphType, types[i]) << i;
  ParagraphPtr action = first->m_paragraphs[1];
  ASSERT_EQ(action->m_textRuns.size(), 2u);
  EXPECT_EQ(action->m_textRuns[0]->m_text, u"Rain on the ");
  EXPECT_EQ(action->m_textRuns[1]->m_objectID.AsString(), u"t3");
  EXPECT_EQ(first->m_paragraphs[2]->m_textRuns[0]->m_text, u"Anna enters & sits.");
  EXPECT_EQ(first->m_paragraphs[2]->m_textRuns[0]->m_objectID.AsString(), u"");
  EXPECT_EQ(first->m_paragraphs[7]->m_textRuns[0]->m_text, u"Grüße aus Köln.");
  EXPECT_EQ(body->m_scenes[1]->m_sceneNumber, u"");
  EXPECT_EQ(body->m_scenes[2]->m_paragraphs[0]->m_objectID.AsString(), u"");

  ASSERT_EQ(doc->m_commentStreams.size(), 1u);
  CommentStreamPtr notes = doc->m_commentStreams[0];
  EXPECT_EQ(notes->m_name, u"Notes");
  EXPECT_EQ(notes->m_commentAuthor, u"Dana");
  EXPECT_EQ(notes->m_dependent, u"yes");
  EXPECT_EQ(notes->m_commentAuthorID, u"42");
  ASSERT_TRUE(notes->m_section);
  EXPECT_EQ(notes->m_section->m_scenes.size(), 1u);
}

TEST(StoryParserTest, VersionCheck) {
  const std::string inner = "<stream name=\"body\"><section/></stream>";
  for (const char* good : {"1.0", "1.0.7"}) {
    StoryParser parser;
    ASSERT_TRUE(ParseText(parser, Doc(inner, good)));
    EXPECT_FALSE(parser.IsParseError()) << good;
  }
  for (const char* bad : {"1", "1.", "1.00", "01.0", "2.0", ""}) {
    StoryParser parser;
    ASSERT_TRUE(ParseText(parser, Doc(inner, bad)));
    EXPECT_TRUE(parser.IsParseError()) << bad;
    std::u16string text = u"Wrong Version.  The parser doesn't support version:  ";
    for (const char* c = bad; *c; ++c) text += char16_t(*c);
    EXPECT_EQ(parser.GetErrorString(), text) << bad;
  }
  StoryParser missing;
  ASSERT_TRUE(ParseText(missing, "<Plotwell><document/></Plotwell>"));
  EXPECT_EQ(missing.GetErrorString(), u"Wrong Version.  The parser doesn't support version:  ");
}

TEST(StoryParserTest, StructureErrors) {
  const struct {
    std::string xml;
    std::u16string error;
  } cases[] = {
      {"<Plotwell version=\"1.0\"><document/><document/></Plotwell>",
       u"We found a Document, but we already had one, are there two?"},
      {"<root><document/></root>", u"We found a Document, but we already had one, are there two?"},
      {Doc("<stream name=\"body\"><stream name=\"x\"/></stream>"),
       u"We found a Stream, but we already found one.  Are there two?"},
      {"<Plotwell version=\"1.0\"><stream/></Plotwell>",
       u"We found a Stream, but we already found one.  Are there two?"},
      {Doc("<stream name=\"body\"/><stream name=\"body\"/>"),
       u"We found a Stream, but it's not part of a BodyStream?"},
      {Doc("<stream name=\"header\"/><stream name=\"header\"/>"),
       u"We found a Header, but it's not part of a HeaderStream?"},
      {Doc("<stream name=\"footer\"/><stream name=\"footer\"/>"),
       u"We found a Footer, but it's not part of a FooterStream?"},
      {Doc("<stream name=\"body\"><section/><section/></stream>"),
       u"We found a Section, but it's not part of a Stream or CommentStream?"},
      {Doc("<section/>"), u"We found a Section, but it's not part of a Stream or CommentStream?"},
      {Doc("<stream name=\"body\"><scene/></stream>"), u"We founda a Scene, but it's not part of a Section?"},
      {"<Plotwell version=\"1.0\"><commentStream/></Plotwell>",
       u"We found a CommentStream, but it's not part of Document?"},
      {"<Plotwell version=\"1.0\"><metaData>a</metaData><metaData>b</metaData></Plotwell>",
       u"Metadata already exists.  Are there two?"},
      {"<root><metaData>a</metaData></root>", u"Metadata already exists.  Are there two?"},
  };
  for (const auto& c : cases) {
    StoryParser parser;
    ASSERT_TRUE(ParseText(parser, c.xml)) << c.xml;
    EXPECT_TRUE(parser.IsParseError()) << c.xml;
    EXPECT_EQ(parser.GetErrorString(), c.error) << c.xml;
  }
}

TEST(StoryParserTest, TolerantCasesAndFirstErrorWins) {
  // Stray paragraphs and runs are skipped; text between runs is dropped; an
  // unknown stream is built but hangs nowhere; header, body and footer together are fine.
  StoryParser parser;
  ASSERT_TRUE(
      ParseText(parser, Doc("<stream name=\"header\"/><paragraph/><stream name=\"body\"><section><textRun/>"
                            "<scene><paragraph element=\"sceneheading\"><textRun>a</textRun>lost"
                            "<textRun>b</textRun></paragraph><paragraph/></scene></section></stream>"
                            "<stream name=\"extra\"><section><scene/></section></stream>"
                            "<stream name=\"footer\"/>")));
  ASSERT_FALSE(parser.IsParseError());
  PlotwellPtr story = parser.GetStory();
  DocumentPtr doc = story->m_document;
  ASSERT_TRUE(doc->m_headerStream && doc->m_bodyStream && doc->m_footerStream);
  ScenePtr scene = doc->m_bodyStream->m_section->m_scenes.at(0);
  ASSERT_EQ(scene->m_paragraphs.size(), 2u);
  EXPECT_EQ(scene->m_paragraphs[0]->m_paragraphType, Paragraph::kOther);  // case matters
  EXPECT_EQ(scene->m_paragraphs[1]->m_paragraphType, Paragraph::kOther);  // no attribute
  ASSERT_EQ(scene->m_paragraphs[0]->m_textRuns.size(), 2u);
  EXPECT_EQ(scene->m_paragraphs[0]->m_textRuns[1]->m_text, u"b");

  // After the first error nothing more is built and its text stays.
  StoryParser failing;
  ASSERT_TRUE(ParseText(failing, Doc("<stream name=\"body\"><section><scene objID=\"s1\"/></section></stream>"
                                     "<stream name=\"body\"/><section/><commentStream/>")));
  EXPECT_EQ(failing.GetErrorString(), u"We found a Stream, but it's not part of a BodyStream?");
  EXPECT_TRUE(failing.GetStory()->m_document->m_commentStreams.empty());
  EXPECT_EQ(failing.GetStory()->m_document->m_bodyStream->m_section->m_scenes.size(), 1u);

  // The parser can be used again; the next document resets the error.
  ASSERT_TRUE(ParseText(failing, Doc("<stream name=\"body\"/>")));
  EXPECT_FALSE(failing.IsParseError());
}

TEST(StoryParserTest, SecondRootReplacesTheFirst) {
  StoryParser parser;
  ASSERT_TRUE(ParseText(
      parser, "<x><Plotwell version=\"1.0\" template=\"A\"/><Plotwell version=\"1.0\" template=\"B\"/></x>"));
  EXPECT_EQ(parser.GetStory()->m_template, u"B");
}

TEST(StoryParserTest, MalformedAndHostileXmlFailInTheXmlParser) {
  std::string bomb = "<!DOCTYPE Plotwell [<!ENTITY a0 \"HAHAHAHAHA\">";
  for (int i = 1; i < 10; ++i) {
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += "&a" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY a" + std::to_string(i) + " \"" + ten + "\">";
  }
  bomb += "]>";
  const std::string body = "<stream name=\"body\"><section><scene><paragraph element=\"Action\"><textRun>";
  const std::string tail = "</textRun></paragraph></scene></section></stream>";
  const std::string cases[] = {
      Doc(body + "unclosed"),
      bomb + Doc(body + "&a9;" + tail),
      "<!DOCTYPE Plotwell [<!ENTITY out SYSTEM \"file:///etc/passwd\">]>" + Doc(body + "&out;" + tail),
  };
  for (const auto& text : cases) {
    StoryParser parser;
    EXPECT_FALSE(ParseText(parser, text));
    // Nothing of an entity's expansion landed in the tree.
    PlotwellPtr story = parser.GetStory();
    if (story && story->m_document && story->m_document->m_bodyStream) {
      for (const auto& scene : story->m_document->m_bodyStream->m_section->m_scenes)
        for (const auto& p : scene->m_paragraphs)
          for (const auto& run : p->m_textRuns) EXPECT_TRUE(run->m_text.empty());
    }
  }
}

TEST(StoryParserTest, NodesShareChildrenAndDieWithTheirLastHolder) {
  StoryParser parser;
  auto xml = yulcore::xml::GetParser(&parser);
  ASSERT_TRUE(xml->ParseFile(Fixture()));
  PlotwellPtr story = parser.GetStory();
  ScenePtr scene = story->m_document->m_bodyStream->m_section->m_scenes[0];
  ParagraphPtr paragraph = scene->m_paragraphs[0];
  ASSERT_TRUE(paragraph);
  const int32_t before = paragraph->RefCount();

  ScenePtr copy(new Scene(*scene));
  EXPECT_EQ(copy->RefCount(), 1);
  EXPECT_EQ(copy->m_paragraphs[0].get(), paragraph.get());
  EXPECT_EQ(paragraph->RefCount(), before + 1);

  ParagraphPtr comment = story->m_document->m_commentStreams[0]->m_section->m_scenes[0]->m_paragraphs[0];
  scene.reset();
  story.reset();
  xml.reset();
  parser = StoryParser();  // the parser lets go of the tree too
  // Only our holds remain: the copy keeps its paragraphs, the comment paragraph is ours alone.
  EXPECT_EQ(paragraph->RefCount(), 2);
  EXPECT_EQ(comment->RefCount(), 1);
  EXPECT_EQ(copy->m_paragraphs[0]->m_textRuns[0]->m_text, u"INT. KITCHEN - NIGHT");
}

}  // namespace
