/*
 * Serves a clip's metadata through two providers and joins them into one. The base class registers
 * for preference and clip notices, and a notice that matters ends in the derived class's Reload.
 * The media provider works with the clip's XMP object, while the project provider fills a separate
 * one from the clip's properties. Edits come back through CommitChanges, which raises
 * writeBackDepth_ around the write so that a notice sent during it is not taken for an outside
 * change.
 */
#include "shotlist/MetadataProviders.h"

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "framework/appprops/AppPropsDefaults.h"
#include "shotlist/MetadataSchemas.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {

// Null when there are no application properties; the constructor then registers for no preference
// notices.
qd::property::IPropertySet* PreferencesSet(kelvra::appProps::CAppProps* props) {
  return props != nullptr ? props->application.Get() : nullptr;
}

}  // namespace

ClipProviderBase::ClipProviderBase(const CClipInfoPtr& clip)
    : clip_(clip),
      // The stored preference replaces these defaults; the application's
      // own default for InjectMetadata is 1.
      RevisionRights(QDGetAtom("RevisionRights", true), 0u, PreferencesSet(appProps)),
      InjectMetadata(QDGetAtom("InjectMetadata", true), kelvra::appProps::DefaultUInt32("InjectMetadata"),
                     PreferencesSet(appProps)),
      preferences_(PreferencesSet(appProps)) {
  if (preferences_ != nullptr) preferences_->Advise(this, 0, 0, 2);
  if (App* app = App::Get()) app->AddClipUIListener(this);
}

ClipProviderBase::~ClipProviderBase() {
  // Uses the set remembered at construction instead of asking appProps again, so the call reaches
  // the same set that was advised.
  if (preferences_ != nullptr) preferences_->Unadvise(this, 0, 2);
  if (App* app = App::Get()) app->RemoveClipUIListener(this);
}

bool ClipProviderBase::CheckAccess(const yulmetadata::Path&, int access) {
  if (access != kWrite) return true;
  if (yulmetadata::IsXMPWritingDisabled()) return false;
  if (InjectMetadata.Get() != 1) return false;
  if (clip_) {
    if (clip_->GetEditable() != 0) return false;
    // The status is read once, so both comparisons below judge the same value.
    const std::uint32_t status = clip_->GetStatus();
    if ((status == OnlineAnalyzed || status == Analyzing) && RevisionRights.Get() == 1) return false;
  }
  return true;
}

void ClipProviderBase::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                         std::int32_t, std::uint32_t) {
  // The null test matters for a provider built without preferences: there a null set would equal
  // preferences_ and pass the first test.
  if (set != preferences_ || set == nullptr) return;
  if (atom != QDGetAtom("RevisionRights", true) && atom != QDGetAtom("InjectMetadata", true)) return;
  Reload();
}

void ClipProviderBase::ClipChanged(App*, CClipInfoPtr clip) {
  // Changes the provider writes itself are no news to its views.
  if (!clip_ || clip != clip_ || writeBackDepth_ != 0) return;
  // The notice of a change arrives at the next idle pass, when the write-back
  // depth is long back at 0: what the provider wrote itself is recognised by
  // its values.
  if (ClipValuesChanged()) Reload();
}

MediaMetaDataProvider::MediaMetaDataProvider(const CClipInfoPtr& clip) : ClipProviderBase(clip) {
  seen_ = Packet();
  ResetMetaData(clip_ ? &clip_->GetXMPMeta() : nullptr, true);
}

std::string MediaMetaDataProvider::Packet() const {
  // The clip's own serialisation prepares a save (a new instance id each
  // time): the object's plain text is what tells a change.
  std::string packet;
  if (!clip_) return packet;
  // Held through the whole serialisation, so that code taking the same lock cannot alter the XMP
  // halfway through.
  std::lock_guard<CClipInfo::ClipLock> hold(clip_->XMPLock());
  try {
    clip_->GetXMPMeta().SerializeToBuffer(&packet, 0);
  } catch (...) {
    // A failure gives the same empty text as having no clip. After an earlier success that counts
    // as a change; two failures in a row compare equal.
    packet.clear();
  }
  return packet;
}

void MediaMetaDataProvider::Reload() {
  seen_ = Packet();
  ResetMetaData(clip_ ? &clip_->GetXMPMeta() : nullptr, true);
}

bool MediaMetaDataProvider::ClipValuesChanged() { return Packet() != seen_; }

