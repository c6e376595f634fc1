/*
 * Answers questions about one plug-in file from a description held in memory, and opens its code
 * only when a module or an entry point is asked for. The description comes from the file's
 * resource table or from a record passed in; construction always sets one, so the getters test
 * only the record inside it. One mutex guards the description, the retired list and the module,
 * while the reference count and draw type are atomics outside it. The mutex is not recursive, so
 * Load and LoadPiPL must be called without holding it.
 */
#include "Hookwell/PluginImpl.h"

#include <dlfcn.h>

#include <cstring>

#include "yulcore/Utf16.h"

namespace QV {

namespace {
std::atomic<std::int64_t> liveObjects{0};

// The length is bounded by the field size, so a text that fills its field without a terminator is
// read only to the field's end.
std::u16string FieldText(const char* field) {
  return yulcore::ToUTF16(std::string(field, strnlen(field, CV_PIPL_TEXT)));
}
}  // namespace

KWB::InterfaceRef<IPlugin> PluginImpl::Create(const std::string& path) {
  return KWB::InterfaceRef<IPlugin>::Adopt(new PluginImpl(path, nullptr));
}

KWB::InterfaceRef<IPlugin> PluginImpl::Create(const std::string& path, const CvPiPLRecord& known) {
  return KWB::InterfaceRef<IPlugin>::Adopt(new PluginImpl(path, &known));
}

PluginImpl::PluginImpl(std::string path, const CvPiPLRecord* known) : path_(std::move(path)) {
  ++liveObjects;
  if (known == nullptr) {
    LoadPiPL();
    return;
  }
  // With a known record `fileRead` stays false, which makes the first GetResModule read the file.
  auto description = std::make_shared<Description>();
  description->pipl = *known;
  description_ = std::move(description);
}

PluginImpl::~PluginImpl() { --liveObjects; }

std::int64_t PluginImpl::LiveCount() { return liveObjects.load(); }

std::int32_t PluginImpl::AddRef() { return ++references_; }

std::int32_t PluginImpl::Release() {
  // The count is kept in a local because the members are gone after the delete.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t PluginImpl::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_IPlugin || iid == KWB::kIID_KWBUnknown) {
    AddRef();
    *object = static_cast<IPlugin*>(this);
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

std::shared_ptr<KWB::Module> PluginImpl::Load() {
  std::lock_guard<std::mutex> hold(lock_);
  if (module_) return module_;
  // Pinned first: once an object is loaded with RTLD_NODELETE no dlclose
  // unmaps it, whoever else opened it.
  if (dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) == nullptr) return nullptr;
  std::shared_ptr<KWB::Module> module;
  if (KWB::Module::Load(path_, &module) < 0) return nullptr;
  module_ = std::move(module);
  return module_;
}

void PluginImpl::Free() {
  std::lock_guard<std::mutex> hold(lock_);
  module_.reset();
}

std::u16string PluginImpl::GetFullPath() { return yulcore::ToUTF16(path_); }

std::u16string PluginImpl::GetTitle() {
  std::lock_guard<std::mutex> hold(lock_);
  return description_->pipl ? FieldText(description_->pipl->title) : std::u16string();
}

std::uint32_t PluginImpl::GetType() {
  std::lock_guard<std::mutex> hold(lock_);
  return description_->pipl ? description_->pipl->kind : 0;
}

std::uint32_t PluginImpl::GetDrawType() { return drawType_.load(); }

void PluginImpl::SetDrawType(std::uint32_t drawType) { drawType_.store(drawType); }

std::uint32_t PluginImpl::GetVersion() {
  std::lock_guard<std::mutex> hold(lock_);
  return description_->pipl ? description_->pipl->version : 0;
}

std::u16string PluginImpl::GetMatchName() {
  std::lock_guard<std::mutex> hold(lock_);
  return description_->pipl ? FieldText(description_->pipl->matchName) : std::u16string();
}

std::u16string PluginImpl::GetCategory() {
  std::lock_guard<std::mutex> hold(lock_);
  return description_->pipl ? FieldText(description_->pipl->category) : std::u16string();
}

void* PluginImpl::GetEntryPoint(const std::u16string& name) {
  std::shared_ptr<KWB::Module> module = Load();
  if (!module) return nullptr;
  return module->GetProcAddress(yulcore::ToUTF8(name).c_str());
}

// The pointer outlives the lock and a later LoadPiPL, since replaced descriptions are retired, not
// freed; it ends with the object.
const CvPiPLRecord* PluginImpl::GetPiPL() {
  std::lock_guard<std::mutex> hold(lock_);
  return description_->pipl ? &*description_->pipl : nullptr;
}

const PluginResources* PluginImpl::GetResModule() {
  bool read;
  {
    // The flag is read in its own scope so that the lock is free again when LoadPiPL takes it.
    std::lock_guard<std::mutex> hold(lock_);
    read = description_->fileRead;
  }
  if (!read) LoadPiPL();
  std::lock_guard<std::mutex> hold(lock_);
  return description_->resources ? &*description_->resources : nullptr;
}

void PluginImpl::ReleaseResModule(const PluginResources*) {}

// The file is read before the lock is taken, so getters do not wait for the disk. The new
// description is installed even when no record was found: after -1 the texts are empty and type
// and version are 0.
std::int32_t PluginImpl::LoadPiPL() {
  auto description = std::make_shared<Description>();
  description->fileRead = true;
  description->resources = PluginResources::ReadFile(path_);
  if (description->resources) description->pipl = description->resources->PiPL();
  const bool found = description->pipl.has_value();
  std::lock_guard<std::mutex> hold(lock_);
  if (description_) retired_.push_back(std::move(description_));
  description_ = std::move(description);
  return found ? 0 : -1;
}

}  // namespace QV
