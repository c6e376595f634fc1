/*
 * Settles at construction whether the kernel can run a barrier across the process's threads, and
 * issues that barrier from the rare side.
 */
#include "framesmith/Src/AsymmetricFence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace QV {

void FullFence() {
#if defined(__SANITIZE_THREAD__)
  static std::atomic<std::uint32_t> word{0};
  word.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

AsymmetricFence::AsymmetricFence() {
  const long offered = syscall(__NR_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  // The private expedited command works only after the process has registered for it; a failed
  // query returns a negative number.
  expedited_ = offered > 0 && (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
               syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void AsymmetricFence::Heavy() const {
  FullFence();
  if (expedited_) syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
  FullFence();
}

}  // namespace QV
