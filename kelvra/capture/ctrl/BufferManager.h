#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "capture/audio/AudioFormat.h"
#include "capture/ctrl/MediaTime.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "framework/property/RefCounted.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

// One process-wide pool of memory for capture buffers, carved from 32 MiB
// regions and shared by several clients. Each client keeps the buffers it has
// finished with for reuse; when the pool runs dry, memory is taken back from
// clients that hold more than their share, the pool grows region by region up
// to its limit, and as a last resort the asking client gives up one of its own
// buffers. An allocation that still finds nothing waits until memory comes
// back: to the pool, or to the asking client's own free list (a capture
// device's frames come back to it from the queues that held them), or, for a
// client with a wait limit, until the limit has passed.
//
// Locks: the pool lock may be held while a client's lock is taken, never the
// other way round: client code gives memory back to the pool only after it
// has left its own lock.
class BufferManager : public qd::RefCounted {
 public:
  static constexpr std::uint32_t kRegionSize = 0x2000000;  // 32 MiB
  static constexpr std::uint32_t kGranule = 128;

  class Client;
  struct Region;

  // A pooled buffer. Its object reference count says who holds the object;
  // its separate use count says who uses the memory: the first use gets
  // memory and the last one gives it back.
  class Buffer : public qd::RefCounted {
   public:
    // A free-standing buffer (no owner) of `size` bytes, without memory yet.
    explicit Buffer(std::uint32_t size, Client* owner = nullptr);

    // Adds a use; the first gets memory. 0, or -1 when none could be had.
    std::int32_t Use();
    // Drops a use; the last releases the attached sample and audio and gives
    // the memory back (a free-standing buffer then also drops the caller's
    // reference).
    void Unuse();

    std::uint8_t* Data() const { return memory_; }
    std::uint32_t Size() const { return size_; }
    std::uint32_t Capacity() const { return capacity_; }
    std::int32_t UseCount() const { return useCount_.load(); }
    Client* Owner() const { return owner_; }
    bool OnFreeList() const { return onFreeList_; }
    // A counted object kept with the buffer until its last use ends (the
    // streams keep decoded samples here). Takes over the caller's reference.
    void AttachSample(qd::RefCounted* sample);
    qd::RefCounted* AttachedSample() const { return sample_; }

    // What the filling device says about the content.
    std::int64_t time = 0;       // ticks of 1/254016000000 s
    std::int64_t duration = 0;   // ticks
    std::uint32_t format = 0;    // the device's format code
    std::uint32_t dataSize = 0;  // bytes of content

    // What a capture device writes (`time` is the frame's running position).
    std::int64_t deviceTime = kTime_Invalid;  // the device's own time stamp
    qd::bitmap::bitmap_t videoFormat;         // the frame's picture format
    qd::audio::AudioFormat audioFormat;       // of an audio buffer
    std::uint8_t* sampleData = nullptr;       // of an audio buffer: its samples
    std::uint32_t sampleCount = 0;            // of an audio buffer
    // What a demultiplexing producer says of the pictures before this
    // buffer's: how many it lost, and why (a VideoStreamReport cause).
    std::uint32_t lostBefore = 0;
    std::int32_t lossCause = 0;
    // The pictures the recorder counted in the buffer while it holds it in a
    // queue, so that the queue's count drops by as many when it goes.
    std::int32_t pictures = 0;
    // The audio captured with a video frame; the buffer holds a reference.
    Buffer* AttachedAudio() const { return audio_; }
    // Holds `audio` (a reference is added) and releases the previous one.
    void AttachAudio(Buffer* audio);

   private:
    friend class BufferManager;
    friend class Client;
    ~Buffer() override;
    // Moves the donor's memory (pointer, capacity, region) to this buffer.
    void TakeMemoryOf(Buffer* donor);

    std::uint8_t* memory_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    std::atomic<std::int32_t> useCount_{0};
    Client* owner_ = nullptr;
    Buffer* next_ = nullptr;
    Buffer* prev_ = nullptr;
    bool onFreeList_ = false;
    Region* region_ = nullptr;
    qd::RefCounted* sample_ = nullptr;
    Buffer* audio_ = nullptr;
  };

  // Intrusive list of buffers (in-use or free list of a client).
  struct BufferList {
    Buffer* head = nullptr;
    Buffer* tail = nullptr;
    std::uint32_t count = 0;
    void PushBack(Buffer* buffer);
    void Remove(Buffer* buffer);
  };

  // A user of the pool. Buffers it makes come back to it for reuse.
  class Client {
   public:
    Client();
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Keeps the first (10 - level) buffers of the free list and gives the
    // memory of the others back to the pool.
    virtual void Trim(int level);
    // Asked when the pool cannot give `size` bytes: a buffer of this client
    // with one use held for the pool, whose memory the pool may take; null
    // when there is none.
    virtual Buffer* Reclaim(std::uint32_t size);

    // A buffer for `size` bytes with one reference for the caller: one of
    // ours that is free and fits (capacity within [size, size + size / 8]),
    // or a new one; memory comes with its first Use.
    Buffer* GetBuffer(std::uint32_t size);
    // Ends every allocation this client waits for, refuses new ones and
    // empties its free list.
    void Close();
    void Reopen();
    // Gives the memory of every free-list buffer back to the pool.
    void ReleaseAll();

