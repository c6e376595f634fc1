/*
 * Runs script text through ScriptEngine and checks the UTF-16 text that comes back: plain values,
 * errors, scripts read from a file, and native objects registered as globals. For plain values the
 * expected texts are not written down here: NodeTexts writes the expressions to a file, has a node
 * process evaluate them and decodes its lines, so a run needs node at KELVRA_NODE. Each test makes
 * an engine of its own, and within a test the globals carry over from one call to the next, which
 * later checks in that test rely on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Source/TestScripting/ScriptEngine.h"
#include "yulcore/Utf16.h"

namespace kelvra::testengine {
namespace {

std::string TempDir() {
  const char* dir = std::getenv("KELVRA_TEST_TMP");
  return dir ? dir : "/tmp";
}

// Each expression's text as node writes it (String(value)), one JSON text
// per line; node is the judge, it shares nothing with the engine.
std::vector<std::string> NodeTexts(const std::vector<std::string>& expressions) {
  const std::string input = TempDir() + "/node-expressions.json";
  {
    // The enclosing block ends the stream's life, so the whole array is on disk before node opens
    // the file.
    std::ofstream out(input, std::ios::binary);
    out << "[";
    for (std::size_t i = 0; i < expressions.size(); ++i) {
      if (i) out << ",";
      out << "\"";
      for (char c : expressions[i]) {
        if (c == '"' || c == '\\') out << '\\';
        out << c;
      }
      out << "\"";
    }
    out << "]";
  }
  // The script uses single quotes alone because the shell sees it inside double quotes. The
  // indirect eval runs in the global scope, where the loop's own e and t are out of reach. A throw
  // still prints a line, THROWS, so the answers stay in step with the expressions.
  const std::string command =
      std::string(KELVRA_NODE) +
      " -e \"const fs=require('fs');for(const e of JSON.parse(fs.readFileSync(process.argv[1],"
      "'utf8'))){let t;try{t=String((0,eval)(e));}catch(x){t='THROWS';}"
      "console.log(JSON.stringify(t));}\" " +
      input;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::vector<std::string> texts;
  // A node that cannot be started prints no line, so it ends like a failed popen: with too few
  // texts, which the caller's size check reports.
  if (pipe == nullptr) return texts;
  // An answer must fit in here with its newline; a longer one would be read as two texts and shift
  // all that follow.
  char line[65536];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string json(line);
    while (!json.empty() && (json.back() == '\n' || json.back() == '\r')) json.pop_back();
    // JSON.stringify of a string: quotes, \" \\ \n and \uXXXX escapes.
    std::string text;
    // Runs from after the opening quote to before the closing one.
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
      if (json[i] == '\\') {
        const char e = json[++i];
        if (e == 'n')
          text += '\n';
        else if (e == 't')
          text += '\t';
        else if (e == 'u') {
          // The index stands on the u, so the digits are the next four characters. Adding 4 leaves
          // it on the last digit and the loop's own step moves past it. A lone surrogate is kept,
          // as the engine's side of the comparison keeps it.
          const unsigned code = static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
          std::u16string unit(1, static_cast<char16_t>(code));
          text += yulcore::ToUTF8(unit, yulcore::UnpairedSurrogates::kKeep);
          i += 4;
        } else
          text += e;
      } else {
        text += json[i];
      }
    }
    texts.push_back(text);
  }
  ::pclose(pipe);
  return texts;
}

TEST(ScriptEngineTest, FortyExpressionsGiveNodesTexts) {
  // Chosen for the edges of number and value formatting: 0.000001 stays decimal while 1e-7 takes
  // an exponent, 2**53+1 rounds to 9007199254740992, -0 prints as 0, 1.5e300*1e10 overflows to
  // Infinity, the clapper's length is 2 UTF-16 units, and [null,undefined,1] gives ",,1".
  const std::vector<std::string> expressions = {"0.1+0.2",
                                                "1e21",
                                                "1e-7",
                                                "-0",
                                                "1/3",
                                                "2**53+1",
                                                "123456789012345678901",
                                                "0.000001",
                                                "1.5e300*1e10",
                                                "-1/0",
                                                "0/0",
                                                "255..toString(16)",
                                                "(1234.5678).toFixed(2)",
                                                "Number.MAX_VALUE",
                                                "Number.MIN_VALUE",
                                                "5e-324",
                                                "-1e-7",
                                                "100",
                                                "'Grüße aus Köln'",
                                                "'東京の撮影'",
                                                "'🎬 take 3'",
                                                "'🎬'.length",
                                                "'a\\u00e9b'",
                                                "'x'.repeat(3)",
                                                "[1,2,3]",
                                                "[1,[2,[3]]]",
                                                "[null,undefined,1]",
                                                "[]",
                                                "({})",
                                                "({a:1}).a",
                                                "typeof 1",
                                                "typeof 'x'",
                                                "typeof null",
                                                "typeof undefined",
                                                "typeof {}",
                                                "typeof function(){}",
                                                "true && 'yes'",
                                                "null",
                                                "undefined",
                                                "[1,2].map(function(x){return x*2})"};
  // A comma missing from the list would silently join two neighbouring literals into one
  // expression; the count catches that.
  ASSERT_EQ(expressions.size(), 40u);
  const std::vector<std::string> expected = NodeTexts(expressions);
  // Must stop the test here, because the loop below indexes the expected texts by expression.
  ASSERT_EQ(expected.size(), expressions.size()) << "node did not answer";
  boost::intrusive_ptr<ScriptEngine> engine(new ScriptEngine("test"));
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    EXPECT_EQ(yulcore::ToUTF8(engine->ProcessJaxtel(yulcore::ToUTF16(expressions[i])),
                              yulcore::UnpairedSurrogates::kKeep),
              expected[i])
        << expressions[i];
  }
}

TEST(ScriptEngineTest, ErrorsGiveTheEnginesTextAndTheNextRunStartsClean) {
  boost::intrusive_ptr<ScriptEngine> engine(new ScriptEngine("test"));
  // An empty script gives an empty text, not "undefined".
  EXPECT_EQ(engine->ProcessJaxtel(u""), u"");
  const std::u16string error = engine->ProcessJaxtel(u"1 +");
  // Only the start is compared, so the rest of the message is free to differ.
  EXPECT_EQ(error.rfind(u"SyntaxError", 0), 0u) << yulcore::ToUTF8(error);
  // The failure shows in the returned text alone: the engine underneath is already back in its
  // succeeded state, ready for the next script.
  EXPECT_TRUE(engine->GetImplEngine()->succeeded());
  EXPECT_EQ(engine->ProcessJaxtel(u"1+1"), u"2");
  EXPECT_EQ(engine->ProcessJaxtel(u"throw new RangeError('out')"), u"RangeError: out");
  // A var at the top level becomes a global, so the next call still finds it.
  EXPECT_EQ(engine->ProcessJaxtel(u"var kept = 7; kept"), u"7");
  EXPECT_EQ(engine->ProcessJaxtel(u"kept * 2"), u"14");
}

TEST(ScriptEngineTest, Utf8ScriptFileKeepsItsCharacters) {
  boost::intrusive_ptr<ScriptEngine> engine(new ScriptEngine("test"));
  const std::string path = TempDir() + "/script-utf8.js";
  {
    std::ofstream out(path, std::ios::binary);
    // The file's value is that of its last expression. The length is counted in UTF-16 units: 6
    // for the first word with its comma, a space, 2, a space, and 2 for the surrogate pair make
    // 12. Taken one unit per byte, the same text would give 20.
    out << "var s = 'Grüße, 東京 🎬';\ns + '|' + s.length;\n";
  }
  EXPECT_EQ(engine->ProcessJaxtelFile(yulcore::ToUTF16(path)), u"Grüße, 東京 🎬|12");
  // An empty path and a file that does not exist both give an empty text and no error text.
  EXPECT_EQ(engine->ProcessJaxtelFile(u""), u"");
  EXPECT_EQ(engine->ProcessJaxtelFile(yulcore::ToUTF16(TempDir() + "/no-such-script.js")), u"");
}

TEST(ScriptEngineTest, RegisteredObjectsAreGlobalsFoundByDottedPath) {
  boost::intrusive_ptr<ScriptEngine> engine(new ScriptEngine("test"));
  ScriptObject::Ptr app(new ScriptObject());
  ScriptObject::Ptr test(new ScriptObject());
  engine->RegisterScriptObject("app", app);
  // The child is added after its parent was registered, and scripts must still see it.
  app->RegisterChildObject("test", test);
  EXPECT_EQ(engine->GetScriptObject("app"), app);
  // One trailing dot is ignored, but an empty part in the middle, an empty path or an unknown name
  // finds nothing.
  EXPECT_EQ(engine->GetScriptObject("app."), app);
  EXPECT_EQ(engine->GetScriptObject("app.test"), test);
  EXPECT_FALSE(engine->GetScriptObject("app..test"));
  EXPECT_FALSE(engine->GetScriptObject(""));
  EXPECT_FALSE(engine->GetScriptObject("nobody"));
  EXPECT_EQ(engine->ProcessJaxtel(u"typeof app + ' ' + typeof app.test + ' ' + typeof nobody"),
            u"object object undefined");
  // A second object under the name replaces the first for scripts; the
  // first one, still held by a script, is cut off.
  EXPECT_EQ(engine->ProcessJaxtel(u"var old = app; old.mark = 1; old.mark"), u"1");
  ScriptObject::Ptr second(new ScriptObject());
  engine->RegisterScriptObject("app", second);
  // The mark was set on the first object and does not pass to the second, so reading it here is
  // merely undefined.
  EXPECT_EQ(engine->ProcessJaxtel(u"app.mark"), u"undefined");
  // The old reference still exists but raises error 45 on access; the catch block's value becomes
  // the script's result.
  EXPECT_EQ(engine->ProcessJaxtel(u"try { old.mark } catch (e) { e.number }"), u"45");
}

}  // namespace
}  // namespace kelvra::testengine
