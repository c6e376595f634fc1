#include "browsefeed/ImportableTypes.h"

#include <memory>
#include <mutex>

namespace QBF {
namespace {

std::mutex gSourceMutex;
std::shared_ptr<const ImportableExtensionsSource> gSource;

std::once_flag gDvOnce;
bool gDvImportable = false;

}  // namespace

void SetImportableExtensionsSource(ImportableExtensionsSource source) {
  std::lock_guard<std::mutex> hold(gSourceMutex);
  gSource = source ? std::make_shared<const ImportableExtensionsSource>(std::move(source)) : nullptr;
}

std::set<std::u16string> GetImportableFileExtensions(int type) {
  std::shared_ptr<const ImportableExtensionsSource> source;
  {
    std::lock_guard<std::mutex> hold(gSourceMutex);
    source = gSource;
  }
  return source ? (*source)(type) : std::set<std::u16string>{};
}

bool IsDvImportable() {
  // Workers list cards side by side: the importers are asked once, and no
  // worker reads the answer while another writes it.
  std::call_once(gDvOnce, [] {
    gDvImportable = GetImportableFileExtensions(kImportableAllSupported).count(u"DV") != 0;
  });
  return gDvImportable;
}

}  // namespace QBF
