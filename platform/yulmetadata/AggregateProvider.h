#pragma once
// The provider a metadata view shows for several clips at once: the values
// the providers agree on, writes to every provider, and its listeners told
// whenever one of them changed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "yulmetadata/MetaDataProvider.h"

namespace yulmetadata {

class AggregateProvider : public MetaDataProvider, private MetaDataProvider::Listener {
 public:
  using Providers = std::vector<std::shared_ptr<MetaDataProvider>>;

  ~AggregateProvider() override;
  // Replaces the providers (the listeners hear of it).
  void ResetProviders(Providers providers);
  const Providers& GetProviders() const { return providers_; }

  // Writable when every provider lets the path be written (and there is one).
  bool CheckAccess(const Path& path, int access) override;
  // The first provider's object (null without providers).
  SXMPMeta* MetaDataAccess(const Path& path) override;
  void CommitChanges(const std::vector<Path>& paths) override;

  // The value every provider has for the path; `mixed` set when they
  // differ (the result is then empty). Nothing when no provider has one.
  std::optional<std::string> GetValueText(const Path& path, bool& mixed);
  // Writes the value through every provider; false when one refused.
  bool WriteToAll(const Path& path, const std::string& text);

 private:
  void MetaDataChanged(MetaDataProvider*) override { NotifyListeners(); }
  Providers providers_;
};

}  // namespace yulmetadata
