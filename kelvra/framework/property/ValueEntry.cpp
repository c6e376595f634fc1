#include <cstdlib>
#include <cstring>

#include "framework/property/PropertyRecord.h"

namespace qd::property {

void PropertyNotification::OnPropertyAdded(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}
void PropertyNotification::OnPropertyRebound(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}
void PropertyNotification::OnPropertyChanged(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}
void PropertyNotification::OnPropertyRemoved(IPropertySet*, QDAtom, std::int32_t, std::uint32_t) {}

ValueEntry::~ValueEntry() { Reset(); }

IPropertySet* ValueEntry::Child() const {
  if (type != kTypeIdPropertySet || AbsSize() != kPointerValueSize) return nullptr;
  IPropertySet* child = nullptr;
  std::memcpy(&child, Data(), sizeof child);
  return child;
}

bool ValueEntry::StoreOwn(QDAtom newType, const void* bytes, std::int32_t count) {
  if (count > kInlineBytes) {
    if (block == nullptr || count > capacity) {
      const std::int32_t rounded = (count + 15) & ~15;
      auto* fresh = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(rounded)));
      if (fresh == nullptr) return false;
      std::free(block);
      block = fresh;
      capacity = rounded;
    }
    if (count > 0 && bytes != nullptr) std::memmove(block, bytes, static_cast<std::size_t>(count));
  } else {
    if (count > 0 && bytes != nullptr) std::memmove(inlineBytes, bytes, static_cast<std::size_t>(count));
    std::free(block);
    block = nullptr;
    capacity = 0;
  }
  caller = nullptr;
  size = count;
  type = newType;
  return true;
}

void ValueEntry::Reset() {
  if (OwnsChild()) {
    if (IPropertySet* child = Child()) child->Release();
  }
  std::free(block);
  block = nullptr;
  capacity = 0;
  caller = nullptr;
  size = 0;
  type = 0;
}

}  // namespace qd::property
