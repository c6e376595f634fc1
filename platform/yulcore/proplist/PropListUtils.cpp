/*
 * Turns a property archive in XML into a PropList and back. Reading follows the parser's events:
 * the Reader keeps one Level for each open element on a stack, and an element that ends is popped
 * and hands its result to its parent. The first error is kept and later events are ignored.
 * Writing walks the list recursively and appends to one string.
 */
#include "yulcore/proplist/PropListUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "yulcore/XmlEscape.h"
#include "yulcore/XmlParser.h"

namespace yulcore::proplist::utils {

namespace {

// What an open element is, which decides what may stand inside it. Scalar covers int, float, true,
// false, string and ustring.
enum class Frame { Map, List, Pair, Key, Array, Scalar };

struct Level {
  explicit Level(Frame f, PropList* l = nullptr) : frame(f), list(l) {}

  Frame frame;
  // The caller's list in a Map frame; in a List frame the level owns it until the element ends.
  PropList* list = nullptr;                  // Map, List
  std::vector<PropValue>* values = nullptr;  // Array
  std::string key;                           // Pair: its key once read
  bool keyRead = false;
  // Optional, so that a pair with no value yet differs from one holding a default int.
  std::optional<PropValue> value;  // Pair: its value once read
  PropValue scalar;                // Scalar being read
  std::u16string text;             // Key, Scalar
};

class Reader : public xml::AbstractParseHandler {
 public:
  explicit Reader(PropList& out) : out_(out) {}

  void StartDocument() override {}
  void EndDocument() override {
    if (!failed_ && !sawRoot_) Fail("no prop.map element");
  }

  void StartElement(const std::u16string& wname, const xml::AttributeMap& attrs) override {
    // Events may still arrive after a failure; skipping them leaves the first error standing.
    if (failed_) return;
    std::string name = ToUTF8(wname);
    // Counts open elements, so each nested list costs two levels, its prop.pair and its prop.list.
    // This also bounds the recursion when a list that was read is written or destroyed.
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) return Fail("nested too deeply");
    if (stack_.empty()) {
      if (sawRoot_ || name != "prop.map") return Fail("the document is not a prop.map");
      auto version = attrs.find(u"version");
      if (version == attrs.end() || version->second != u"4") return Fail("only prop.map version 4 is read");
      sawRoot_ = true;
      // Pairs go straight into the caller's list, which is why ReadPropList clears it after a
      // failure.
      stack_.push_back(Level(Frame::Map, &out_));
      return;
    }
    // A push may move the stack's storage, so this reference is not used after one.
    Level& top = stack_.back();
    switch (top.frame) {
      case Frame::Map:
      case Frame::List:
        if (name != "prop.pair") return Fail("<" + name + "> where a prop.pair belongs");
        stack_.push_back(Level(Frame::Pair));
        return;
      case Frame::Pair:
        if (!top.keyRead) {
          if (name != "key") return Fail("<" + name + "> before the pair's key");
          stack_.push_back(Level(Frame::Key));
          return;
        }
        if (top.value) return Fail("a second value for the key");
        return StartValue(name, attrs);
      case Frame::Array:
        return StartValue(name, attrs);
      case Frame::Key:
      case Frame::Scalar:
        return Fail("<" + name + "> inside a text value");
    }
  }

  void EndElement(const std::u16string&) override {
    if (failed_ || stack_.empty()) return;
    // Taken off first, so that stack_.back() below is the parent. The destructor no longer reaches
    // a raw list or array held here, so the cases below must hand it on or delete it.
    Level level = std::move(stack_.back());
    stack_.pop_back();
    switch (level.frame) {
      case Frame::Map:
        return;
      case Frame::Key: {
        Level& pair = stack_.back();
        // Keys are kept with their white space, unlike numbers, which are trimmed.
        pair.key = ToUTF8(level.text);
        pair.keyRead = true;
        return;
      }
      case Frame::Pair: {
        if (!level.keyRead) return Fail("a prop.pair without a key");
        if (!level.value) return Fail("no value for the key");
        // A pair opens only inside a Map or List frame, and both have their list set.
        PropList* list = stack_.back().list;
        // Refused here because Set would quietly replace the earlier value. The pair is already
        // off the stack, so its key is passed along for the error's path.
        if (list->Has(level.key)) return Fail("the key appears twice", level.key);
        list->Set(level.key, std::move(*level.value));
        return;
      }
      case Frame::List: {
        // The shared pointer takes over the list that StartValue allocated.
        Deliver(PropValue::List(std::shared_ptr<PropList>(level.list)));
        return;
      }
      case Frame::Array: {
        PropValue v = PropValue::Array(std::move(*level.values));
        delete level.values;
        Deliver(std::move(v));
        return;
      }
      case Frame::Scalar: {
        PropValue v = std::move(level.scalar);
        if (!Finish(v, level.text)) return;
        Deliver(std::move(v));
        return;
      }
    }
  }

