/*
 * Turns property path text into steps and builds path text from names, indexes and languages.
 * Parse walks the text once from left to right, giving bracket bodies to ParseBracket and names to
 * SplitQName, which resolves prefixes through the process-wide namespace table. Composing a field
 * or qualifier looks up the prefix from the URI instead, so names need a registered namespace in
 * both directions. Languages pass through NormalizeLang on both sides, which makes selectors agree
 * in case.
 */
#include "xmp/XMPPath.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "xmp/XMPNamespaces.h"
#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

// Splits at the first colon and needs text on both sides, so "title", ":title" and "dc:" all fail.
// A malformed name gives BadXPath, a well-formed one with an unknown prefix BadSchema.
void SplitQName(std::string_view qname, std::string* ns, std::string* local) {
  size_t colon = qname.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == qname.size())
    throw XMP_Error(kXMPErr_BadXPath, "Path step is not a qualified name: " + std::string(qname));
  const std::string prefix(qname.substr(0, colon));
  local->assign(qname.substr(colon + 1));
  if (!IsValidXmlName(prefix) || !IsValidXmlName(*local))
    throw XMP_Error(kXMPErr_BadXPath, "Path step is not a valid XML name: " + std::string(qname));
  if (!XMPNamespaces::Instance().UriOf(prefix, ns))
    throw XMP_Error(kXMPErr_BadSchema, "Unregistered namespace prefix: " + prefix);
}

// The end of the name that starts at `pos`: the next '/' or '[', or the end.
size_t NameEnd(const std::string& path, size_t pos) {
  while (pos < path.size() && path[pos] != '/' && path[pos] != '[') ++pos;
  return pos;
}

XMPPathStep ParseBracket(const std::string& body) {
  XMPPathStep step;
  if (body == "last()") {
    step.kind = XMPPathStep::kLast;
    return step;
  }
  if (!body.empty() && std::isdigit(static_cast<unsigned char>(body[0]))) {
    long long n = 0;
    for (char c : body) {
      if (!std::isdigit(static_cast<unsigned char>(c))) throw XMP_Error(kXMPErr_BadXPath, "Bad array index");
      n = n * 10 + (c - '0');
      // Tested after each digit, so n can't overflow however long the text is: 2147483647 is the
      // largest index and 2147483648 throws.
      if (n > 0x7FFFFFFF) throw XMP_Error(kXMPErr_BadXPath, "Array index out of range");
    }
    // Indexes count from 1, so [0] and [00] end here.
    if (n < 1) throw XMP_Error(kXMPErr_BadXPath, "Array index must be at least 1");
    step.kind = XMPPathStep::kIndex;
    step.index = static_cast<XMP_Index>(n);
    return step;
  }
  // Language selector: ?xml:lang="value" (also accepted with @ and single quotes).
  if (body.size() > 11 && (body[0] == '?' || body[0] == '@') && body.compare(1, 9, "xml:lang=") == 0) {
    // The value starts at offset 10, behind the one-character mark and the nine characters of
    // xml:lang=. For ?xml:lang="EN" this leaves "EN" with its quotes, and step.lang becomes en.
    std::string quoted = body.substr(10);
    if (quoted.size() >= 2 && (quoted[0] == '"' || quoted[0] == '\'') && quoted.back() == quoted[0]) {
      step.kind = XMPPathStep::kLangSelector;
      step.lang = XMPPath::NormalizeLang(quoted.substr(1, quoted.size() - 2));
      return step;
    }
  }
  throw XMP_Error(kXMPErr_BadXPath, "Unsupported array selector: [" + body + "]");
}

}  // namespace

