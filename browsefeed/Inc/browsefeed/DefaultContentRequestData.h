#pragma once

#include <memory>
#include <string>

namespace QBF {

// What a default-content request asks for: the path and the identification
// of the wanted provider (ProviderHost::sBestProvider for the best one). The
// panel derives its own classes to carry its context and finds the same
// object again in the answer.
class DefaultContentRequestData {
 public:
  DefaultContentRequestData(std::string path, std::string providerID)
      : path_(std::move(path)), providerID_(std::move(providerID)) {}
  virtual ~DefaultContentRequestData() = default;

  std::string GetPath() const { return path_; }
  std::string GetProviderID() const { return providerID_; }

 private:
  std::string path_;
  std::string providerID_;
};

using DefaultContentRequestDataPtr = std::shared_ptr<DefaultContentRequestData>;

}  // namespace QBF
