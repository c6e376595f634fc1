/*
 * Walks the present device interfaces of one category, drops those not active in the other
 * categories, and builds a filter object for each one left. The object owns its filters until
 * TakeFilter hands one over. A filter that fails to open or list its pins is dropped without
 * failing the enumeration.
 */
#include "capture/audio/ks/CKsEnumFilters.h"

#include <algorithm>
#include <string>

#include "capture/audio/ks/CKsAudCapFilter.h"
#include "capture/audio/ks/CKsAudRenFilter.h"
#include "capture/audio/ks/CKsTrace.h"
#include "com/Result.h"
#include "yulcore/Utf16.h"

namespace qd::audio {

CKsEnumFilters::~CKsEnumFilters() { DestroyLists(); }

void CKsEnumFilters::DestroyLists() {
  for (CKsFilter* filter : filters_) delete filter;
  filters_.clear();
}

void CKsEnumFilters::TakeFilter(CKsFilter* filter) {
  filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
}

std::int32_t CKsEnumFilters::EnumFilters(int type, const ks::GUID* categories, std::uint32_t count,
                                         bool enumeratePins, bool enumerateNodes, bool instantiate) {
  if (categories == nullptr || count == 0) return com::E_INVALIDARG;
  // Filters from an earlier call are deleted here, so pointers obtained through Filters() die
  // unless they were taken out first. Invalid arguments return before this and leave the old list
  // alone.
  DestroyLists();
  ks::HDEVINFO set = ks::SetupDiGetClassDevsW(&categories[0], nullptr, nullptr,
                                              ks::DIGCF_PRESENT | ks::DIGCF_DEVICEINTERFACE);
  if (set == ks::INVALID_DEVINFO) return com::E_FAIL;
  for (ks::DWORD index = 0;; ++index) {
    ks::SP_DEVICE_INTERFACE_DATA data;
    if (!ks::SetupDiEnumDeviceInterfaces(set, nullptr, &categories[0], index, &data)) break;
    // The path, read into the 526 bytes a path of 260 characters needs.
    alignas(8) std::uint8_t storage[526] = {};
    auto* detail = reinterpret_cast<ks::SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage);
    // This is the size of the structure's fixed part on 64-bit Windows, not of the buffer; the
    // buffer size is passed separately below.
    detail->cbSize = 8;
    if (!ks::SetupDiGetDeviceInterfaceDetailW(set, &data, detail, sizeof storage, nullptr, nullptr)) continue;
    const std::u16string path(detail->DevicePath);

    bool usable = true;
    // Starts at 1 because category 0 is the one being enumerated. With a count of 1 no alias is
    // needed.
    for (std::uint32_t c = 1; c < count && usable; ++c) {
      ks::SP_DEVICE_INTERFACE_DATA alias;
      if (!ks::SetupDiGetDeviceInterfaceAlias(set, &data, &categories[c], &alias)) {
        CKsTrace(3, "Failed to get requested DeviceInterfaceAlias");
        usable = false;
      } else if ((alias.Flags & ks::SPINT_ACTIVE) == 0 || (alias.Flags & ks::SPINT_REMOVED) != 0) {
        CKsTrace(3, "DeviceInterfaceAlias disabled.");
        usable = false;
      }
    }
    if (!usable) continue;

    CKsFilter* filter = type == CKsAudRenFilter::kType   ? new CKsAudRenFilter(path)
                        : type == CKsAudCapFilter::kType ? static_cast<CKsFilter*>(new CKsAudCapFilter(path))
                                                         : new CKsFilter(path);
    std::int32_t result = 0;
    // Listing pins or nodes needs an open handle, so asking for either opens the filter even when
    // `instantiate` is false. With all three false the filter is kept unopened.
    if (enumeratePins || enumerateNodes || instantiate) {
      result = filter->Instantiate();
      if (result >= 0 && enumerateNodes) result = filter->EnumerateNodes();
      if (result >= 0 && enumeratePins) result = filter->EnumeratePins();
    }
    if (result >= 0) {
      filters_.push_back(filter);
    } else {
      CKsTrace(3, "Failed to create filter for %s", yulcore::ToUTF8(path).c_str());
      delete filter;
    }
  }
  ks::SetupDiDestroyDeviceInfoList(set);
  return 0;
}

}  // namespace qd::audio
