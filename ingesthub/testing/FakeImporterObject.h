/*
 * Builds a reference-counted importer object whose answers come from a script shared with the
 * test. Make ties the object to a weak-reference block that holds its strong count, so AddRef,
 * Release and GetWeakReference all work through that one holder. SetMediaPath, Setup and Open
 * append their steps to the script, and the latter two read their results from it at the moment of
 * the call. The still-sequence answer is instead fixed when the object is constructed. Because the
 * script is held by shared pointer, a test that keeps its own copy can still read the counters
 * after the last object is gone.
 */
#pragma once

// An importer object for tests of the module's creation, the factory and the
// pool: it records the steps the host runs on it and answers them as the
// test scripts. Pooled objects need weak references, which it hands out.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Importer/ImporterObject.h"
#include "KWBFoundation/WeakReference.h"
#include "Stackroot/MediaInfo.h"

namespace ingesthub_testing {

// What a test scripts for the objects a creator makes, and what they saw.
struct FakeImporterScript {
  // The open and setup answers are read at call time, so a test can change them between two calls
  // on the same object.
  std::int32_t setupResult = 0;
  std::int32_t openResult = 0;
  std::uint8_t openByte = 0;
  // Settings the open leaves in the caller's data (none: untouched).
  std::vector<std::uint8_t> openData;
  // What the objects made from now on read their path as.
  bool numberedStills = false;

