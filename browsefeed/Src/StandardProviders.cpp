/*
 * Builds the built-in set of providers, with new instances on every call. The vector holds raw
 * pointers and nothing here keeps or frees them, so they pass to the caller.
 */
#include "browsefeed/ProviderAVCHD.h"
#include "browsefeed/ProviderKVProject.h"
#include "browsefeed/ProviderP2.h"
#include "browsefeed/ProviderRegistration.h"
#include "browsefeed/ProviderSonyHDV.h"
#include "browsefeed/ProviderXDCAMEX.h"
#include "browsefeed/WinProviderDirectory.h"
#include "browsefeed/WinProviderVolume.h"

namespace QBF {

std::vector<Provider*> MakeStandardProviders() {
  return {new WinProviderDirectory, new WinProviderVolume, new ProviderP2,       new ProviderXDCAMEX,
          new ProviderSonyHDV,      new ProviderAVCHD,     new ProviderKVProject};
}

}  // namespace QBF
