#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "IngesthubExport.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "Soundmill/AudioSource.h"
#include "Tapewell/BinaryData.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/FrameRate.h"

namespace QV {

// The audio sources of the process by what they read: the media's ids, the
// stream, the rate asked for, the length and the settings. The pool holds
// them weakly: a source lives while its users hold it, and a later request
// for the same sound finds it again while it does.
class INGESTHUB_API AudioSourcePool {
 public:
  struct Key {
    yulcore::utility::Guid documentID;
    std::int32_t streamIndex = 0;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero;
    yulmediatypes::TickTime duration = 0;
    yulcore::utility::Guid contentStateID;
    std::vector<std::uint8_t> settings;
  };

  static AudioSourcePool& Instance();

  // The source under `key`, or an empty reference.
  KWB::InterfaceRef<KZ::IAudioSource> Find(const Key& key);
  // Keeps `source` (weak-reference capable) under `key`, replacing a source
  // that is gone.
  void Add(const KWB::InterfaceRef<KZ::IAudioSource>& source, const Key& key);
  // Drops the entries of `source` (a source's own holder): a source that
  // goes takes its entries with it.
  void Unregister(const KWB::WeakReference& source);
  // Forgets every entry: the library's last stop lets the pool go, and the
  // sources made after a new start are the only ones it finds.
  void Clear();
  std::size_t LiveCount();
  // Entries kept, live or not.
  std::size_t EntryCount();

 private:
  using MapKey = std::tuple<std::array<std::uint8_t, 16>, std::int32_t, yulmediatypes::TickTime,
                            yulmediatypes::TickTime, std::array<std::uint8_t, 16>, std::vector<std::uint8_t>>;
  static MapKey ToMapKey(const Key& key);

  std::mutex lock_;
  std::map<MapKey, KWB::WeakReference> sources_;
};

}  // namespace QV
