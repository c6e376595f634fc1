/*
 * Forwards provider operations to one wrapped provider on the calling thread, and turns the two
 * Request calls into queued work. A direct call returns the provider's own result unchanged. The
 * Request calls hand the shared provider holder to a new request, whose answer reaches the station
 * as a message, so the provider lives on while a request runs even if the wrapper is gone.
 */
#include "browsefeed/AsyncProviderWrapper.h"

#include "ProviderRequests.h"

namespace QBF {

// The raw pointer gets its shared owner here, so the caller must neither delete it nor wrap it a
// second time.
AsyncProviderWrapper::AsyncProviderWrapper(Provider* provider) : provider_(provider) {}

AsyncProviderWrapper::~AsyncProviderWrapper() = default;

// A wrapper made without a provider answers as a provider that can show
// nothing.
ProviderContent AsyncProviderWrapper::GetContent(const std::string& container, const std::string& itemKey,
                                                 const std::set<std::string>& fields) const {
  return provider_ ? provider_->GetContent(container, itemKey, fields) : ProviderContent{};
}

ProviderContent AsyncProviderWrapper::GetContent(const std::string& container,
                                                 const std::set<std::string>& fields,
                                                 ProviderRequest* request) const {
  // The request goes along so that a long listing can poll it for an abort; IsAbortRequested
  // accepts null.
  return provider_ ? provider_->GetContent(container, fields, request) : ProviderContent{};
}

std::set<std::string> AsyncProviderWrapper::GetFieldList() const {
  return provider_ ? provider_->GetFieldList() : std::set<std::string>{};
}

std::vector<std::string> AsyncProviderWrapper::GetDefaultFieldList() const {
  return provider_ ? provider_->GetDefaultFieldList() : std::vector<std::string>{};
}

std::map<std::string, std::string> AsyncProviderWrapper::GetFieldLabelList() const {
  return provider_ ? provider_->GetFieldLabelList() : std::map<std::string, std::string>{};
}

int AsyncProviderWrapper::CanProvideFor(const std::string& path) const {
  return provider_ ? provider_->CanProvideFor(path) : 0;
}

std::string AsyncProviderWrapper::GetIdentification() const {
  return provider_ ? provider_->GetIdentification() : std::string{};
}

std::string AsyncProviderWrapper::GetUIString() const {
  return provider_ ? provider_->GetUIString() : std::string{};
}

int AsyncProviderWrapper::GetMaximumThumbnailHeight(int requested) const {
  // Without a provider the height asked for comes back instead of 0, so 120 stays 120.
  return provider_ ? provider_->GetMaximumThumbnailHeight(requested) : requested;
}

Picture* AsyncProviderWrapper::GetThumbnail(const std::string& container, const std::string& itemKey,
                                            int width, int height, ProviderRequest* request) const {
  return provider_ ? provider_->GetThumbnail(container, itemKey, width, height, request) : nullptr;
}

bool AsyncProviderWrapper::ShouldCheckFilter() const { return provider_ && provider_->ShouldCheckFilter(); }

bool AsyncProviderWrapper::IsUserSelectable() const { return provider_ && provider_->IsUserSelectable(); }

KWB::InterfaceRef<KWB::IThreadedQueueRequest> AsyncProviderWrapper::RequestThumbnail(
    const std::string& container, const std::string& itemKey, int width, int height,
    KWB::ImmutableString station) const {
  // The holder is copied, which adds an owner; the station is this call's own copy and can be
  // moved.
  return StartRequest<ProviderThumbnailRequest>(provider_, std::move(station), container, itemKey, width,
                                                height);
}

KWB::InterfaceRef<KWB::IThreadedQueueRequest> AsyncProviderWrapper::RequestContent(
    const std::string& container, const std::set<std::string>& fields, KWB::ImmutableString station) const {
  // No message follows when the work queue refuses the request.
  return StartRequest<ProviderContentRequest>(provider_, std::move(station), container, fields);
}

}  // namespace QBF
