/*
 * Keeps the process-wide list of browse providers and finds those that can show a path. The list
 * is filled by Initialize or RegisterProvider; until then the queries find nothing. It has no
 * lock, so registering must be finished before other threads query it.
 */
#include "browsefeed/ProviderHost.h"

#include <algorithm>
#include <mutex>

#include "ProviderRequests.h"
#include "browsefeed/AsyncProviderWrapper.h"
#include "browsefeed/ProviderRegistration.h"

namespace QBF {
namespace {

// The wrappers live until the process ends: a request may still run on a
// shared worker while the process exits, so neither they nor the registry
// are ever destroyed.
std::vector<ProviderWrapper*>& Registry() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static auto* registry = new std::vector<ProviderWrapper*>;
  return *registry;
}

std::once_flag gInitialized;

}  // namespace

const std::string ProviderHost::sBestProvider;

void ProviderHost::Initialize() {
  // Later calls do nothing, and a concurrent caller waits until the first has registered
  // everything.
  std::call_once(gInitialized, [] {
    for (Provider* provider : MakeStandardProviders())
      RegisterProvider(std::make_unique<AsyncProviderWrapper>(provider));
  });
}

void ProviderHost::Shutdown() {}

void ProviderHost::RegisterProvider(std::unique_ptr<ProviderWrapper> provider) {
  // A null provider is ignored. Otherwise release() hands ownership to the registry for good.
  if (provider) Registry().push_back(provider.release());
}

// This is the live list, not a copy: a later registration can invalidate iterators into it.
const std::vector<ProviderWrapper*>& ProviderHost::GetAllProviders() { return Registry(); }

bool ProviderHost::HasProvider(const std::string& path) {
  // The first positive score settles the answer, so the remaining providers are not asked.
  for (const ProviderWrapper* provider : Registry())
    if (provider->CanProvideFor(path) > 0) return true;
  return false;
}

std::vector<ProviderWrapper*> ProviderHost::GetProviderList(const std::string& path) {
  std::vector<ProviderWrapper*> result;
  if (path.empty()) return result;
  std::vector<std::pair<int, ProviderWrapper*>> scored;
  for (ProviderWrapper* provider : Registry()) {
    const int score = provider->CanProvideFor(path);
    if (score > 0) scored.emplace_back(score, provider);
  }
  // Highest score first, with registration order kept among equals: scores 50, 100, 50 give the
  // second provider, then the first, then the third.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  result.reserve(scored.size());
  for (const auto& [score, provider] : scored) result.push_back(provider);
  return result;
}

KWB::InterfaceRef<KWB::IThreadedQueueRequest> ProviderHost::RequestProviderList(
    const std::string& path, KWB::ImmutableString station) {
  return StartRequest<ProviderListRequest>(std::move(station), path);
}

KWB::InterfaceRef<KWB::IThreadedQueueRequest> ProviderHost::RequestDefaultProviderContent(
    DefaultContentRequestDataPtr data, KWB::ImmutableString station) {
  return StartRequest<ProviderDefaultContentRequest>(std::move(station), std::move(data));
}

}  // namespace QBF
