#pragma once
#include <string>
#include <vector>

#include "yului/ui/UI_Node.h"

namespace yului::automateui {

// One level of a path to a UI object: what to match and which of the
// matches to take.
class ChildIdentifier {
 public:
  enum ChildType : int {
    kId = 0,           // the node's id
    kAdapterName = 1,  // its class name as layouts give it
    kVisibleText = 2,  // the text it shows (a control's text, else its tool tip)
    kWindowTitle = 3,  // the title of its window (windows only)
  };
  ChildIdentifier(ChildType type, std::string nameUtf8, int index)
      : type_(type), name_(std::move(nameUtf8)), index_(index) {}
  void SetIdIndex(int index) { index_ = index; }
  ChildType GetType() const { return type_; }
  const std::string& GetName() const { return name_; }
  int GetIdIndex() const { return index_; }
  bool Matches(const ui::UI_Node& node) const;

 private:
  ChildType type_;
  std::string name_;
  int index_;
};

enum IndexEnforcement {
  kIndexIgnored = 0,   // the first match
  kIndexIfThere = 1,   // the match at the index, else the first
  kIndexEnforced = 2,  // the match at the index, else nothing
};

// A path to a UI object, outermost level first. Each level names a node
// below the one found before it, at any depth (the first level a window);
// its index counts the matches in tree order from 0 (-1: the first).
class ParentToChildIdContainer {
 public:
  void push_back(ChildIdentifier id) { ids_.push_back(std::move(id)); }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const ChildIdentifier& operator[](std::size_t i) const { return ids_[i]; }
  // The node the path names below `root` (null: the program's windows);
  // empty when it names nothing.
  ui::UI_NodeP GetNode(const ui::UI_NodeP& root, IndexEnforcement enforcement) const;

 private:
  std::vector<ChildIdentifier> ids_;
};

// The text a node shows, as the visible-text identifier matches it.
std::u16string VisibleTextOf(const ui::UI_Node& node);

}  // namespace yului::automateui
