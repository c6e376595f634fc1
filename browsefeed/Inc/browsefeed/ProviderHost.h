#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/ThreadedQueueRequest.h"
#include "KWBMessaging/ImmutableString.h"
#include "browsefeed/DefaultContentRequestData.h"
#include "browsefeed/ProviderWrapper.h"

namespace QBF {

// The registry of the media browser's providers. Filled once at start-up on
// the application's thread, read without a lock afterwards by the UI thread
// and the work queue's workers. Wrappers are never removed.
class ProviderHost {
 public:
  // The wanted-provider identification that asks for the best provider.
  static const std::string sBestProvider;

  // Registers the providers, in their tie-break order. Only the first call
  // does anything.
  static void Initialize();
  // Leaves the registry as it is until the process ends.
  static void Shutdown();

  // Appends a wrapper, which the registry then owns; null is ignored.
  static void RegisterProvider(std::unique_ptr<ProviderWrapper> provider);
  static const std::vector<ProviderWrapper*>& GetAllProviders();
  // True once one provider, asked in registration order, can show the path.
  static bool HasProvider(const std::string& path);
  // The providers that can show the path, best score first; equal scores in
  // registration order.
  static std::vector<ProviderWrapper*> GetProviderList(const std::string& path);

  // Answered with a GetProviderListMessage.
  static KWB::InterfaceRef<KWB::IThreadedQueueRequest> RequestProviderList(const std::string& path,
                                                                           KWB::ImmutableString station);
  // Answered with a GetDefaultContentMessage.
  static KWB::InterfaceRef<KWB::IThreadedQueueRequest> RequestDefaultProviderContent(
      DefaultContentRequestDataPtr data, KWB::ImmutableString station);
};

}  // namespace QBF