    bool Closing() const { return closing_.load(); }
    void SetNotify(bool on) { notify_ = on; }
    // How long an allocation of this client may wait for memory once the
    // pool is dry, in milliseconds; kInfinite (the default) waits until
    // memory comes back or the client closes. A capture device cannot wait
    // longer than its next frame: its allocation then fails and the frame is
    // dropped.
    void SetWaitLimit(std::uint32_t milliseconds) { waitLimit_ = milliseconds; }
    std::uint32_t InUseCount();
    std::uint32_t FreeCount();
    std::uint32_t BytesInUse();
    float Share() const { return share_; }
    float Ratio() const { return ratio_; }
    BufferManager* Manager() const { return manager_; }

   protected:
    qd::os::CriticalSection lock_;
    BufferList inUse_;
    BufferList free_;

   private:
    friend class BufferManager;
    friend class Buffer;

    std::int32_t AcquireMemory(Buffer* buffer);
    void ReturnBuffer(Buffer* buffer);
    // Takes up to all but `keep` free-list buffers off the list (under the
    // client lock) and gives their memory back (after leaving it).
    void ReleaseFree(std::uint32_t keep);

    std::uint64_t bytesInUse_ = 0;
    Client* nextClient_ = nullptr;
    Client* prevClient_ = nullptr;
    BufferManager* manager_ = nullptr;
    float share_ = 0.0f;
    float ratio_ = 0.0f;
    std::atomic<bool> closing_{false};
    bool notify_ = false;
    std::atomic<std::uint32_t> waitLimit_{0xFFFFFFFFu};
    qd::os::Event wake_;
  };

  // What the sample streams and device producers implement to take buffers.
  class Consumer {
   public:
    virtual ~Consumer() = default;
    virtual std::int32_t Deliver(Buffer* buffer) = 0;
    // 0 when started, 1 when it was already running, negative on failure.
    virtual std::int32_t Start() = 0;
    virtual void Stop() = 0;
  };

  // What hands out buffers of its own pool client (capture devices, the
  // still-picture producer).
  class Producer {
   public:
    virtual ~Producer() = default;
    // A buffer of `size` bytes with one reference for the caller, or null.
    virtual Buffer* AllocateBuffer(std::uint32_t size) = 0;
  };

  struct FreeBlock {
    FreeBlock* next;
    FreeBlock* prev;
    std::uint32_t size;
  };

  struct Region {
    std::uint8_t* base = nullptr;
    std::uint32_t size = 0;
    std::uint32_t freeBytes = 0;
    FreeBlock* first = nullptr;
    FreeBlock* last = nullptr;
  };

  struct RegionCounts {
    std::uint32_t initial;
    std::uint32_t maximum;
  };

  BufferManager();

  // Region counts for `memory` bytes installed (at most 2 GiB are counted).
  static RegionCounts CountRegions(std::uint64_t memory, std::uint32_t initialPercent,
                                   std::uint32_t maximumPercent);
  // Sizes the pool from the installed memory and adds the initial regions;
  // 0 when at least one region exists, else -1.
  std::int32_t Reserve(std::uint32_t initialPercent, std::uint32_t maximumPercent);
  // The same with explicit counts.
  std::int32_t ReserveRegions(std::uint32_t initial, std::uint32_t maximum);

  void AttachClient(Client* client, float share);
  void DetachClient(Client* client);
  // No allocation succeeds afterwards; waiting clients are woken.
  void Shutdown();

  std::uint32_t RegionCount();
  std::uint32_t MaximumRegions() const { return maxRegions_; }
  std::uint32_t FreeBytes();
  std::uint32_t TotalBytes();
  // Free blocks of a region, in address order: {offset, size}.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> FreeBlocksOf(std::uint32_t region);

  static std::uint32_t RoundSize(std::uint32_t size) { return (size + kGranule - 1) & ~(kGranule - 1); }

 protected:
  ~BufferManager() override;

 private:
  std::int32_t Allocate(Buffer* buffer, Client* client);
  bool AddRegion();
  bool TakeFromRegion(Region& region, std::uint32_t size, Buffer* buffer);
  bool TakeBlock(Region& region, FreeBlock* block, std::uint32_t size, Buffer* buffer);
  // Serves the allocation from the client's own free list: a free buffer
  // large enough gives its memory; otherwise the free buffers' memory goes
  // back to the regions, which are searched again. Pool lock held.
  bool TakeFromOwnFreeList(Client* client, std::uint32_t size, Buffer* buffer);
  bool TakeFromRegions(std::uint32_t size, Buffer* buffer);
  void FreeBlockOf(Buffer* buffer);
  void WakeClients();
  void NotifyClients(Client* owner);
  void RecomputeShares();
  void RecomputeRatio(Client* client);
  static void Unlink(Region& region, FreeBlock* block);

  qd::os::CriticalSection lock_;
  std::vector<std::unique_ptr<Region>> regions_;
  std::uint32_t maxRegions_ = 0;
  Client* firstClient_ = nullptr;
  Client* lastClient_ = nullptr;
  std::uint32_t clientCount_ = 0;
  float smallestShare_ = 0.0f;
  float largestShare_ = 0.0f;
  std::uint32_t freeBytes_ = 0;
  std::uint32_t totalBytes_ = 0;
  Region* lastRegion_ = nullptr;
  FreeBlock* lastBlock_ = nullptr;
  std::atomic<bool> shutdown_{false};
};

}  // namespace qd::ctrl
