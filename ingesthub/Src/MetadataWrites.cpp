#include "MetadataWrites.h"

#include <future>
#include <mutex>
#include <utility>

#include "IngesthubInitialize.h"
#include "KWBMessaging/AsyncCall.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace ingesthub {
namespace {

std::mutex executorLock;
yulcore::threads::AsyncThreadedExecutorPtr executor;
std::function<yulcore::threads::AsyncThreadedExecutorPtr()> maker;

ReadMetadataFromPathFunction readHook = nullptr;

// The file's XMP packet as the XMP toolkit finds it. The first flag tells
// that the file holds a packet, the second that its XMP can be written.
std::int32_t ReadWithToolkit(const std::u16string& path, bool, YW::BinaryData& data, bool& hasPacket,
                             bool& writable) {
  hasPacket = false;
  writable = false;
  try {
    SXMPFiles file;
    if (!file.OpenFile(yulcore::ToUTF8(path), kXMP_UnknownFile, kXMPFiles_OpenForRead)) {
      return static_cast<std::int32_t>(0xA00F0001u);
    }
    std::string packet;
    hasPacket = file.GetXMP(nullptr, &packet, nullptr) && !packet.empty();
    XMP_OptionBits handler = 0;
    file.GetFileInfo(nullptr, nullptr, nullptr, &handler);
    writable = (handler & kXMPFiles_CanInjectXMP) != 0;
    file.CloseFile();
    data = hasPacket ? YW::BinaryData(packet.data(), static_cast<std::int32_t>(packet.size()))
                     : YW::BinaryData();
    return 0;
  } catch (const XMP_Error&) {
    return static_cast<std::int32_t>(0xA00F0001u);
  }
}

}  // namespace

void QueueMetadataWrite(std::function<void()> write) {
  yulcore::threads::AsyncThreadedExecutorPtr target;
  {
    std::lock_guard<std::mutex> hold(executorLock);
    if (!executor) {
      executor = maker ? maker()
                       : yulcore::threads::CreateSubExecutor(yulcore::threads::CreateCPUBoundExecutor(), 1);
    }
    target = executor;
  }
  target->Post(std::move(write), 0);
}

yulcore::threads::AsyncThreadedExecutorPtr GetMetadataWriteExecutor() {
  std::lock_guard<std::mutex> hold(executorLock);
  return executor;
}

void ReleaseMetadataWriteExecutor() {
  yulcore::threads::AsyncThreadedExecutorPtr last;
  bool own = false;
  {
    std::lock_guard<std::mutex> hold(executorLock);
    last = std::move(executor);
    executor.reset();
    own = !maker;
  }
  if (!last || !own) return;
  // The executor drops what has not started when it goes: the writes queued
  // before are written first, so that no file keeps its old metadata.
  std::promise<void> done;
  std::future<void> written = done.get_future();
  last->Post([&done] { done.set_value(); }, 0);
  written.wait();
}

void SetMetadataWriteExecutorMakerForTesting(
    std::function<yulcore::threads::AsyncThreadedExecutorPtr()> make) {
  std::lock_guard<std::mutex> hold(executorLock);
  maker = std::move(make);
}

void FlushPendingMetadataWrites(std::function<void()> callback) {
  if (auto writes = GetMetadataWriteExecutor()) {
    writes->Post([callback = std::move(callback)] { KWB::AsyncCallFromMainThread(callback); }, 0);
  } else {
    KWB::AsyncCallFromMainThread(std::move(callback));
  }
}

std::int32_t ReadMetadataFromPath(const std::u16string& path, bool allowWrite, YW::BinaryData& data,
                                  bool& hasPacket, bool& writable) {
  if (ReadMetadataFromPathFunction hook = readHook) return hook(path, allowWrite, data, hasPacket, writable);
  return ReadWithToolkit(path, allowWrite, data, hasPacket, writable);
}

void SetReadMetadataFromPathFunction(ReadMetadataFromPathFunction function) { readHook = function; }

}  // namespace ingesthub
