#include <mutex>

#include "Importer/ImporterObject.h"

namespace QV {
namespace {

struct Creators {
  std::mutex lock;
  ImporterObjectCreator file;
  ImporterObjectCreator synthetic;

  ImporterObjectCreator& Of(ImporterObjectKind kind) {
    return kind == ImporterObjectKind::File ? file : synthetic;
  }
};

Creators& TheCreators() {
  static Creators creators;
  return creators;
}

}  // namespace

void RegisterImporterObjectCreator(ImporterObjectKind kind, ImporterObjectCreator creator) {
  Creators& creators = TheCreators();
  std::lock_guard<std::mutex> hold(creators.lock);
  creators.Of(kind) = std::move(creator);
}

// A copy, so that the creator runs outside the lock and a registration
// racing the creation cannot pull it away mid-call.
ImporterObjectCreator GetImporterObjectCreator(ImporterObjectKind kind) {
  Creators& creators = TheCreators();
  std::lock_guard<std::mutex> hold(creators.lock);
  return creators.Of(kind);
}

}  // namespace QV
