/*
 * Runs one table of texts through AppendEscaped under several rule sets, in 8-bit and then in
 * UTF-16 form. The rules choose whether double quotes are escaped and which control characters
 * become references, decimal or hexadecimal: a tab is &#9; under one set and &#x9; under another.
 */
#include <gtest/gtest.h>

#include "yulcore/XmlEscape.h"

namespace {

using yulcore::xml::AppendEscaped;
using yulcore::xml::EscapeRules;

TEST(XmlEscapeTest, EachWritersRulesGiveItsBytes) {
  // The rule sets the program's writers use, each with the bytes it must keep.
  const EscapeRules defaults;
  const EscapeRules markupOnly{.quote = true, .references = ""};
  const EscapeRules bareText{.quote = false, .references = ""};
  const EscapeRules scriptAttribute{.quote = true, .references = "\n"};
  const EscapeRules rdfAttribute{.quote = true, .references = "\t\n\r", .hex = true};
  const EscapeRules rdfText{.quote = false, .references = "\r", .hex = true};
  const EscapeRules exactText{.quote = true, .references = "\t\n\v\f\r"};
  struct Case {
    const EscapeRules* rules;
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {&defaults, "", ""},
      {&defaults, "plain take 01", "plain take 01"},
      {&defaults, "a<b>c&d\"e'f", "a&lt;b&gt;c&amp;d&quot;e'f"},
      {&defaults, "line\r\nnext\tcol", "line&#13;\nnext\tcol"},
      {&defaults, "&amp;", "&amp;amp;"},
      {&defaults, "caf\xC3\xA9", "caf\xC3\xA9"},
      {&markupOnly, "\"\r\n", "&quot;\r\n"},
      {&bareText, "\"<\n", "\"&lt;\n"},
      {&scriptAttribute, "a\"b\nc\r\t", "a&quot;b&#10;c\r\t"},
      {&rdfAttribute, "\t\n\r\"", "&#x9;&#xA;&#xD;&quot;"},
      {&rdfText, "\t\n\r\"", "\t\n&#xD;\""},
      {&exactText, "\t\n\v\f\r x", "&#9;&#10;&#11;&#12;&#13; x"},
      {&exactText, std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    // Starting from a bare < shows that the call appends: text already in the string is neither
    // cleared nor escaped.
    std::string out = "<";
    AppendEscaped(out, c.text, *c.rules);
    EXPECT_EQ(out, "<" + c.escaped) << c.text;

    // The UTF-16 form writes the same units.
    std::u16string wide = u"<";
    // Each byte is widened to one unit without decoding, so \xC3\xA9 becomes two units; both sides
    // are built alike and still compare equal.
    AppendEscaped(wide, std::u16string(c.text.begin(), c.text.end()), *c.rules);
    EXPECT_EQ(wide, u"<" + std::u16string(c.escaped.begin(), c.escaped.end())) << c.text;
  }
  // Real UTF-16 text, which the widened bytes above never give: a surrogate pair must come through
  // whole.
  std::u16string wide;
  AppendEscaped(wide, u"\u20AC<\U0001F3A5");
  EXPECT_EQ(wide, u"\u20AC&lt;\U0001F3A5");
}

}  // namespace
