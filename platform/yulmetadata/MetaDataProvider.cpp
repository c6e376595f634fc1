/*
 * Carries view edits to the XMP object behind a path and change notices back to listeners.
 * WriteValue runs the sequence of access check, object lookup, set and commit on the virtual
 * methods, and the proxy passes each step to the provider chosen by the path's namespace. The
 * proxy also listens to its providers and repeats their notices as its own.
 */
#include "yulmetadata/MetaDataProvider.h"

#include <algorithm>

namespace yulmetadata {

void MetaDataProvider::AddListener(Listener* listener) {
  std::lock_guard<std::mutex> hold(listenerLock_);
  // Null and repeated listeners are ignored, so one RemoveListener undoes any number of adds.
  if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void MetaDataProvider::RemoveListener(Listener* listener) {
  std::lock_guard<std::mutex> hold(listenerLock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void MetaDataProvider::NotifyListeners() {
  std::vector<Listener*> copy;
  {
    std::lock_guard<std::mutex> hold(listenerLock_);
    copy = listeners_;
  }
  // Called without the lock: a listener that adds or removes listeners here would otherwise block
  // on the mutex, which is not recursive.
  for (Listener* listener : copy) listener->MetaDataChanged(this);
}

bool MetaDataProvider::WriteValue(const Path& path, const std::string& text) {
  if (!CheckAccess(path, kWrite)) return false;
  SXMPMeta* meta = MetaDataAccess(path);
  if (meta == nullptr || !SetValue(*meta, path, text)) return false;
  // Reached only after the value was set; a refused or failed write commits nothing.
  CommitChanges({path});
  return true;
}

bool MetaDataProvider::WriteValue(const Path& path, double value) {
  if (!CheckAccess(path, kWrite)) return false;
  SXMPMeta* meta = MetaDataAccess(path);
  if (meta == nullptr || !SetValue(*meta, path, value)) return false;
  CommitChanges({path});
  return true;
}

void TypicalProviderImpl::ResetMetaData(SXMPMeta* meta, bool notify) {
  // Destroys the provider's own object first, so `meta` must not point to it.
  own_.reset();
  meta_ = meta;
  if (notify) NotifyListeners();
}

void TypicalProviderImpl::ResetToEmptyMetaData(bool notify) {
  own_ = std::make_unique<SXMPMeta>();
  meta_ = own_.get();
  if (notify) NotifyListeners();
}

DisjointSchemaProxyProvider::~DisjointSchemaProxyProvider() {
  // The providers are shared and may outlive this proxy, so they must not keep a pointer to it.
  if (base_) base_->RemoveListener(this);
  for (auto& [ns, provider] : bySchema_) provider->RemoveListener(this);
}

void DisjointSchemaProxyProvider::RegisterBaseProvider(std::shared_ptr<MetaDataProvider> provider) {
  if (base_) base_->RemoveListener(this);
  base_ = std::move(provider);
  if (base_) base_->AddListener(this);
}

void DisjointSchemaProxyProvider::RegisterProvider(std::shared_ptr<MetaDataProvider> provider,
                                                   const SchemaDefinitionPtr& schema) {
  if (!provider || !schema) return;
  provider->AddListener(this);
  bySchema_[schema->namespaceURI] = std::move(provider);
}

MetaDataProvider* DisjointSchemaProxyProvider::ProviderFor(const Path& path) {
  auto it = bySchema_.find(path.namespace_);
  // An exact namespace match wins over the base, which may be null.
  return it != bySchema_.end() ? it->second.get() : base_.get();
}

bool DisjointSchemaProxyProvider::CheckAccess(const Path& path, int access) {
  MetaDataProvider* provider = ProviderFor(path);
  // With no provider, reading is allowed although MetaDataAccess then returns null.
  return provider != nullptr ? provider->CheckAccess(path, access) : access == kRead;
}

SXMPMeta* DisjointSchemaProxyProvider::MetaDataAccess(const Path& path) {
  MetaDataProvider* provider = ProviderFor(path);
  return provider != nullptr ? provider->MetaDataAccess(path) : nullptr;
}

void DisjointSchemaProxyProvider::CommitChanges(const std::vector<Path>& paths) {
  // Each provider hears of its own paths only.
  std::map<MetaDataProvider*, std::vector<Path>> split;
  // Changes to dc, xmp and dc, with dc registered separately, give its provider one call with two
  // paths. Paths without a provider are skipped.
  for (const Path& path : paths)
    if (MetaDataProvider* provider = ProviderFor(path)) split[provider].push_back(path);
  for (auto& [provider, own] : split) provider->CommitChanges(own);
}

}  // namespace yulmetadata
