#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "yului/ui/UI_LayoutSection.h"
#include "yului/ui/UI_Node.h"

namespace yului::ui {

// Makes a node class buildable from layouts by its name: creates the node
// and applies the layout's settings that the class knows, after those of
// its parent adapter (the base class). Adapters register themselves when
// constructed (as statics) and stay for the life of the process.
class UI_NodeAdapterBase {
 public:
  // `creatable` false: the class is only a base that others derive from.
  UI_NodeAdapterBase(std::string name, const UI_NodeAdapterBase* parent, bool creatable = true, bool = false);
  virtual ~UI_NodeAdapterBase();
  UI_NodeAdapterBase(const UI_NodeAdapterBase&) = delete;
  UI_NodeAdapterBase& operator=(const UI_NodeAdapterBase&) = delete;

  const std::string& GetName() const { return name_; }
  const UI_NodeAdapterBase* GetParent() const { return parent_; }
  bool IsCreatable() const { return creatable_; }

  // A new node of the class (null when not creatable).
  virtual UI_NodeP Create() const = 0;
  // Whether `node` is of the class (a node from a node factory must be).
  virtual bool Accepts(const UI_Node* node) const = 0;
  // Applies this class's settings (not the parent's).
  virtual void Apply(UI_Node& node, UI_LayoutSection& section) const = 0;

  // Applies the settings of every adapter from the root class down.
  void ApplyAll(UI_Node& node, UI_LayoutSection& section) const;

  static const UI_NodeAdapterBase* Find(std::string_view name);

 private:
  std::string name_;
  const UI_NodeAdapterBase* parent_;
  bool creatable_;
};

// The adapter of node class T, with the function that applies T's settings.
template <class T>
class UI_NodeAdapter : public UI_NodeAdapterBase {
 public:
  using ApplyFunction = std::function<void(T&, UI_LayoutSection&)>;

  UI_NodeAdapter(std::string name, const UI_NodeAdapterBase* parent, ApplyFunction apply,
                 bool creatable = true)
      : UI_NodeAdapterBase(std::move(name), parent, creatable), apply_(std::move(apply)) {}

  UI_NodeP Create() const override {
    if constexpr (std::is_abstract_v<T>) {
      return nullptr;
    } else {
      return IsCreatable() ? UI_NodeP(new T) : nullptr;
    }
  }
  bool Accepts(const UI_Node* node) const override { return dynamic_cast<const T*>(node) != nullptr; }
  void Apply(UI_Node& node, UI_LayoutSection& section) const override {
    if (apply_) apply_(static_cast<T&>(node), section);
  }

 private:
  ApplyFunction apply_;
};

}  // namespace yului::ui
