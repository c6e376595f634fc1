#pragma once
// Metadata providers: what a metadata view reads and writes through. A
// provider serves one XMP object, answers whether a path may be read or
// written, takes the view's changes and tells its listeners when its values
// changed so that they read again.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xmp/XMP.h"
#include "yulmetadata/MetadataPath.h"

namespace yulmetadata {

class MetaDataProvider {
 public:
  enum Access { kRead = 0, kWrite = 1 };

  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void MetaDataChanged(MetaDataProvider* provider) = 0;
  };

  virtual ~MetaDataProvider() = default;
  virtual bool CheckAccess(const Path& path, int access) = 0;
  // The XMP object served for `path`; null when there is none.
  virtual SXMPMeta* MetaDataAccess(const Path& path) = 0;
  // The view changed the paths' values in the served XMP.
  virtual void CommitChanges(const std::vector<Path>& paths) = 0;

  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  // A view's write of one value: refused (false) without write access or
  // served XMP; otherwise set and committed.
  bool WriteValue(const Path& path, const std::string& text);
  bool WriteValue(const Path& path, double value);

 protected:
  void NotifyListeners();

 private:
  std::mutex listenerLock_;
  std::vector<Listener*> listeners_;
};

// Read access while the served object is read.
class MetaDataReadAccess {
 public:
  MetaDataReadAccess(MetaDataProvider& provider, const Path& path) : meta_(provider.MetaDataAccess(path)) {}
  const SXMPMeta* Get() const { return meta_; }

 private:
  const SXMPMeta* meta_;
};

// A provider over one XMP object, borrowed or its own.
class TypicalProviderImpl : public MetaDataProvider {
 public:
  bool CheckAccess(const Path&, int) override { return true; }
  SXMPMeta* MetaDataAccess(const Path&) override { return meta_; }
  void CommitChanges(const std::vector<Path>&) override {}

  // Serves `meta` (borrowed; null: none); with `notify` the listeners hear.
  void ResetMetaData(SXMPMeta* meta, bool notify);
  // Serves an empty object of the provider's own.
  void ResetToEmptyMetaData(bool notify);
  void MetaDataChanged() { NotifyListeners(); }
  bool HasMetaData() const { return meta_ != nullptr; }

 private:
  std::unique_ptr<SXMPMeta> own_;
  SXMPMeta* meta_ = nullptr;
};

// Serves every schema from a base provider, except schemas registered with
// providers of their own.
class DisjointSchemaProxyProvider : public MetaDataProvider, private MetaDataProvider::Listener {
 public:
  ~DisjointSchemaProxyProvider() override;
  void RegisterBaseProvider(std::shared_ptr<MetaDataProvider> provider);
  void RegisterProvider(std::shared_ptr<MetaDataProvider> provider, const SchemaDefinitionPtr& schema);

  bool CheckAccess(const Path& path, int access) override;
  SXMPMeta* MetaDataAccess(const Path& path) override;
  void CommitChanges(const std::vector<Path>& paths) override;

  MetaDataProvider* ProviderFor(const Path& path);

 private:
  void MetaDataChanged(MetaDataProvider*) override { NotifyListeners(); }

  std::shared_ptr<MetaDataProvider> base_;
  std::map<std::string, std::shared_ptr<MetaDataProvider>> bySchema_;
};

}  // namespace yulmetadata
