/*
 * Checks the packets GetSceneXMP writes and the report and dumps of TraverseStory. Para and
 * SceneOf build small trees by hand, Build runs GetSceneXMP on one, and Read parses the packet
 * back so that tests can compare property values instead of XML text. One test goes from a fixture
 * file through StoryParser, and one hands a packet to external tools. The environment must supply
 * KELVRA_SOURCE_DIR for the fixture and KELVRA_TEST_TMP for the dumps.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "scenereader/SceneXMP.h"
#include "scenereader/StoryParser.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMP.h"
#include "yulcore/XmlParser.h"

using namespace scenereader;

namespace {

// Each entry of runs becomes its own TextRun, so a test can show how runs within a paragraph are
// joined.
ParagraphPtr Para(int32_t type, const std::u16string& id, std::vector<std::u16string> runs) {
  ParagraphPtr p(new Paragraph());
  p->m_paragraphType = type;
  p->m_objectID = ObjectID(id);
  for (const auto& text : runs) {
    TextRunPtr run(new TextRun());
    run->m_text = text;
    p->m_textRuns.push_back(run);
  }
  return p;
}

// The number defaults to "1", which keeps the padded index out of the way; pass an empty one to
// test it.
ScenePtr SceneOf(std::vector<ParagraphPtr> paragraphs, const std::u16string& number = u"1",
                 const std::u16string& duration = u"") {
  ScenePtr s(new Scene());
  s->m_sceneNumber = number;
  s->m_shotDuration = duration;
  s->m_paragraphs = std::move(paragraphs);
  return s;
}

// The packet's simple values by path, and its dialog entries as "character|dialog".
struct Packet {
  // Holds leaf nodes only, keyed by prefixed path. A struct such as the duration appears as its
  // fields, and dialog fields appear here as well as in dialog.
  std::map<std::string, std::string> values;
  std::vector<std::string> dialog;
};

Packet Read(const ShotXMP& shot) {
  SXMPMeta meta(shot.m_xmpPacket.data(), static_cast<XMP_StringLen>(shot.m_xmpPacket.size()));
  Packet p;
  SXMPIterator it(meta, kXMP_IterJustLeafNodes);
  std::string ns, path, value;
  while (it.Next(&ns, &path, &value)) p.values[path] = value;
  // XMP arrays count from 1, hence the start value and the inclusive end.
  for (XMP_Index i = 1; i <= meta.CountArrayItems(kXMP_NS_Script, "xmpScript:dialogSequence"); ++i) {
    // Declared inside the loop so that a missing field reads as empty and not as the previous
    // entry's.
    std::string item = "xmpScript:dialogSequence[" + std::to_string(i) + "]", who, line;
    meta.GetStructField(kXMP_NS_Script, item.c_str(), kXMP_NS_Script, "character", &who, nullptr);
    meta.GetStructField(kXMP_NS_Script, item.c_str(), kXMP_NS_Script, "dialog", &line, nullptr);
    p.dialog.push_back(who + "|" + line);
  }
  return p;
}

// Gives an empty vector when the scene yields no shot, so callers that take [0] must pass a scene
// that yields one.
std::vector<ShotXMP> Build(ScenePtr scene, int32_t index = 1) {
  std::vector<ShotXMP> shots;
  EXPECT_TRUE(GetSceneXMP(PlotwellPtr(new Plotwell()), scene, index, shots));
  return shots;
}

TEST(SceneXMPTest, FixtureYieldsOnePacketPerScene) {
  StoryParser parser;
  auto xml = yulcore::xml::GetParser(&parser);
  ASSERT_TRUE(
      xml->ParseFile(std::string(std::getenv("KELVRA_SOURCE_DIR")) + "/scenereader/testdata/story.pltx"));
  ASSERT_FALSE(parser.IsParseError());
  PlotwellPtr story = parser.GetStory();
  // As the shot list does it: body scenes, then comment streams, one running number.
  std::vector<ShotXMP> shots;
  // Counts scenes, not shots: the third body scene gives no packet but still uses up 3, so the
  // comment scene becomes 004.
  int32_t counter = 1;
  for (const auto& scene : story->m_document->m_bodyStream->m_section->m_scenes)
    GetSceneXMP(story, scene, counter++, shots);
  for (const auto& cs : story->m_document->m_commentStreams)
    for (const auto& scene : cs->m_section->m_scenes) GetSceneXMP(story, scene, counter++, shots);
  ASSERT_EQ(shots.size(), 3u);  // the third body scene has no id on its first paragraph

  EXPECT_EQ(shots[0].m_objectID, u"p1");
  Packet first = Read(shots[0]);
  const std::map<std::string, std::string> expected = {
      {"xmpScript:sceneSetting", "INT."},
      {"xmpDM:shotLocation", "KITCHEN"},
      {"xmpScript:sceneTimeOfDay", "NIGHT"},
      {"xmpDM:shotName", "INT. - KITCHEN - NIGHT - 12"},
      {"xmpDM:scene", "12"},
      {"xmpDM:duration/xmpDM:scale", "1/1"},
      {"xmpDM:duration/xmpDM:value", "90"},
      {"xmpScript:action", "Rain on the window.  Anna enters & sits."},
      {"xmpScript:dialogSequence[1]/xmpScript:character", "ANNA"},
      {"xmpScript:dialogSequence[1]/xmpScript:dialog", "Is it late?"},
      {"xmpScript:dialogSequence[2]/xmpScript:character", "BEN"},
      {"xmpScript:dialogSequence[2]/xmpScript:dialog", "Grüße aus Köln."},
  };
  EXPECT_EQ(first.values, expected);
  // Properties appear in the packet in the order they are written.
  const char* order[] = {"sceneSetting", "shotLocation", "sceneTimeOfDay", "shotName",
                         "xmpDM:scene>", "duration",     "action",         "dialogSequence"};
  size_t at = 0;
  for (const char* name : order) {
    // Each search starts where the last name was found, so the names have to turn up in this
    // sequence.
    size_t next = shots[0].m_xmpPacket.find(name, at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }

  EXPECT_EQ(shots[1].m_objectID, u"p10");
  Packet second = Read(shots[1]);
  EXPECT_EQ(second.values["xmpScript:sceneSetting"], "EXT.");
  EXPECT_EQ(second.values["xmpDM:shotLocation"], "FIELD");
  EXPECT_EQ(second.values["xmpScript:sceneTimeOfDay"], "Morning");
  EXPECT_EQ(second.values["xmpDM:scene"], "002");
  EXPECT_EQ(second.values["xmpDM:shotName"], "EXT. - FIELD - Morning - 002");
  // count is used because operator[] would insert the missing key and read as an empty string.
  EXPECT_EQ(second.values.count("xmpDM:duration/xmpDM:value"), 0u);

  EXPECT_EQ(shots[2].m_objectID, u"c1");
  Packet third = Read(shots[2]);
  EXPECT_EQ(third.values["xmpDM:scene"], "004");  // numbering runs on into the comment streams
  EXPECT_EQ(third.values["xmpDM:shotName"], "004");
  EXPECT_EQ(third.values["xmpScript:action"], "Check the props.");
}

TEST(SceneXMPTest, ExifToolReadsTheScenePacket) {
  // The duration 0:2:0 is 120 seconds, and the ampersand must come out escaped in the tool's XML.
  ScenePtr scene =
      SceneOf({Para(Paragraph::kSceneHeading, u"h", {u"INT. HALL - DAY"}),
               Para(Paragraph::kCharacter, u"c", {u"ANNA"}), Para(Paragraph::kDialog, u"d", {u"Hi & bye"})},
              u"7", u"0:2:0");
  auto shots = Build(scene);
  ASSERT_EQ(shots.size(), 1u);
  using kelvra::testkit::Quote;
  const std::string path = kelvra::testkit::TempPath("scene.xmp");
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, shots[0].m_xmpPacket));
  int status = -1;
  // Both tools must be installed. exiftool runs only if xmllint finds the XML well formed, so the
  // status covers both; -n keeps raw values, so the duration reads 120.
  const std::string out = kelvra::testkit::RunTool(
      "xmllint --noout " + Quote(path) + " 2>&1 && exiftool -X -n -struct " + Quote(path), &status);
  EXPECT_EQ(status, 0) << out;
  for (const char* e :
       {"<XMP-xmpScript:SceneSetting>INT.</XMP-xmpScript:SceneSetting>",
        "<XMP-xmpDM:ShotLocation>HALL</XMP-xmpDM:ShotLocation>",
        "<XMP-xmpDM:ShotName>INT. - HALL - DAY - 7</XMP-xmpDM:ShotName>",
        "<XMP-xmpDM:Value>120</XMP-xmpDM:Value>", "<XMP-xmpScript:Character>ANNA</XMP-xmpScript:Character>",
        "<XMP-xmpScript:Dialog>Hi &amp; bye</XMP-xmpScript:Dialog>"})
    EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
}

TEST(SceneXMPTest, ScenesThatGiveNoShot) {
  std::vector<ShotXMP> shots;
  PlotwellPtr story(new Plotwell());
  // No paragraph means no object id, and that alone ends the call without a shot.
  EXPECT_TRUE(GetSceneXMP(story, SceneOf({}), 1, shots));
  // These types fall to the default branch, so although an id is found there is nothing to write.
  EXPECT_TRUE(GetSceneXMP(
      story,
      SceneOf({Para(Paragraph::kShot, u"a", {u"WIDE"}), Para(Paragraph::kParenthetical, u"b", {u"(x)"}),
               Para(Paragraph::kTransition, u"c", {u"CUT TO:"})}),
      1, shots));
  // The reverse case: action text is there, but the first paragraph has no id.
  EXPECT_TRUE(GetSceneXMP(story, SceneOf({Para(Paragraph::kAction, u"", {u"text"})}), 1, shots));
  // A character without dialog is dropped, which leaves nothing to write.
  EXPECT_TRUE(GetSceneXMP(story, SceneOf({Para(Paragraph::kCharacter, u"a", {u"ANNA"})}), 1, shots));
  EXPECT_TRUE(shots.empty());
  // The vector is appended to, not cleared.
  shots.push_back({u"earlier", "x"});
  GetSceneXMP(story, SceneOf({Para(Paragraph::kAction, u"a", {u"text"})}), 1, shots);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].m_objectID, u"earlier");
}

TEST(SceneXMPTest, ActionAndDialogCollection) {
  // Runs of one paragraph join as they are; two spaces come between paragraphs.
  Packet two = Read(Build(SceneOf(
      {Para(Paragraph::kAction, u"a", {u"One", u" run"}), Para(Paragraph::kAction, u"b", {u"Two"})}))[0]);
  EXPECT_EQ(two.values["xmpScript:action"], "One run  Two");

  // When B starts, A has no dialog yet and is thrown away, so X goes to B.
  Packet dropped = Read(
      Build(SceneOf({Para(Paragraph::kCharacter, u"a", {u"A"}), Para(Paragraph::kCharacter, u"b", {u"B"}),
                     Para(Paragraph::kDialog, u"c", {u"X"})}))[0]);
  EXPECT_EQ(dropped.dialog, std::vector<std::string>{"B|X"});

  // X comes before any character. It stays in the dialog text, and Y is appended to it once A is
  // known, giving one entry.
  Packet early =
      Read(Build(SceneOf({Para(Paragraph::kDialog, u"a", {u"X"}), Para(Paragraph::kCharacter, u"b", {u"A"}),
                          Para(Paragraph::kDialog, u"c", {u"Y"})}))[0]);
  EXPECT_EQ(early.dialog, std::vector<std::string>{"A|X  Y"});

  // Only heading: setting, location, time, name and number; nothing else.
  Packet heading = Read(Build(SceneOf({Para(Paragraph::kSceneHeading, u"a", {u"INT. OLD"}),
                                       Para(Paragraph::kSceneHeading, u"b", {u"INT. KITCHEN - NIGHT"})},
                                      u"12"))[0]);
  EXPECT_EQ(heading.values.size(), 5u);
  EXPECT_EQ(heading.values["xmpDM:shotName"], "INT. - KITCHEN - NIGHT - 12");
}

TEST(SceneXMPTest, SceneNumbersAndDurations) {
  auto first = [](ScenePtr s, int32_t index) { return Read(Build(s, index)[0]); };
  auto action = [] { return std::vector<ParagraphPtr>{Para(Paragraph::kAction, u"a", {u"x"})}; };
  Packet p5 = first(SceneOf(action(), u""), 5);
  EXPECT_EQ(p5.values["xmpDM:scene"], "005");
  EXPECT_EQ(p5.values["xmpDM:shotName"], "005");
  Packet withHeading = first(SceneOf({Para(Paragraph::kSceneHeading, u"a", {u"KITCHEN"})}, u""), 5);
  EXPECT_EQ(withHeading.values["xmpDM:shotName"], "KITCHEN - 005");
  // Three digits is a minimum width, not a limit.
  EXPECT_EQ(first(SceneOf(action(), u""), 1234).values["xmpDM:scene"], "1234");

  // Each text splits at colons into hours, minutes and seconds from the left. " 2: x:5" gives 2 *
  // 3600 + 0 + 5 = 7205, since x reads as 0; the largest row gives 2147483647 * 3600 =
  // 7730941129200.
  const struct {
    const char16_t* text;
    const char* seconds;  // null: no duration written
  } durations[] = {
      {u"00:01:30", "90"},
      {u"1:30", "5400"},
      {u"1", "3600"},
      {u" 2: x:5", "7205"},
      {u"0:0:0", nullptr},
      {u"abc", nullptr},
      {u"::", nullptr},
      {u"0:0:1:99", "1"},
      {u"-1:0:0", "-3600"},
      {u"99999999999:0:0", "7730941129200"},  // pieces saturate at 32 bits; the sum is 64-bit
  };
  for (const auto& d : durations) {
    Packet p = first(SceneOf(action(), u"1", d.text), 1);
    auto it = p.values.find("xmpDM:duration/xmpDM:value");
    if (!d.seconds) {
      EXPECT_EQ(it, p.values.end());
    } else {
      ASSERT_NE(it, p.values.end());
      EXPECT_EQ(it->second, d.seconds);
      EXPECT_EQ(p.values["xmpDM:duration/xmpDM:scale"], "1/1");
    }
  }
}

TEST(SceneXMPTest, HeadingSplit) {
  // Expected splits of SceneHeading, seen through the packet. The first hyphen parts location from
  // time, so HALL-WAY is cut there, though the leading hyphen of -DAWN cuts nothing. Without a
  // hyphen a closing time word is still found and comes out in title case: FIELD MORNING leaves
  // FIELD, while LATE NIGHT, with nothing else there, also stays as the location.
  const struct {
    const char16_t* heading;
    const char* setting;
    const char* location;
    const char* time;
  } cases[] = {
      {u"INT. KITCHEN - NIGHT", "INT.", "KITCHEN", "NIGHT"},
      {u"P.O.V. CAR - DAY", "P.O.V.", "CAR", "DAY"},
      {u"p.o.v. car - day", "P.O.V.", "car", "day"},
      {u"EXT. FIELD MORNING", "EXT.", "FIELD", "Morning"},
      {u"EXT. HOUSE - GARDEN - DAY", "EXT.", "HOUSE", "GARDEN - DAY"},
      {u"KITCHEN", "", "KITCHEN", ""},
      {u"LATE NIGHT", "", "LATE NIGHT", "Late Night"},
      {u"INT. HALL-WAY - NIGHT", "INT.", "HALL", "WAY - NIGHT"},
      {u"  INT...  BARN - Evening", "INT.", "BARN", "Evening"},
      {u"-DAWN", "", "-DAWN", ""},
      {u"EXT. HOLIDAY", "EXT.", "HOLIDAY", ""},  // a time word must stand on its own
      {u"INT.", "INT.", "", ""},
  };
  for (const auto& c : cases) {
    Packet p = Read(Build(SceneOf({Para(Paragraph::kSceneHeading, u"a", {c.heading})}))[0]);
    // operator[] reads a missing property as empty, so an empty expectation covers both. The
    // message takes five units of the heading, so a row needs at least four characters before its
    // terminator.
    EXPECT_EQ(p.values["xmpScript:sceneSetting"], c.setting) << std::string(c.heading, c.heading + 5);
    EXPECT_EQ(p.values["xmpDM:shotLocation"], c.location) << c.location;
    EXPECT_EQ(p.values["xmpScript:sceneTimeOfDay"], c.time) << c.location;
  }
}

TEST(SceneXMPTest, TextThatXmpCannotCarryDropsOnlyThatProperty) {
  // A control character is refused by the XMP layer: the action goes missing, the rest stays.
  Packet p = Read(Build(SceneOf({Para(Paragraph::kSceneHeading, u"a", {u"INT. ROOM - DAY"}),
                                 Para(Paragraph::kAction, u"b", {u"bell \x07 rings"})}))[0]);
  EXPECT_EQ(p.values.count("xmpScript:action"), 0u);
  EXPECT_EQ(p.values["xmpDM:shotLocation"], "ROOM");
}

TEST(SceneXMPTest, TraverseStoryReportsAndDumps) {
  std::u16string report = u"untouched";
  EXPECT_FALSE(TraverseStory(nullptr, report));
  EXPECT_EQ(report, u"Plotwell Ptr is NULL");

  PlotwellPtr bare(new Plotwell());
  // Set again so that the next check shows a story without a document leaving the report alone.
  report = u"untouched";
  EXPECT_TRUE(TraverseStory(bare, report));
  EXPECT_EQ(report, u"untouched");

  const std::string tmp = std::getenv("KELVRA_TEST_TMP");
  // TraverseStory reads TMPDIR at each call, so this must come before it. The value stays set for
  // later code in this process.
  setenv("TMPDIR", tmp.c_str(), 1);
  PlotwellPtr story(new Plotwell());
  story->m_version = u"1.0";
  story->m_document = new Document();
  story->m_document->m_version = u"2";
  // The story has comments but no body, which brings out both the extra report line and the dump
  // of comment scenes.
  CommentStreamPtr notes(new CommentStream());
  notes->m_section = new Section();
  notes->m_section->m_scenes.push_back(SceneOf({Para(Paragraph::kAction, u"a", {u"note"})}));
  story->m_document->m_commentStreams.push_back(notes);
  const std::string dump = tmp + "/zulTestXMPBufferDumpFile_Scene_1_Shot_1.txt";
  // Removes a dump from an earlier run, which could otherwise let the check below pass without a
  // new file.
  std::remove(dump.c_str());
  EXPECT_TRUE(TraverseStory(story, report));
  EXPECT_EQ(report, u"Story Version: 1.0  Document Version: 2\nThe pltx file had no body?");
  std::ifstream in(dump);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("<xmpScript:action>note</xmpScript:action>"), std::string::npos);
}

}  // namespace
