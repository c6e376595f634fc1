/*
 * Converts sets of paths to and from XML text, and keeps a process-wide map from namespace URI to
 * schema definition. Writing escapes each attribute value; reading runs the XML parser with a
 * handler that gathers paths and notes whatever does not belong. The map sits behind one mutex
 * that both registering and looking up take.
 */
#include "yulmetadata/PathSets.h"

#include <map>
#include <mutex>

#include "yulcore/Utf16.h"
#include "yulcore/XmlEscape.h"
#include "yulcore/XmlParser.h"

namespace yulmetadata {

namespace {

// Faults are only noted in bad while parsing goes on, so the flags mean something only once the
// parser has finished. A path element counts only after md.paths was seen.
class PathsHandler : public yulcore::xml::AbstractParseHandler {
 public:
  std::set<Path> paths;
  bool root = false, bad = false;

  void StartDocument() override {}
  void EndDocument() override {}
  void Characters(const std::u16string&) override {}
  void EndElement(const std::u16string&) override {}
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attributes) override {
    if (name == u"md.paths") {
      root = true;
    } else if (name == u"path" && root) {
      Path path;
      path.namespace_ = Attribute(attributes, u"namespace");
      path.description = Attribute(attributes, u"description");
      path.entry_name = Attribute(attributes, u"entry");
      // These two texts order and identify a Path, so both are required, while a missing entry is
      // accepted as empty. Of two elements with the same pair the set keeps the first.
      if (path.namespace_.empty() || path.description.empty())
        bad = true;
      else
        paths.insert(path);
    } else {
      bad = true;
    }
  }

 private:
  static std::string Attribute(const yulcore::xml::AttributeMap& attributes, const char16_t* key) {
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : yulcore::ToUTF8(it->second);
  }
};

struct SchemaRegister {
  std::mutex mutex;
  std::map<std::string, SchemaDefinitionPtr> byURI;
};

// Built on first use, so schemas can be registered even while other static objects are being
// initialised.
SchemaRegister& Register() {
  static SchemaRegister instance;
  return instance;
}

void AppendAttribute(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "=\"";
  yulcore::xml::AppendEscaped(out, value);
  out += '"';
}

}  // namespace

std::string IncludedLeafPathsAsXMLString(const std::set<Path>& paths) {
  std::string out = "<md.paths>";
  for (const Path& path : paths) {
    out += "<path";
    AppendAttribute(out, "namespace", path.namespace_);
    AppendAttribute(out, "description", path.description);
    AppendAttribute(out, "entry", path.entry_name);
    out += "/>";
  }
  out += "</md.paths>";
  return out;
}

bool ReadIncludedLeafPathsAsXMLString(const std::string& text, std::set<Path>& paths) {
  PathsHandler handler;
  auto parser = yulcore::xml::GetParser(&handler);
  // The caller's set is assigned only after all these checks, so a text that fails halfway cannot
  // leave it partly filled.
  if (!parser || !parser->ParseBuffer(text.data(), text.size()) || !handler.root || handler.bad) return false;
  paths = std::move(handler.paths);
  return true;
}

SchemaDefinitionPtr NamespaceDefinition(const std::string& namespaceURI) {
  std::lock_guard hold(Register().mutex);
  auto it = Register().byURI.find(namespaceURI);
  // The pointer is copied while the lock is held. The caller's copy keeps its definition alive
  // even if a later schema takes the same URI.
  return it == Register().byURI.end() ? nullptr : it->second;
}

void RegisterSchemaDefinition(const SchemaDefinitionPtr& schema) {
  if (!schema) return;
  std::lock_guard hold(Register().mutex);
  Register().byURI[schema->namespaceURI] = schema;
}

}  // namespace yulmetadata
