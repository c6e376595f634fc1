#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"

namespace YW {

// An owner of cached media (a frame cache, a block map) that the media
// manager may ask to let entries go.
class IMediaManagerClient {
 public:
  // Asked outside the manager's lock to drop entry `id`: true when it did
  // (the manager forgets the entry), false when somebody else still holds
  // what the entry keeps. The client may take its own lock and may call the
  // manager back.
  virtual bool PurgeMediaEntry(std::uint64_t id) = 0;

 protected:
  ~IMediaManagerClient() = default;
};

// {7C39B2E4-51A8-4F6D-8E0B-3D94C6A1F207}
inline constexpr com::GUID kIID_IMediaManager{
    0x7C39B2E4, 0x51A8, 0x4F6D, {0x8E, 0x0B, 0x3D, 0x94, 0xC6, 0xA1, 0xF2, 0x07}};

// The process's book of cached media: every entry a client keeps, with its
// cost in bytes and a priority. When the costs pass the byte budget, entries
// are offered back to their clients until they fit again: the lowest
// priority first, within a priority the one used longest ago first; an entry
// its client cannot let go (held elsewhere) stays. Clients are called
// outside the manager's lock.
class IMediaManager : public KWB::KWBUnknown {
 public:
  // Adds (or, for a known id, replaces) an entry; may purge before it
  // returns.
  virtual void AddEntry(IMediaManagerClient* client, std::uint64_t id, std::int64_t cost,
                        std::int32_t priority) = 0;
  // The entry was used: it goes last in the purge order of its priority.
  // Answers the stamp the use was given (0 for an entry not in the book).
  virtual std::uint64_t TouchEntry(IMediaManagerClient* client, std::uint64_t id) = 0;
  // The stamp of the latest add or use of any entry. A client that finds it
  // still equal to the stamp its entry's last use was given knows that the
  // entry is the newest in the purge order, so a touch would change
  // nothing; read without the manager's lock.
  virtual std::uint64_t GetUseStamp() const = 0;
  virtual void RemoveEntry(IMediaManagerClient* client, std::uint64_t id) = 0;
  // Forgets every entry of `client`, and returns only once no other thread
  // is still inside a call on it: a client calls this before it starts to
  // come apart (not while holding a lock its purge takes).
  virtual void RemoveClient(IMediaManagerClient* client) = 0;
  // Offers every entry of `client` (all clients when null) back, whatever
  // the budget: entries nobody else holds go.
  virtual void PurgeUnused(IMediaManagerClient* client) = 0;
  virtual void SetByteBudget(std::int64_t bytes) = 0;
  virtual std::int64_t GetByteBudget() const = 0;
  // The costs of every entry now known.
  virtual std::int64_t GetTotalCost() const = 0;
  // How hard background media work is held back while something plays in
  // real time (0: not at all; players ask 5 while they preroll, play or
  // record). Kept for the background workers to read.
  virtual void SetBackgroundThrottle(double throttle) = 0;
  virtual double GetBackgroundThrottle() const = 0;
};

// The process's one media manager (never empty here).
KWB::InterfaceRef<IMediaManager> GetMediaManager();

}  // namespace YW
