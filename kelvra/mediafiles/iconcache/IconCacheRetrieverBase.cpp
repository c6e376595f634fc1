/*
 * Decides by file extension whether a retriever suits an icon, and supplies the path from which it
 * reads. Both start from NameOf, which fetches the icon's "Name" property: GetExtension cuts the
 * ending off for Match, while GetMediaPath resolves the name for the derived class's Retrieve. A
 * missing name comes through as an empty string, not as an error.
 */
#include "mediafiles/iconcache/IconCacheRetrieverBase.h"

#include <vector>

#include "framework/os/OpenFile.h"
#include "framework/property/Atom.h"
#include "framework/property/TypeIds.h"

namespace qd::iconCache {

namespace {

constexpr std::size_t kMaxExtension = 32;

// Changes A to Z only, which is enough for the plain ASCII extension lists.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string NameOf(IIconCacheIcon* icon) {
  property::IPropertySet* set = nullptr;
  if (icon == nullptr || icon->GetProperties(&set) < 0 || set == nullptr) return {};
  const property::QDAtom name = QDGetAtom("Name", true);
  property::QDAtom type = 0;
  std::int32_t size = 0;
  std::u16string text;
  // The first call passes no buffer and only learns the type and the size in bytes; 10 bytes make
  // room for 5 characters.
  if (set->GetProp(&type, 0, name, nullptr, &size) == 0 && type == property::kTypeWcString && size > 0) {
    text.resize(static_cast<std::size_t>(size) / sizeof(char16_t));
    set->GetProp(&type, 0, name, text.data(), &size);
    // Cuts the text to the size the second call reported, in case it is shorter than the first.
    text.resize(static_cast<std::size_t>(size) / sizeof(char16_t));
  }
  set->Release();
  return text;
}

}  // namespace

IconCacheRetrieverBase::IconCacheRetrieverBase(const char* const* extensions)
    : qd::RefCounted(1), extensions_(extensions), properties_(property::CreatePropertySet()) {}

IconCacheRetrieverBase::~IconCacheRetrieverBase() {
  if (properties_ != nullptr) properties_->Release();
}

com::HRESULT IconCacheRetrieverBase::QueryInterface(const com::IID& iid, void** object) {
  if (object == nullptr) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == kIID_IIconCacheRetriever) {
    *object = static_cast<IIconCacheRetriever*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

// Both base classes have a reference count interface, so the interface's calls are passed on to
// the one real counter, which starts at 1.
std::uint32_t IconCacheRetrieverBase::AddRef() {
  return static_cast<std::uint32_t>(qd::RefCounted::AddRef());
}

std::uint32_t IconCacheRetrieverBase::Release() {
  return static_cast<std::uint32_t>(qd::RefCounted::Release());
}

com::HRESULT IconCacheRetrieverBase::GetProperties(property::IPropertySet** properties) {
  if (properties == nullptr) return com::E_POINTER;
  *properties = properties_;
  if (properties_ != nullptr) properties_->AddRef();
  return com::S_OK;
}

std::u16string IconCacheRetrieverBase::GetMediaPath(IIconCacheIcon* icon) {
  const std::u16string name = NameOf(icon);
  return qd::os::ResolveShortcut(name.c_str());
}

std::u16string IconCacheRetrieverBase::GetExtension(IIconCacheIcon* icon) {
  const std::u16string name = NameOf(icon);
  const std::size_t separator = name.find_last_of(u"\\/");
  const std::size_t dot = name.rfind(u'.');
  // A dot before the last separator belongs to a folder: "/clips.old/take" has no extension, while
  // "/clips.old/take.avi" gives "avi".
  if (dot == std::u16string::npos || (separator != std::u16string::npos && dot < separator)) return {};
  return name.substr(dot + 1, kMaxExtension);
}

com::HRESULT IconCacheRetrieverBase::Match(IIconCacheIcon* icon, std::int32_t kind) {
  // 2 is not negative, so it means "not mine" rather than a failure.
  if (kind == kRequestDefault || kind == kRequestFirst) return 2;
  const std::u16string extension = GetExtension(icon);
  for (const char* const* known = extensions_; *known != nullptr; ++known) {
    std::u16string wide;
    for (const char* c = *known; *c != '\0'; ++c) wide.push_back(static_cast<char16_t>(*c));
    if (wide.size() != extension.size()) continue;
    bool same = true;
    // Only the icon's side is lowered, so "AVI" matches the entry "avi", but an entry with
    // capitals could never match.
    for (std::size_t i = 0; i < wide.size() && same; ++i) same = Lower(extension[i]) == wide[i];
    if (same) return com::S_OK;
  }
  return 2;
}

}  // namespace qd::iconCache
