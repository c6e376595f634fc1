#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/Message.h"
#include "browsefeed/DefaultContentRequestData.h"
#include "browsefeed/Provider.h"

namespace QBF {

class ProviderWrapper;

// The answer to a content request: the rows, and the container and fields
// exactly as requested.
class GetContentMessage : public KWB::MessageImpl<GetContentMessage>,
                          public KWB::Allocated<GetContentMessage> {
 public:
  GetContentMessage(ProviderContent content, std::string container, std::set<std::string> fields,
                    std::int32_t result)
      : content(std::move(content)),
        container(std::move(container)),
        fields(std::move(fields)),
        result(result) {}

  ProviderContent content;
  std::string container;
  std::set<std::string> fields;
  std::int32_t result;
};

// The answer to a thumbnail request. Every copy of the message shares one
// picture; the receiver that wants it takes it (and then owns it), and when
// the last copy goes without anybody having taken it the picture is freed,
// so an answer that reaches no listener leaks nothing.
class GetThumbnailMessage : public KWB::MessageImpl<GetThumbnailMessage>,
                            public KWB::Allocated<GetThumbnailMessage> {
 public:
  GetThumbnailMessage(Picture* thumbnail, std::string container, std::string itemKey, std::int32_t result)
      : container(std::move(container)),
        itemKey(std::move(itemKey)),
        result(result),
        thumbnail_(std::make_shared<Slot>(thumbnail)) {}

  // The picture, still owned by the message (null when there is none or it
  // was taken).
  const Picture* PeekThumbnail() const { return thumbnail_->picture.load(); }
  // Hands the picture to the caller, who disposes of it; null when there is
  // none or another receiver took it first.
  Picture* TakeThumbnail() const { return thumbnail_->picture.exchange(nullptr); }

  std::string container;
  std::string itemKey;
  std::int32_t result;

 private:
  struct Slot {
    explicit Slot(Picture* p) : picture(p) {}
    ~Slot() { DisposePicture(picture.load()); }
    std::atomic<Picture*> picture;
  };
  std::shared_ptr<Slot> thumbnail_;
};

// The answer to a provider-list request: the providers of the path, best
// first.
class GetProviderListMessage : public KWB::MessageImpl<GetProviderListMessage>,
                               public KWB::Allocated<GetProviderListMessage> {
 public:
  GetProviderListMessage(std::string path, std::vector<ProviderWrapper*> providers, std::int32_t result)
      : path(std::move(path)), providers(std::move(providers)), result(result) {}

  std::string path;
  std::vector<ProviderWrapper*> providers;
  std::int32_t result;
};

// The answer to a default-content request, with the request's own data
// object.
class GetDefaultContentMessage : public KWB::MessageImpl<GetDefaultContentMessage>,
                                 public KWB::Allocated<GetDefaultContentMessage> {
 public:
  GetDefaultContentMessage(ProviderContent content, std::set<std::string> fields,
                           DefaultContentRequestDataPtr data, std::int32_t result)
      : content(std::move(content)), fields(std::move(fields)), data(std::move(data)), result(result) {}

  ProviderContent content;
  std::set<std::string> fields;
  DefaultContentRequestDataPtr data;
  std::int32_t result;
};

}  // namespace QBF
