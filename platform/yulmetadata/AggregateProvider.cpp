/*
 * Presents several metadata providers as one by passing calls on to them and merging the answers.
 * It listens to each provider it holds, so a change in one reaches its own listeners; registration
 * has to be undone before a provider is let go, as the providers are shared and may live on.
 */
#include "yulmetadata/AggregateProvider.h"

namespace yulmetadata {

AggregateProvider::~AggregateProvider() {
  for (const auto& provider : providers_)
    if (provider) provider->RemoveListener(this);
}

void AggregateProvider::ResetProviders(Providers providers) {
  for (const auto& provider : providers_)
    if (provider) provider->RemoveListener(this);
  providers_.clear();
  // Null entries are dropped here, which lets the other methods call each provider without a test.
  for (auto& provider : providers)
    if (provider) providers_.push_back(std::move(provider));
  for (const auto& provider : providers_) provider->AddListener(this);
  NotifyListeners();
}

bool AggregateProvider::CheckAccess(const Path& path, int access) {
  if (providers_.empty()) return false;
  for (const auto& provider : providers_)
    if (!provider->CheckAccess(path, access)) return false;
  return true;
}

SXMPMeta* AggregateProvider::MetaDataAccess(const Path& path) {
  return providers_.empty() ? nullptr : providers_.front()->MetaDataAccess(path);
}

void AggregateProvider::CommitChanges(const std::vector<Path>& paths) {
  for (const auto& provider : providers_) provider->CommitChanges(paths);
}

std::optional<std::string> AggregateProvider::GetValueText(const Path& path, bool& mixed) {
  mixed = false;
  std::optional<std::string> shared;
  bool first = true;
  for (const auto& provider : providers_) {
    MetaDataReadAccess read(*provider, path);
    std::optional<std::string> value = read.Get() != nullptr ? GetValue(*read.Get(), path) : std::nullopt;
    // A missing value counts as an answer too: if the first provider has none and the second has
    // one, the result is mixed.
    if (first) {
      shared = value;
      first = false;
    } else if (value != shared) {
      mixed = true;
      return std::nullopt;
    }
  }
  return shared;
}

bool AggregateProvider::WriteToAll(const Path& path, const std::string& text) {
  bool all = !providers_.empty();
  // The write stands before the && so that a refusal does not keep the later providers from being
  // written.
  for (const auto& provider : providers_) all = provider->WriteValue(path, text) && all;
  return all;
}

}  // namespace yulmetadata
