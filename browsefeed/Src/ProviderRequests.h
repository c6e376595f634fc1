#pragma once

#include <set>
#include <string>

#include "browsefeed/DefaultContentRequestData.h"
#include "browsefeed/ProviderRequest.h"

namespace QBF {

// The four requests. Each is made with a count of 0, taken by the caller's
// interface reference, started once and never reused.

class ProviderContentRequest final : public ProviderRequest {
 public:
  ProviderContentRequest(ProviderHolder provider, KWB::ImmutableString station, std::string container,
                         std::set<std::string> fields);

 private:
  void Run() override;
  std::string container_;
  std::set<std::string> fields_;
};

class ProviderThumbnailRequest final : public ProviderRequest {
 public:
  ProviderThumbnailRequest(ProviderHolder provider, KWB::ImmutableString station, std::string container,
                           std::string itemKey, int width, int height);

 private:
  void Run() override;
  std::string container_;
  std::string itemKey_;
  int width_;
  int height_;
};

class ProviderListRequest final : public ProviderRequest {
 public:
  ProviderListRequest(KWB::ImmutableString station, std::string path);

 private:
  void Run() override;
  std::string path_;
};

class ProviderDefaultContentRequest final : public ProviderRequest {
 public:
  ProviderDefaultContentRequest(KWB::ImmutableString station, DefaultContentRequestDataPtr data);

 private:
  void Run() override;
  DefaultContentRequestDataPtr data_;
};

// Makes, starts and returns a request through the queue's interface.
template <class Request, class... Args>
KWB::InterfaceRef<KWB::IThreadedQueueRequest> StartRequest(Args&&... args) {
  KWB::InterfaceRef<Request> request(new Request(std::forward<Args>(args)...));
  if (!request) throw KWB::NullInterfaceException();
  request->Start();
  return KWB::InterfaceRef<KWB::IThreadedQueueRequest>(request.Get());
}

}  // namespace QBF
