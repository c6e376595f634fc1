#pragma once

#include <cstdint>
#include <vector>

#include "capture/audio/ks/CKsFilter.h"

namespace qd::audio {

// Lists the filters of a set of device-interface categories.
class CKsEnumFilters {
 public:
  CKsEnumFilters() = default;
  virtual ~CKsEnumFilters();
  CKsEnumFilters(const CKsEnumFilters&) = delete;
  CKsEnumFilters& operator=(const CKsEnumFilters&) = delete;

  // The present interfaces of the first category whose device is active in
  // every further category, made into filters of `type` (1 render, 2
  // capture, other a plain filter), instantiated and with pins and nodes
  // listed as asked. 0 (possibly with no filter), or 0x80004005 when the
  // interfaces could not be listed.
  std::int32_t EnumFilters(int type, const ks::GUID* categories, std::uint32_t count, bool enumeratePins,
                           bool enumerateNodes, bool instantiate);
  virtual void DestroyLists();

  const std::vector<CKsFilter*>& Filters() const { return filters_; }
  // Takes a filter out of the list: the caller owns it from now on.
  void TakeFilter(CKsFilter* filter);

 private:
  std::vector<CKsFilter*> filters_;
};

}  // namespace qd::audio