  void Characters(const std::u16string& text) override {
    if (failed_ || stack_.empty()) return;
    Level& top = stack_.back();
    // Appended, since a parser may deliver one text in several pieces. Text elsewhere, such as the
    // indentation between pairs, is dropped.
    if (top.frame == Frame::Key || top.frame == Frame::Scalar) top.text += text;
  }

  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }

  ~Reader() override {
    // Free the lists and arrays of an interrupted parse.
    for (Level& level : stack_) {
      // A Map frame's list belongs to the caller and is left alone.
      if (level.frame == Frame::List) delete level.list;
      if (level.frame == Frame::Array) delete level.values;
    }
  }

 private:
  // Opens a level for a value inside a pair or an array; the value is delivered only when its
  // element ends. An int without attributes is signed and 32 bits wide.
  void StartValue(const std::string& name, const xml::AttributeMap& attrs) {
    if (name == "prop.list") {
      stack_.push_back(Level(Frame::List, new PropList));
      return;
    }
    if (name == "array") {
      Level level(Frame::Array);
      level.values = new std::vector<PropValue>;
      stack_.push_back(std::move(level));
      return;
    }
    Level level(Frame::Scalar);
    if (name == "int") {
      level.scalar = PropValue::Int(0);
      auto type = attrs.find(u"type");
      if (type != attrs.end()) {
        if (type->second == u"unsigned")
          level.scalar.isSigned = false;
        else if (type->second != u"signed")
          return Fail("int type must be signed or unsigned");
      }
      auto size = attrs.find(u"size");
      if (size != attrs.end()) {
        std::string bits = ToUTF8(size->second);
        if (bits != "8" && bits != "16" && bits != "32" && bits != "64")
          return Fail("int size must be 8, 16, 32 or 64");
        // Cannot throw, as only the four spellings above get this far.
        level.scalar.bits = std::stoi(bits);
      }
    } else if (name == "float") {
      level.scalar = PropValue::Float(0);
    } else if (name == "true" || name == "false") {
      level.scalar = PropValue::Bool(name == "true");
    } else if (name == "string") {
      level.scalar = PropValue::String({});
    } else if (name == "ustring") {
      level.scalar = PropValue::UString({});
    } else {
      return Fail("unknown value <" + name + ">");
    }
    stack_.push_back(std::move(level));
  }

  // Turns the collected text into the value, or calls Fail and returns false. Numbers may have
  // white space around them but nothing else; strings keep every character. A bool was settled by
  // its element's name, so its text is ignored.
  bool Finish(PropValue& v, const std::u16string& wtext) {
    std::string text = ToUTF8(wtext);
    auto trimmed = [&] {
      std::size_t b = text.find_first_not_of(" \t\r\n");
      std::size_t e = text.find_last_not_of(" \t\r\n");
      return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
    };
    switch (v.kind) {
      case PropValue::Kind::Int: {
        std::string t = trimmed();
        const char* first = t.data();
        const char* last = t.data() + t.size();
        std::from_chars_result r;
        if (v.isSigned) {
          std::int64_t n = 0;
          r = std::from_chars(first, last, n);
          v.integer = n;
          if (r.ec == std::errc() && r.ptr == last && v.bits < 64) {
            // For 8 bits the limit is 1 << 7 = 128, so -128 to 127 pass and 128 is refused. At 64
            // bits from_chars checks the range itself.
            std::int64_t lim = std::int64_t(1) << (v.bits - 1);
            if (n < -lim || n >= lim) r.ec = std::errc::result_out_of_range;
          }
        } else {
          std::uint64_t n = 0;
          r = std::from_chars(first, last, n);
          // Kept as the same 64 bits, so the largest unsigned value is stored as -1; WriteValue
          // casts it back.
          v.integer = static_cast<std::int64_t>(n);
          // For 8 bits, 255 >> 8 is 0 and passes, while 256 >> 8 is 1 and is refused. The width
          // test comes first because shifting by 64 is undefined.
          if (r.ec == std::errc() && r.ptr == last && v.bits < 64 && n >> v.bits)
            r.ec = std::errc::result_out_of_range;
        }
        // The end pointer must reach the end of the text, or "12a" would pass as 12.
        if (t.empty() || r.ec != std::errc() || r.ptr != last) {
          Fail("\"" + t + "\" is not an int of " + std::to_string(v.bits) + " bits");
          return false;
        }
        return true;
      }
      case PropValue::Kind::Float: {
        std::string t = trimmed();
        double d = 0;
        auto r = std::from_chars(t.data(), t.data() + t.size(), d);
        // from_chars also accepts "inf" and "nan", so the value must be tested as finite.
        if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(d)) {
          Fail("\"" + t + "\" is not a float");
          return false;
        }
        v.number = d;
        return true;
      }
      case PropValue::Kind::String:
        v.text = std::move(text);
        return true;
      case PropValue::Kind::UString:
        // Taken from the UTF-16 text itself, which avoids a trip through UTF-8 that would replace
        // half a surrogate pair.
        v.utext = wtext;
        return true;
      default:
        return true;
    }
  }

  // Hands a finished value to the parent, which is a Pair or an Array since StartValue is called
  // only for those. The finished level must be popped before this.
  void Deliver(PropValue v) {
    Level& top = stack_.back();
    if (top.frame == Frame::Array)
      top.values->push_back(std::move(v));
    else
      top.value = std::move(v);
  }

  // Records the first error with the keys that lead to it: a fault in pair "b" of the list under
  // "a" starts with at "a/b". Pairs whose key is not yet read add nothing, nor do positions in an
  // array.
  void Fail(const std::string& what, const std::string& extraKey = {}) {
    if (failed_) return;
    failed_ = true;
    std::string path;
    for (const Level& level : stack_) {
      if (level.frame == Frame::Pair && level.keyRead) path += (path.empty() ? "" : "/") + level.key;
    }
    if (!extraKey.empty()) path += (path.empty() ? "" : "/") + extraKey;
    error_ = (path.empty() ? std::string() : "at \"" + path + "\": ") + what;
  }

  PropList& out_;
  std::vector<Level> stack_;
  bool sawRoot_ = false;
  bool failed_ = false;
  std::string error_;
};

