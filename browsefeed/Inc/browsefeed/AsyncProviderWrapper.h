/*
 * Offers one provider's operations in two forms. The direct calls return their result to the
 * caller, while the two Request calls return a handle to a queued request whose answer arrives as
 * a message. Every operation is const, in keeping with providers that keep no state and may run on
 * several threads at once.
 */
#pragma once

#include "browsefeed/ProviderRequest.h"
#include "browsefeed/ProviderWrapper.h"

namespace QBF {

// Owns one provider, forwards its operations and runs its slow ones on the
// shared work queue. Requests share the provider with the wrapper.
class AsyncProviderWrapper : public ProviderWrapper {
 public:
  // Takes ownership of `provider` (null gives a wrapper without one).
  explicit AsyncProviderWrapper(Provider* provider);
  ~AsyncProviderWrapper() override;

  ProviderContent GetContent(const std::string& container, const std::string& itemKey,
                             const std::set<std::string>& fields) const override;
  // An aborted `request` can end the walk with no rows, so an empty result does not prove an empty
  // container.
  ProviderContent GetContent(const std::string& container, const std::set<std::string>& fields,
                             ProviderRequest* request) const override;
  std::set<std::string> GetFieldList() const override;
  std::vector<std::string> GetDefaultFieldList() const override;
  std::map<std::string, std::string> GetFieldLabelList() const override;
  int CanProvideFor(const std::string& path) const override;
  std::string GetIdentification() const override;
  std::string GetUIString() const override;
  int GetMaximumThumbnailHeight(int requested) const override;
  Picture* GetThumbnail(const std::string& container, const std::string& itemKey, int width, int height,
                        ProviderRequest* request) const override;
  bool ShouldCheckFilter() const override;
  bool IsUserSelectable() const override;

  // Copies of the answering GetThumbnailMessage share one picture: the first TakeThumbnail gets
  // it, later ones get null.
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> RequestThumbnail(const std::string& container,
                                                                 const std::string& itemKey, int width,
                                                                 int height,
                                                                 KWB::ImmutableString station) const override;
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> RequestContent(const std::string& container,
                                                               const std::set<std::string>& fields,
                                                               KWB::ImmutableString station) const override;

 private:
  // Queued requests hold it too, so the provider can outlive this wrapper until the last of them
  // lets go.
  ProviderHolder provider_;
};

}  // namespace QBF
