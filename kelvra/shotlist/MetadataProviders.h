#pragma once
// The metadata providers of a clip. Views read and write a clip's metadata
// through them: the clip's own XMP serves every schema except the private
// project schema, whose values are computed from the clip's properties.
// Writes obey InjectMetadata, RevisionRights and the clip's state; views
// hear when the clip or those preferences change.
//
// Providers live on the UI thread. The index worker reads a copy of a clip's
// XMP taken under the clip's lock instead of a provider (MetadataCache).

#include <cstdint>
#include <memory>
#include <string>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/ClipUIListener.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "model/CClipInfo.h"
#include "yulmetadata/MetaDataProvider.h"

namespace kelvra::ui {

// What both providers share: the clip, the preferences they obey and their
// registrations.
class ClipProviderBase : public yulmetadata::TypicalProviderImpl,
                         public kelvra::appProps::CAppPropsManager,
                         public qd::property::PropertyNotification,
                         public ClipUIListener {
 public:
  ~ClipProviderBase() override;
  // Reads always; writes only with InjectMetadata 1, XMP writing enabled, a
  // clip whose Editable is 0 and, with RevisionRights 1, a clip that is not
  // analysed online or being analysed. The path is not looked at.
  bool CheckAccess(const yulmetadata::Path& path, int access) override;
  const CClipInfoPtr& Clip() const { return clip_; }

  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;
  void ClipChanged(App* app, CClipInfoPtr clip) override;

 protected:
  explicit ClipProviderBase(const CClipInfoPtr& clip);
  // Serves the clip's values again and tells the views.
  virtual void Reload() = 0;
  // Whether the clip's values differ from what the views were last told of;
  // a change the provider wrote itself comes back as none.
  virtual bool ClipValuesChanged() = 0;

  CClipInfoPtr clip_;
  std::int32_t writeBackDepth_ = 0;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> RevisionRights;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> InjectMetadata;

 private:
  qd::property::IPropertySet* preferences_ = nullptr;
};

// The clip's own XMP object.
class MediaMetaDataProvider : public ClipProviderBase {
 public:
  explicit MediaMetaDataProvider(const CClipInfoPtr& clip);
  // The clip takes the changed XMP as one undoable step.
  void CommitChanges(const std::vector<yulmetadata::Path>& paths) override;

 protected:
  void Reload() override;
  bool ClipValuesChanged() override;

 private:
  std::string Packet() const;
  std::string seen_;
};

// The private project schema's values, computed into an XMP object of its
// own; "shot_order" alone is written back (as the clip's Sequence).
class ProjectMetaDataProvider : public ClipProviderBase {
 public:
  explicit ProjectMetaDataProvider(const CClipInfoPtr& clip);
  void CommitChanges(const std::vector<yulmetadata::Path>& paths) override;

 protected:
  void Reload() override;
  bool ClipValuesChanged() override;

 private:
  void Fill(SXMPMeta& meta) const;
};

// The composite provider of a clip: its XMP, with the project schema served
// from the clip's properties. Empty when the media provider cannot be made.
std::shared_ptr<yulmetadata::MetaDataProvider> CreateClipMetadataProvider(const CClipInfoPtr& clip);

}  // namespace kelvra::ui
