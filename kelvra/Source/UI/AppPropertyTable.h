#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/appprops/AppPropsDefaults.h"
#include "framework/property/IPropertySet.h"

namespace kelvra::ui {

// The application object's typed properties, one per row of
// appProps::kDefaults, as the object builds them: each member enters itself
// at its row, and binding and unbinding walk the rows in order.
class AppPropertyTable {
 public:
  // What the walk needs of a member, whatever its value type.
  class Entry {
   public:
    // Binds to `set` with load requested: a stored value replaces the
    // member's, a missing key receives it.
    virtual std::int32_t BindTo(qd::property::IPropertySet* set) = 0;
    // Detaches without keeping the value: the member holds what it held
    // when it was bound.
    virtual void Unbind() = 0;
    // A child-set member that holds no set after binding gets a new empty
    // one, published under its key; other members do nothing.
    virtual void EnsureChildSet() {}

   protected:
    ~Entry() = default;
  };

  // Called by each member's constructor. Rows must come in table order, each
  // once: InOrder tells whether they did.
  void Add(std::size_t row, Entry* entry);

  Entry* At(std::size_t row) const { return entries_[row]; }
  std::size_t Count() const { return count_; }
  // Every row has its member, entered in table order.
  bool Complete() const { return inOrder_ && count_ == appProps::kDefaultCount; }

 private:
  std::array<Entry*, appProps::kDefaultCount> entries_{};
  std::size_t count_ = 0;
  bool inOrder_ = true;
};

}  // namespace kelvra::ui