void MediaMetaDataProvider::CommitChanges(const std::vector<yulmetadata::Path>&) {
  if (!HasMetaData() || !clip_) return;
  ++writeBackDepth_;
  // The undo record it makes queues the clip's index update.
  clip_->ApplyXMPToProperties(true);
  // Taken after the apply, so anything the apply altered in the XMP belongs to the new baseline.
  // The late notice then finds equal text and causes no reload.
  seen_ = Packet();
  --writeBackDepth_;
}

ProjectMetaDataProvider::ProjectMetaDataProvider(const CClipInfoPtr& clip) : ClipProviderBase(clip) {
  Reload();
}

void ProjectMetaDataProvider::Reload() {
  if (!clip_) {
    ResetMetaData(nullptr, true);
    return;
  }
  // Starts from an empty object because Fill sets only the properties it has a value for and would
  // leave older ones standing. MetaDataChanged comes last, when the values are in place.
  ResetToEmptyMetaData(false);
  if (SXMPMeta* meta = MetaDataAccess({})) Fill(*meta);
  MetaDataChanged();
}

bool ProjectMetaDataProvider::ClipValuesChanged() {
  const SXMPMeta* served = MetaDataAccess({});
  if (served == nullptr || !clip_) return true;
  // Computes the values anew into a scratch object and compares serialised text, so no separate
  // record of the last state is needed.
  SXMPMeta fresh;
  Fill(fresh);
  std::string now, before;
  fresh.SerializeToBuffer(&now, 0);
  served->SerializeToBuffer(&before, 0);
  return now != before;
}

void ProjectMetaDataProvider::Fill(SXMPMeta& target) const {
  const yulmetadata::SchemaDefinitionPtr schema = GetProjectSchema();
  SXMPMeta* meta = &target;
  if (!schema || !clip_) return;
  for (const yulmetadata::Path& path : yulmetadata::ChildPaths(*schema)) {
    if (path.namespace_ != schema->namespaceURI) continue;
    const std::string& name = path.entry_name;
    std::u16string text;
    if (name == "shot_order") {
      // Stored as a number, not as display text, because CommitChanges reads it back with
      // GetRealValue: a Sequence of 2.5 is set as 2.5 and returns as 2.5.
      yulmetadata::SetValue(*meta, path, static_cast<double>(clip_->GetSequence()));
      continue;
    }
    if (name == "file_name")
      text = clip_->GetFileName();
    else if (name == "file_path")
      text = clip_->GetMediaFilePath();
    else if (name == "duration")
      text = clip_->GetDurationDisplayString();
    else if (name == "in_point")
      text = clip_->GetInPointTimecode();
    else if (name == "out_point")
      text = clip_->GetOutPointTimecode();
    else if (name == "trim_duration")
      text = clip_->GetDurationTimecode();
    else
      continue;
    // Reached only by the names matched above; the schema may define further properties, which are
    // skipped and stay unset.
    yulmetadata::SetValue(*meta, path, yulcore::ToUTF8(text));
  }
}

void ProjectMetaDataProvider::CommitChanges(const std::vector<yulmetadata::Path>& paths) {
  const yulmetadata::SchemaDefinitionPtr schema = GetProjectSchema();
  SXMPMeta* meta = MetaDataAccess({});
  if (meta == nullptr || !clip_ || !schema) return;
  ++writeBackDepth_;
  for (const yulmetadata::Path& path : paths) {
    // The other project values are derived from the clip, so a commit naming both "file_name" and
    // "shot_order" changes only the Sequence.
    if (path.namespace_ != schema->namespaceURI || path.entry_name != "shot_order") continue;
    if (const auto value = yulmetadata::GetRealValue(*meta, path))
      clip_->SetSequence(static_cast<float>(*value));
  }
  --writeBackDepth_;
}

std::shared_ptr<yulmetadata::MetaDataProvider> CreateClipMetadataProvider(const CClipInfoPtr& clip) {
  std::shared_ptr<MediaMetaDataProvider> media;
  try {
    media = std::make_shared<MediaMetaDataProvider>(clip);
  } catch (...) {
    return nullptr;
  }
  auto proxy = std::make_shared<yulmetadata::DisjointSchemaProxyProvider>();
  proxy->RegisterBaseProvider(media);
  // Without a project schema the proxy keeps just its base provider, and no project values are
  // computed.
  if (const auto schema = GetProjectSchema())
    proxy->RegisterProvider(std::make_shared<ProjectMetaDataProvider>(clip), schema);
  return proxy;
}

}  // namespace kelvra::ui
