#pragma once

#include <atomic>

namespace QV {

// A full memory fence. ThreadSanitizer follows no fences, so under it the
// fence is a read-modify-write of one shared word instead, which orders as
// much and which it follows.
[[gnu::visibility("hidden")]] void FullFence();

// A fence whose cost falls on the rare side. The frequent side (a call
// entering or leaving an entry) only keeps the compiler from moving its
// own loads and stores; the rare side (letting an entry go) asks the
// kernel for a full memory barrier on every processor running a thread of
// the process, which orders what each such thread did before against what
// it does after. Where the kernel offers no such barrier, both sides take
// a full fence of their own.
class __attribute__((visibility("hidden"))) AsymmetricFence {
 public:
  AsymmetricFence();
  void Light() const {
    if (expedited_) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      FullFence();
    }
  }
  void Heavy() const;

 private:
  bool expedited_ = false;
};

}  // namespace QV