std::vector<XMPPathStep> XMPPath::Parse(const std::string& schemaNS, const std::string& path) {
  if (path.empty()) throw XMP_Error(kXMPErr_BadXPath, "Empty property path");
  std::vector<XMPPathStep> steps;
  // A step starts at the beginning and at most at each separator: the steps
  // of a usual path take one allocation, and none is moved while they are
  // added. A long run of separators reserves no more than a usual path.
  constexpr std::ptrdiff_t kUsualSteps = 8;
  // The path dc:title[2]/?xml:lang has two separators, so room for three steps is reserved. The
  // limit is a ptrdiff_t because std::min needs both arguments of one type and count_if returns
  // that one.
  steps.reserve(static_cast<size_t>(
      1 + std::min(kUsualSteps,
                   std::count_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '['; }))));
  size_t pos = 0;
  bool first = true;
  while (pos < path.size()) {
    if (path[pos] == '[') {
      if (first) throw XMP_Error(kXMPErr_BadXPath, "Path must begin with a name");
      // Find the closing bracket outside quotes.
      size_t end = pos + 1;
      // A ] inside quotes doesn't end the selector. Only the character that opened the quotes
      // closes them, so an apostrophe within double quotes is plain text.
      char quote = 0;
      for (; end < path.size(); ++end) {
        char c = path[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == ']') {
          break;
        }
      }
      if (end >= path.size()) throw XMP_Error(kXMPErr_BadXPath, "Missing ] in path");
      steps.push_back(ParseBracket(path.substr(pos + 1, end - pos - 1)));
      pos = end + 1;
      continue;
    }
    bool qualifier = false;
    // A name ends at a separator or at the end of the path, but any text may follow a closing
    // bracket: the x in dc:title[1]x is caught here.
    if (!first) {
      if (path[pos] != '/') throw XMP_Error(kXMPErr_BadXPath, "Expected / or [ in path");
      ++pos;
      if (pos < path.size() && path[pos] == '?') {
        qualifier = true;
        ++pos;
      }
    }
    // A doubled or trailing slash gives an empty name, which SplitQName rejects.
    const size_t end = NameEnd(path, pos);
    XMPPathStep step;
    step.kind = qualifier ? XMPPathStep::kQualifier : XMPPathStep::kField;
    SplitQName(std::string_view(path).substr(pos, end - pos), &step.ns, &step.local);
    // Only the first name is held to the schema; later fields and qualifiers may come from other
    // namespaces. An empty schemaNS turns the test off.
    if (first && !schemaNS.empty() && step.ns != schemaNS)
      throw XMP_Error(kXMPErr_BadSchema, "Schema namespace does not match the path prefix");
    steps.push_back(std::move(step));
    first = false;
    pos = end;
  }
  return steps;
}

std::string XMPPath::PrefixedName(const std::string& ns, const std::string& local) {
  std::string prefix;
  if (!XMPNamespaces::Instance().PrefixOf(ns, &prefix))
    throw XMP_Error(kXMPErr_BadSchema, "Unregistered namespace URI: " + ns);
  return prefix + ":" + local;
}

std::string XMPPath::ComposeArrayItem(const std::string& arrayName, XMP_Index index) {
  // The last-item constant is -1, so it has to be handled before the range test below.
  if (index == kXMP_ArrayLastItem) return arrayName + "[last()]";
  if (index < 1) throw XMP_Error(kXMPErr_BadIndex, "Array index must be at least 1");
  return arrayName + "[" + std::to_string(index) + "]";
}

std::string XMPPath::ComposeStructField(const std::string& structName, const std::string& fieldNS,
                                        const std::string& fieldName) {
  if (!IsValidXmlName(fieldName)) throw XMP_Error(kXMPErr_BadXPath, "Bad field name");
  return structName + "/" + PrefixedName(fieldNS, fieldName);
}

std::string XMPPath::ComposeQualifier(const std::string& propName, const std::string& qualNS,
                                      const std::string& qualName) {
  if (!IsValidXmlName(qualName)) throw XMP_Error(kXMPErr_BadXPath, "Bad qualifier name");
  return propName + "/?" + PrefixedName(qualNS, qualName);
}

std::string XMPPath::ComposeLangSelector(const std::string& arrayName, const std::string& lang) {
  return arrayName + "[?xml:lang=\"" + NormalizeLang(lang) + "\"]";
}

// Lowers A to Z only, whatever the locale: en-US becomes en-us, and other bytes stay.
std::string XMPPath::NormalizeLang(const std::string& lang) {
  if (lang == "x-default") return lang;
  std::string out = lang;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace xmp
