/*
 * Keeps an object's lifetime in one atomic count and adds process-wide totals beside it. AddRef
 * and Release change the object's own count, which decides when it dies; the totals only feed the
 * debug server, where a static object registers them by address at program start. The Release that
 * brings the count to zero calls LastReferenceReleased and then deletes the object, so counted
 * objects must come from new.
 */
#include "framework/property/RefCounted.h"

#include "framework/debug/Server.h"

namespace qd {

std::uint32_t RefCountedCounters::objectCount = 0;
std::uint64_t RefCountedCounters::addRefCount = 0;
std::uint64_t RefCountedCounters::releaseCount = 0;
std::uint64_t RefCountedCounters::refCount = 0;

namespace {

template <typename T>
void Bump(T& counter, T delta) {
  std::atomic_ref<T>(counter).fetch_add(delta, std::memory_order_relaxed);
}

struct CounterRegistration {
  CounterRegistration() {
    debug::Server::Register("RefCounted/Object count", debug::kUInt32, &RefCountedCounters::objectCount);
    debug::Server::Register("RefCounted/Addref count", debug::kUInt64, &RefCountedCounters::addRefCount);
    debug::Server::Register("RefCounted/Release count", debug::kUInt64, &RefCountedCounters::releaseCount);
    debug::Server::Register("RefCounted/Ref count", debug::kUInt64, &RefCountedCounters::refCount);
    debug::Server::Register("RefCounted/Leaks", debug::kNoValue, nullptr);
  }
};

const CounterRegistration g_registration;

}  // namespace

RefCounted::RefCounted(std::int32_t initialCount) : count_(initialCount) {
  Bump(RefCountedCounters::objectCount, 1u);
  // Widened through a signed 64-bit type, so a negative count would lower the unsigned total by
  // wrapping.
  Bump(RefCountedCounters::addRefCount, static_cast<std::uint64_t>(static_cast<std::int64_t>(initialCount)));
  Bump(RefCountedCounters::refCount, static_cast<std::uint64_t>(static_cast<std::int64_t>(initialCount)));
}

// Adding ~0u wraps around and so subtracts 1: 5 + 0xFFFFFFFF gives 4.
RefCounted::~RefCounted() { Bump(RefCountedCounters::objectCount, ~0u); }

std::int32_t RefCounted::AddRef() {
  Bump(RefCountedCounters::addRefCount, std::uint64_t{1});
  Bump(RefCountedCounters::refCount, std::uint64_t{1});
  return count_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t RefCounted::Release() {
  // Acquire-release order lets the thread that reaches zero see the other threads' writes before
  // it deletes the object.
  std::int32_t left = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) {
    Bump(RefCountedCounters::releaseCount, std::uint64_t{1});
    Bump(RefCountedCounters::refCount, ~std::uint64_t{0});
    return left;
  }
  LastReferenceReleased();
  delete this;
  return 0;
}

}  // namespace qd