void WriteValue(std::string& out, const PropValue& v, int indent);

// Writes the pairs in list order, one to a line, so that reading them back gives the same order.
void WritePairs(std::string& out, const PropList& list, int indent) {
  for (const auto& [key, value] : list.Pairs()) {
    out.append(indent, ' ');
    out += "<prop.pair><key>";
    // The default rules write a carriage return as a reference; raw, an XML reader would turn it
    // into a line feed.
    yulcore::xml::AppendEscaped(out, key);
    out += "</key>";
    WriteValue(out, value, indent);
    out += "</prop.pair>\n";
  }
}

void WriteValue(std::string& out, const PropValue& v, int indent) {
  switch (v.kind) {
    case PropValue::Kind::Int:
      out += "<int type=\"";
      out += v.isSigned ? "signed" : "unsigned";
      out += "\" size=\"" + std::to_string(v.bits) + "\">";
      out += v.isSigned ? std::to_string(v.integer) : std::to_string(static_cast<std::uint64_t>(v.integer));
      out += "</int>";
      return;
    case PropValue::Kind::Float: {
      char buffer[40];
      // Seventeen significant digits are enough to read back the same double: 0.1 goes out as
      // 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", v.number);
      out += "<float>";
      out += buffer;
      out += "</float>";
      return;
    }
    case PropValue::Kind::Bool:
      out += v.flag ? "<true/>" : "<false/>";
      return;
    case PropValue::Kind::String:
      out += "<string>";
      yulcore::xml::AppendEscaped(out, v.text);
      out += "</string>";
      return;
    case PropValue::Kind::UString:
      out += "<ustring>";
      // Half a surrogate pair goes out as U+FFFD here, which keeps the archive valid UTF-8.
      yulcore::xml::AppendEscaped(out, ToUTF8(v.utext));
      out += "</ustring>";
      return;
    case PropValue::Kind::List:
      out += "<prop.list>\n";
      // A null list is written as an empty one.
      if (v.list) WritePairs(out, *v.list, indent + 2);
      out.append(indent, ' ');
      out += "</prop.list>";
      return;
    case PropValue::Kind::Array:
      out += "<array>";
      for (const PropValue& item : v.array) WriteValue(out, item, indent + 2);
      out += "</array>";
      return;
  }
}

}  // namespace

bool ReadPropList(std::span<const std::uint8_t> bytes, PropList& out, std::string* error) {
  out.Clear();
  // Declared before the parser so that it is destroyed after it, since the handler must outlive
  // the parser.
  Reader reader(out);
  std::unique_ptr<xml::XmlParser> parser = xml::GetParser(&reader);
  // Well-formed XML can still be no property list, so the parser's success is not enough and the
  // reader is asked too.
  bool ok = parser && parser->ParseBuffer(bytes.data(), bytes.size()) && !reader.Failed();
  if (!ok) {
    // The reader's message comes first, as it names the key where reading stopped.
    if (error) *error = reader.Failed() ? reader.Error() : parser ? parser->ErrorText() : "no XML parser";
    out.Clear();
  }
  return ok;
}

std::string WritePropList(const PropList& list) {
  // The version must be the one StartElement accepts, or the archive would not read back.
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<prop.map version=\"4\">\n";
  WritePairs(out, list, 2);
  out += "</prop.map>\n";
  return out;
}

}  // namespace yulcore::proplist::utils
