#pragma once

#include <set>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBMessaging/ImmutableString.h"
#include "browsefeed/Provider.h"

namespace QBF {

// A registered provider as the panel sees it: the provider's operations and
// the two asynchronous requests.
class ProviderWrapper : public Provider {
 public:
  // Starts a thumbnail request, answered with a GetThumbnailMessage.
  virtual KWB::InterfaceRef<KWB::IThreadedQueueRequest> RequestThumbnail(
      const std::string& container, const std::string& itemKey, int width, int height,
      KWB::ImmutableString station) const = 0;
  // Starts a content request, answered with a GetContentMessage.
  virtual KWB::InterfaceRef<KWB::IThreadedQueueRequest> RequestContent(
      const std::string& container, const std::set<std::string>& fields,
      KWB::ImmutableString station) const = 0;
};

}  // namespace QBF
