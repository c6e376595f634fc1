/*
 * Wraps one plug-in file reference. Open fills a record and has the module open the path,
 * CallSelector and CallGetInfo hand the module that reference, and Close gives it back through the
 * CloseFile selector. Open and Close enter lock_ themselves, while the two call methods enter no
 * lock, so the file stays open around them only between UnquietPeriodBegin and UnquietPeriodEnd.
 * The object counts its own references and deletes itself at zero, which closes a file still open.
 */
#include "FileImporterInstance.h"

#include "Importer/Importer.h"
#include "ImporterSDK.h"

namespace QV {

KWB::InterfaceRef<FileImporterInstance> FileImporterInstance::Create(
    const KWB::InterfaceRef<ImporterModule>& module, std::uint32_t fileType) {
  if (!module) throw KWB::NullInterfaceException();
  return KWB::InterfaceRef<FileImporterInstance>::Adopt(new FileImporterInstance(module, fileType));
}

std::int32_t FileImporterInstance::Release() {
  // The count is kept in a local because the object may be gone by the return.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t FileImporterInstance::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<KWB::KWBUnknown*>(this);
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

std::int32_t FileImporterInstance::Open(const std::u16string& path) {
  KWB::CriticalSection::Lock lock(lock_);
  // Close enters lock_ a second time on this thread, so the lock has to be re-entrant.
  Close();
  path_ = path;
  ImporterOpenRecord record{};
  record.fileinfo.importerID = this;
  record.fileinfo.filetype = static_cast<std::int32_t>(fileType_);
  record.fileinfo.filepath = path_.c_str();
  record.fileinfo.fileref = -1;
  fileRef_ = -1;
  const std::int32_t answer = module_->OpenFile(&fileRef_, &record);
  // A refused open leaves open_ false, so neither Close nor the destructor sends CloseFile for it.
  if (answer != 0) return Importer::ImporterErrorToKWBResult(answer);
  privateData_ = record.privatedata;
  open_ = true;
  return 0;
}

void FileImporterInstance::Close() {
  KWB::CriticalSection::Lock lock(lock_);
  if (!open_) return;
  module_->CallInstanceSelector(nullptr, static_cast<std::int32_t>(ImportSelector::CloseFile),
                                reinterpret_cast<std::intptr_t>(&fileRef_),
                                reinterpret_cast<std::intptr_t>(privateData_), {});
  privateData_ = nullptr;
  open_ = false;
}

// An unquiet period holds the instance's lock to its end, so the file
// cannot be closed (by a refresh, say) while a read is under way.
std::int32_t FileImporterInstance::UnquietPeriodBegin() {
  // Success returns with lock_ still held, so UnquietPeriodEnd may follow only a zero result.
  lock_.Enter();
  if (open_) return 0;
  lock_.Leave();
  return static_cast<std::int32_t>(0xA00F0003u);
}

void FileImporterInstance::UnquietPeriodEnd() { lock_.Leave(); }

std::int32_t FileImporterInstance::CallSelector(std::int32_t selector, std::intptr_t param) {
  return Importer::ImporterErrorToKWBResult(module_->CallInstanceSelector(
      nullptr, selector, reinterpret_cast<std::intptr_t>(&fileRef_), param, {}));
}

std::int32_t FileImporterInstance::CallGetInfo(void* fileInformation) {
  ImporterFileAccessRecord access{};
  access.importerID = this;
  access.filetype = static_cast<std::int32_t>(fileType_);
  access.filepath = path_.c_str();
  access.fileref = fileRef_;
  return Importer::ImporterErrorToKWBResult(module_->GetFileInfo(&access, fileInformation));
}

}  // namespace QV