  // Steps of all objects sharing this script, in call order, each written as kind, colon, step:
  // the default kind gives "file:path", "file:setup" and "file:open". The vector has no lock,
  // unlike the atomic counters below, so logging calls must not overlap.
  std::vector<std::string> steps;
  // Goes up with each construction, while `alive` also drops in the destructor: made 2 and alive 0
  // means that two objects were created and both are gone.
  std::atomic<int> made{0};
  std::atomic<int> alive{0};
  std::int32_t lastUniqueID = 0;
  std::u16string lastSetupPath;
  bool lastSetupHadSequence = false;
};

class FakeImporterObject final : public QV::IImporterObject,
                                 public JQ::Deprecated::IMediaInfo,
                                 public KWB::IWeakReferenceCapable {
 public:
  static KWB::InterfaceRef<QV::IImporterObject> Make(std::shared_ptr<FakeImporterScript> script,
                                                     std::string kind = "file") {
    // The block has to exist before the object, because the constructor takes the holder that all
    // later counting goes through.
    KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
    auto* object = new FakeImporterObject(std::move(script), holder, std::move(kind));
    // The class has three interface bases whose addresses can differ, so the cast fixes which one
    // the block gets: the same one QueryInterface returns for IImporterObject.
    holder.Attach(static_cast<QV::IImporterObject*>(object));
    return KWB::InterfaceRef<QV::IImporterObject>::Adopt(object);
  }

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override {
    // Kept in a local because holder_ is a member and no longer exists after the delete.
    const std::int32_t left = holder_.ReleaseStrong();
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    *object = nullptr;
    // KWBUnknown is answered through one fixed base, so repeated queries for it give the same
    // pointer.
    if (iid == QV::kIID_IImporterObject || iid == KWB::kIID_KWBUnknown)
      *object = static_cast<QV::IImporterObject*>(this);
    else if (iid == JQ::Deprecated::kIID_IMediaInfo)
      *object = static_cast<JQ::Deprecated::IMediaInfo*>(this);
    else if (iid == KWB::kIID_IWeakReferenceCapable)
      *object = static_cast<KWB::IWeakReferenceCapable*>(this);
    if (*object == nullptr) return KWB::kResult_NoInterface;
    // The caller receives a reference of its own and has to release it; a failed query returns
    // earlier and leaves the count alone.
    AddRef();
    return 0;
  }

  // IImporterObject
  void SetMediaPath(const std::u16string& path) override {
    path_ = path;
    script_->steps.push_back(kind_ + ":path");
  }
  std::int32_t Setup(YW::BinaryData&, QV::ImporterOptions&, std::int32_t,
                     const KWB::InterfaceRef<KWB::KWBUnknown>& sequence, std::int64_t,
                     const std::u16string& path) override {
    // Setup leaves path_ alone, so GetMediaPath keeps answering the path from SetMediaPath or
    // Open; the path given here is seen only in lastSetupPath.
    script_->steps.push_back(kind_ + ":setup");
    script_->lastSetupPath = path;
    script_->lastSetupHadSequence = static_cast<bool>(sequence);
    return script_->setupResult;
  }
  std::int32_t Open(const std::u16string& path, std::uint8_t* outByte, YW::BinaryData& data,
                    QV::ImporterOptions&, bool) override {
    script_->steps.push_back(kind_ + ":open");
    path_ = path;
    // The byte and the settings are written whatever openResult says, so a scripted failure can
    // still come with outputs.
    if (outByte != nullptr) *outByte = script_->openByte;
    if (!script_->openData.empty())
      data = YW::BinaryData(script_->openData.data(), static_cast<std::int32_t>(script_->openData.size()));
    return script_->openResult;
  }
  bool IsNumberedStillSequence() override { return numberedStills_; }
  void SetUniqueID(std::int32_t id) override { script_->lastUniqueID = id; }

  // IWeakReferenceCapable
  KWB::WeakReference GetWeakReference() override { return holder_; }

  // IMediaInfo: the path; the rest answers nothing.
  std::u16string GetMediaPath() override { return path_; }
  std::int32_t GetStreamCount(const yulcore::utility::Guid&) override { return 0; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid&, std::int32_t) override {
    return {};
  }
  std::int32_t GetStreamFileCount() override { return 0; }
  void GetStreamIndices(std::int32_t, std::int32_t*, std::int32_t*) override {}
  yulcore::utility::Guid GetImplementationID() override { return {}; }
  std::u16string GetFilePath(std::int32_t) override { return path_; }
  KWB::ImmutableString GetStation() override { return {}; }
  YW::BinaryData GetSourceKey() override { return {}; }
  std::int32_t GetSource(const yulcore::utility::Guid&, std::int32_t, const YW::BinaryData&,
                         const yulmediatypes::FrameRate&, const std::u16string&,
                         KWB::InterfaceRef<KWB::KWBUnknown>&) override {
    return -1;
  }
  std::int32_t GetMediaInfoReference(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) override {
    self = KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(this);
    return 0;
  }
  bool HasSetup() override { return false; }
  bool CanValidatePrefs() override { return false; }
  bool CanSetupOnDblClick() override { return false; }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                        const KWB::InterfaceRef<JQ::ISequence>&, yulmediatypes::TickTime,
                                        std::int32_t, std::u16string*) override {
    return -1;
  }
  bool IsPending() override { return false; }
  bool IsValid() override { return true; }
  void CopyRecordData(const void*, YW::BinaryData&) override {}
  YW::BinaryData GetStreamSourceKey() override { return {}; }
  std::u16string GetFileDescription(std::int32_t) override { return {}; }
  std::int32_t GetStreamGroupCount() override { return 0; }

 private:
  FakeImporterObject(std::shared_ptr<FakeImporterScript> script, KWB::WeakReference holder, std::string kind)
      : script_(std::move(script)),
        holder_(std::move(holder)),
        kind_(std::move(kind)),
        numberedStills_(script_->numberedStills) {
    ++script_->made;
    ++script_->alive;
  }
  // Private, so a test cannot place the object on the stack or delete it through this type;
  // Release ends its life.
  ~FakeImporterObject() override { --script_->alive; }

  // Must stay declared before numberedStills_, whose initializer reads through this member; the
  // constructor's parameter of the same purpose has already been moved from by then.
  std::shared_ptr<FakeImporterScript> script_;
  KWB::WeakReference holder_;
  std::string kind_;
  std::u16string path_;
  bool numberedStills_;
};

}  // namespace ingesthub_testing
