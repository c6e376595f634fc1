#include "model/UndoRedoMgr.h"

#include <memory>

namespace kelvra::ui {

namespace {
// Deletes an instance still present at process exit.
std::unique_ptr<UndoRedoMgr>& Instance() {
  static std::unique_ptr<UndoRedoMgr> instance;
  return instance;
}
}  // namespace

UndoRedoMgr::~UndoRedoMgr() = default;

UndoRedoMgr* UndoRedoMgr::Get() {
  if (!Instance()) Instance().reset(new UndoRedoMgr());
  return Instance().get();
}

void UndoRedoMgr::Destroy() { Instance().reset(); }

}  // namespace kelvra::ui
