/*
 * Turns the text of a property archive into a tree of UI nodes. Build parses the text, checks the
 * archive marker and hands the root list to BuildNode, which calls itself for the children.
 * Whichever step finds a fault records it through Fail and returns null, the callers above pass
 * the null on, and Build reports the message once at the end. The id map, the factory and the set
 * of seen ids are members set up by Build for the recursion, so a builder runs one Build at a
 * time.
 */
#include "yului/ui/UI_NodeBuilder.h"

#include "yulcore/ErrorManager.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/ui/UI_LayoutSection.h"
#include "yului/ui/UI_NodeAdapterBase.h"

namespace yului::ui {

namespace {

using yulcore::proplist::PropList;
using yulcore::proplist::PropListP;
using yulcore::proplist::PropValue;

constexpr const char* kBadLayoutKey = "$$$/yului/Error/BadLayout=The layout ^1 cannot be built: ^2";

// The size test comes first because the subtraction is unsigned and would wrap for a string
// shorter than `end`.
bool EndsWith(const std::u16string& s, std::u16string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

UI_NodeBuilder::UI_NodeBuilder(std::string layoutText, std::string resourceName)
    : text_(std::move(layoutText)), name_(std::move(resourceName)) {}

UI_NodeBuilder::UI_NodeBuilder(std::span<const std::uint8_t> layout, std::string resourceName)
    : text_(layout.begin(), layout.end()), name_(std::move(resourceName)) {}

// Keeps the first message and ignores later ones. An empty path leaves out the node part, for
// faults found before the root node is read.
void UI_NodeBuilder::Fail(const std::string& path, const std::string& what) {
  if (!error_.empty()) return;
  error_ = "layout \"" + name_ + "\"" + (path.empty() ? "" : ", node " + path) + ": " + what;
}

UI_NodeP UI_NodeBuilder::Build(drawbot::SupplierInterface* supplier, UI_NodeMap* idMap,
                               const UI_NodeFactory& factory) {
  // An error left from an earlier Build would make Fail drop new messages and this call return
  // null.
  error_.clear();
  seen_.clear();
  ids_ = idMap;
  factory_ = &factory;
  UI_NodeP root;
  PropList archive;
  std::string parseError;
  if (!yulcore::proplist::utils::ReadPropList(
          {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()}, archive, &parseError)) {
    Fail("", "not a property archive (" + parseError + ")");
  } else if (archive.GetInt("UINodeArchive") != 1) {
    Fail("", "\"UINodeArchive\" is not 1");
  } else if (PropListP rootList = archive.GetList("root")) {
    root = BuildNode(*rootList, "root", 1);
  } else {
    Fail("", "no \"root\" node");
  }
  // Both pointers refer to the caller's objects, and a defaulted factory is a temporary that ends
  // with the call, so neither is kept past this point.
  factory_ = nullptr;
  ids_ = nullptr;
  if (!error_.empty()) {
    yulcore::config::ThrowError(1, kBadLayoutKey, 0, 0, true,
                                {yulcore::ToUTF16(name_), yulcore::ToUTF16(error_), {}, {}});
    return nullptr;
  }
  if (root && supplier && supplier != drawbot::DefaultSupplier())
    root->UI_SetDrawSupplier(drawbot::SupplierP(supplier));
  return root;
}

UI_NodeP UI_NodeBuilder::BuildNode(const PropList& list, const std::string& path, int depth) {
  // The root has depth 1, so 64 levels are built and a node on level 65 fails.
  if (depth > kMaxDepth) {
    Fail(path, "nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return nullptr;
  }
  const PropValue* adapterValue = list.Find("adapter");
  if (!adapterValue || !adapterValue->IsText()) {
    Fail(path, "no \"adapter\" string");
    return nullptr;
  }
  std::string adapterName = adapterValue->AsUTF8();
  const UI_NodeAdapterBase* adapter = UI_NodeAdapterBase::Find(adapterName);
  if (!adapter) {
    Fail(path, "unknown adapter \"" + adapterName + "\"");
    return nullptr;
  }
  UI_NodeP node;
  if (const PropValue* cls = list.Find("className")) {
    if (!cls->IsText()) {
      Fail(path, "\"className\" is " + std::string(cls->KindName()) + ", not a string");
      return nullptr;
    }
    std::u16string className = cls->AsUTF16();
    // An empty std::function throws when called, hence the test of `*factory_` as well as of the
    // pointer.
    if (EndsWith(className, u"DCC") && factory_ && *factory_) {
      node = (*factory_)(className);
      if (node && !adapter->Accepts(node.get())) {
        Fail(path, "the node made for class \"" + cls->AsUTF8() + "\" is a " + node->UI_GetClassName() +
                       ", not a " + adapterName);
        return nullptr;
      }
    }
  }
  // Reached without a node when there is no class name, the name has another ending, no factory
  // was given, or the factory returned null.
  if (!node) node = adapter->Create();
  if (!node) {
    Fail(path, "adapter \"" + adapterName + "\" makes no nodes of its own");
    return nullptr;
  }
  const std::string where = path + " (" + adapterName + ")";

  // Settings: every section's keys, later sections winning.
  PropList settings;
  if (const PropValue* sections = list.Find("sections")) {
    if (sections->kind != PropValue::Kind::List) {
      Fail(where, "\"sections\" is not a list");
      return nullptr;
    }
    for (const auto& [key, value] : sections->list->Pairs()) {
      if (key == "count") continue;
      // rfind from position 0 is a prefix test. The "count" skipped above is not compared with the
      // number of sections.
      if (key.rfind("section-", 0) != 0 || value.kind != PropValue::Kind::List) {
        Fail(where, "\"sections\" holds \"" + key + "\", which is not a section list");
        return nullptr;
      }
      for (const auto& [k, v] : value.list->Pairs()) settings.Set(k, v);
    }
  }
  UI_LayoutSection section(settings);
  adapter->ApplyAll(*node, section);
  // Faults in the settings are collected in `section` while the adapter applies them, so they can
  // be asked for only afterwards.
  if (section.Failed()) {
    Fail(where, section.Error());
    return nullptr;
  }

  const std::string& id = node->GetID();
  if (!id.empty() && id.rfind("UI_", 0) != 0) {
    // seen_ is filled even when the caller passed no map, so a repeated id fails either way.
    if (!seen_.insert(id).second) {
      Fail(where, "the id \"" + id + "\" is used twice");
      return nullptr;
    }
    if (ids_) (*ids_)[id] = node;
  }

  if (const PropValue* children = list.Find("children")) {
    if (children->kind != PropValue::Kind::List) {
      Fail(where, "\"children\" is not a list");
      return nullptr;
    }
    const PropList& kids = *children->list;
    std::optional<std::int64_t> count = kids.GetInt("count");
    // A missing "count" is allowed; one that is present but does not read as an integer leaves
    // `count` empty and fails here.
    if (kids.Has("count") && (!count || *count < 0)) {
      Fail(where, "\"children\" has a bad \"count\"");
      return nullptr;
    }
    // With count 3 and only child-0 and child-1, i = 2 fails as lacking. With count 2 and a
    // child-2 list, i = 2 stops and the extra child is ignored. Without a count, the first gap
    // ends the children.
    for (std::int64_t i = 0;; ++i) {
      std::string key = "child-" + std::to_string(i);
      PropListP child = kids.GetList(key);
      if (!child && kids.Has(key)) {
        Fail(where, "\"" + key + "\" is not a node list");
        return nullptr;
      }
      if (!child) {
        if (count && i < *count) {
          Fail(where, "\"children\" lacks \"" + key + "\" (count " + std::to_string(*count) + ")");
          return nullptr;
        }
        break;
      }
      if (count && i >= *count) break;
      // Passes `path`, not `where`, so adapter names stay out of the children's paths.
      UI_NodeP built = BuildNode(*child, path + "/" + key, depth + 1);
      if (!built) return nullptr;
      node->ChildPushBack(built);
    }
  }
  return node;
}

}  // namespace yului::ui
