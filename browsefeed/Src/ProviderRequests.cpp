/*
 * Turns provider queries into queued work whose outcome goes to the UI thread as a message. Every
 * Run takes the same path: check for an abort, query the provider or ProviderHost, check again,
 * then post one message to the request's station with the data and a result code. The message is
 * posted after an abort too, so the receiver gets an answer in that case as well.
 */
#include "ProviderRequests.h"

#include "KWBMessaging/Station.h"
#include "browsefeed/Messages.h"
#include "browsefeed/ProviderHost.h"

namespace QBF {

ProviderContentRequest::ProviderContentRequest(ProviderHolder provider, KWB::ImmutableString station,
                                               std::string container, std::set<std::string> fields)
    : ProviderRequest(std::move(provider), std::move(station)),
      container_(std::move(container)),
      fields_(std::move(fields)) {}

void ProviderContentRequest::Run() {
  ProviderContent content;
  std::int32_t result = kResultOK;
  bool aborted = IsAborted();
  if (!aborted) {
    // Without a provider the content stays empty and the result stays kResultOK.
    if (GetProvider() != nullptr) content = GetProvider()->GetContent(container_, fields_, this);
    // A provider that notices the abort returns an empty map; this second check keeps that from
    // being posted as a successful empty result.
    aborted = IsAborted();
  }
  if (aborted) {
    content.clear();
    result = kResultAborted;
  }
  const GetContentMessage message(std::move(content), container_, fields_, result);
  KWB::StationUtils::PostMessageToUIThread(Station(), message, false);
}

ProviderThumbnailRequest::ProviderThumbnailRequest(ProviderHolder provider, KWB::ImmutableString station,
                                                   std::string container, std::string itemKey, int width,
                                                   int height)
    : ProviderRequest(std::move(provider), std::move(station)),
      container_(std::move(container)),
      itemKey_(std::move(itemKey)),
      width_(width),
      height_(height) {}

void ProviderThumbnailRequest::Run() {
  Picture* thumbnail = nullptr;
  std::int32_t result = kResultOK;
  bool aborted = IsAborted();
  if (!aborted) {
    if (GetProvider() != nullptr)
      thumbnail = GetProvider()->GetThumbnail(container_, itemKey_, width_, height_, this);
    aborted = IsAborted();
    if (!aborted && thumbnail == nullptr) result = kResultNothing;
  }
  if (aborted) {
    // No message holds the picture yet, so an abort that arrives during GetThumbnail must dispose
    // of it here. Clearing the pointer keeps the disposed picture out of the message.
    DisposePicture(thumbnail);
    thumbnail = nullptr;
    result = kResultAborted;
  }
  const GetThumbnailMessage message(thumbnail, container_, itemKey_, result);
  KWB::StationUtils::PostMessageToUIThread(Station(), message, false);
}

ProviderListRequest::ProviderListRequest(KWB::ImmutableString station, std::string path)
    : ProviderRequest(nullptr, std::move(station)), path_(std::move(path)) {}

void ProviderListRequest::Run() {
  std::vector<ProviderWrapper*> providers;
  std::int32_t result = kResultOK;
  bool aborted = IsAborted();
  if (!aborted) {
    providers = ProviderHost::GetProviderList(path_);
    if (providers.empty()) result = kResultNothing;
    aborted = IsAborted();
  }
  // An abort takes precedence over kResultNothing set just above.
  if (aborted) {
    providers.clear();
    result = kResultAborted;
  }
  const GetProviderListMessage message(path_, std::move(providers), result);
  KWB::StationUtils::PostMessageToUIThread(Station(), message, false);
}

ProviderDefaultContentRequest::ProviderDefaultContentRequest(KWB::ImmutableString station,
                                                             DefaultContentRequestDataPtr data)
    : ProviderRequest(nullptr, std::move(station)), data_(std::move(data)) {}

void ProviderDefaultContentRequest::Run() {
  ProviderContent content;
  std::set<std::string> fields;
  std::int32_t result = kResultOK;
  bool aborted = IsAborted();
  if (!aborted && data_ != nullptr) {
    const std::string path = data_->GetPath();
    const std::vector<ProviderWrapper*> providers = ProviderHost::GetProviderList(path);
    if (providers.empty()) {
      result = kResultNothing;
    } else {
      fields = {kNameField, kPathField};
      const ProviderWrapper* chosen = providers.front();
      const std::string wanted = data_->GetProviderID();
      // The front provider stands for sBestProvider and also for an ID that matches nothing. With
      // providers A and B, wanting B picks B, while wanting C stays with A.
      if (wanted != ProviderHost::sBestProvider) {
        for (const ProviderWrapper* candidate : providers) {
          if (candidate->GetIdentification() == wanted) {
            chosen = candidate;
            break;
          }
        }
      }
      content = chosen->GetContent(path, fields, this);
    }
    aborted = IsAborted();
  } else if (!aborted) {
    // Reached when data_ is null and no abort was seen.
    result = kResultNothing;
  }
  if (aborted) {
    fields.clear();
    result = kResultAborted;
  }
  const GetDefaultContentMessage message(std::move(content), std::move(fields), data_, result);
  KWB::StationUtils::PostMessageToUIThread(Station(), message, false);
}

}  // namespace QBF
