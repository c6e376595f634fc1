#pragma once
// The document operations of an XMP packet: its document and instance ids,
// whether the packet is older than the file it describes, the parts of the
// document that changed and the save that records them in xmpMM:History.
// Callers use it as SXMPDocOps (over std::string).

#include <string>
#include <vector>

#include "xmp/DateTimeText.h"
#include "xmp/TXMPMeta.h"
#include "xmp/XMPDocIds.h"
#include "xmp/XMP_Const.h"

template <class tStringObj>
class TXMPDocOps {
 public:
  TXMPDocOps() = default;
  TXMPDocOps(const TXMPDocOps&) = delete;
  TXMPDocOps& operator=(const TXMPDocOps&) = delete;

  // Binds the operations to `meta` (not owned; the caller keeps it alive
  // while bound). `fileModDate`, when given, is when the file's content last
  // changed: a packet whose xmp:MetadataDate is earlier no longer describes
  // it.
  void OpenXMP(TXMPMeta<tStringObj>* meta, XMP_StringPtr mimeType, XMP_StringPtr filePath = nullptr,
               const XMP_DateTime* fileModDate = nullptr) {
    meta_ = meta;
    mimeType_ = mimeType != nullptr ? mimeType : "";
    filePath_ = filePath != nullptr ? filePath : "";
    hasFileDate_ = fileModDate != nullptr;
    if (hasFileDate_) fileDate_ = *fileModDate;
    changedParts_.clear();
  }

  // True when the file's content is newer than the packet (the date given
  // at open is later than xmp:MetadataDate; without either the packet counts
  // as current), or when changes were noted since the last save.
  bool IsDirty() const {
    if (meta_ == nullptr) return false;
    if (!changedParts_.empty()) return true;
    if (!hasFileDate_) return false;
    tStringObj text;
    if (!meta_->GetProperty(kXMP_NS_XMP, "xmp:MetadataDate", &text, nullptr)) return false;
    XMP_DateTime packetDate;
    try {
      packetDate = xmp::DateTimeText::Parse(std::string(text.data(), text.size()));
    } catch (const XMP_Error&) {
      // A date nobody can read tells nothing about the file.
      return false;
    }
    return xmp::DateTimeText::Compare(fileDate_, packetDate) > 0;
  }

  // Gives the packet the document and instance ids it lacks; true when one
  // was made.
  bool EnsureIDsExist(XMP_OptionBits options = 0) {
    (void)options;
    if (meta_ == nullptr) return false;
    bool made = false;
    if (Missing("xmpMM:DocumentID")) {
      meta_->SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", xmp::NewDocumentId().c_str());
      made = true;
    }
    if (Missing("xmpMM:InstanceID")) {
      meta_->SetProperty(kXMP_NS_XMP_MM, "xmpMM:InstanceID", xmp::NewInstanceId().c_str());
      made = true;
    }
    return made;
  }

  // Notes that a part of the document ("/metadata", "/content", "/" for all
  // of it) changed, for the next save to record.
  void NoteChange(XMP_StringPtr partName) {
    const std::string part = partName != nullptr && *partName != '\0' ? partName : "/";
    for (const std::string& noted : changedParts_)
      if (noted == part) return;
    changedParts_.push_back(part);
  }

  // Makes the packet ready to be stored: ids where missing and, when
  // changes were noted, a new instance id, xmp:MetadataDate now and a
  // "saved" event in xmpMM:History naming the changed parts. The packet
  // then describes the file as it is.
  void PrepareForSave(XMP_StringPtr mimeType, XMP_OptionBits options = 0) {
    (void)options;
    if (meta_ == nullptr) return;
    if (mimeType != nullptr && *mimeType != '\0') mimeType_ = mimeType;
    EnsureIDsExist();
    if (changedParts_.empty()) return;
    const std::string instance = xmp::NewInstanceId();
    const std::string now = xmp::DateTimeText::Format(xmp::DateTimeText::Now());
    meta_->SetProperty(kXMP_NS_XMP_MM, "xmpMM:InstanceID", instance.c_str());
    meta_->SetProperty(kXMP_NS_XMP, "xmp:MetadataDate", now.c_str());
    std::string changed;
    for (const std::string& part : changedParts_) changed += (changed.empty() ? "" : ";") + part;
    meta_->AppendArrayItem(kXMP_NS_XMP_MM, "xmpMM:History", kXMP_PropArrayIsOrdered, nullptr,
                           kXMP_PropValueIsStruct);
    const std::string event = "xmpMM:History[last()]";
    meta_->SetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent, "action", "saved");
    meta_->SetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent, "instanceID",
                          instance.c_str());
    meta_->SetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent, "when", now.c_str());
    meta_->SetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent, "changed",
                          changed.c_str());
    changedParts_.clear();
    hasFileDate_ = false;
  }

  // The instance id of the latest saved event of xmpMM:History that changed
  // `partName` (an event naming no parts, "/", the part, a part inside it
  // or one that holds it); false and empty when none did.
  bool GetPartChangeID(XMP_StringPtr partName, tStringObj* changeID) const {
    if (changeID != nullptr) changeID->clear();
    if (meta_ == nullptr || partName == nullptr) return false;
    const std::string part = partName;
    const XMP_Index events = meta_->CountArrayItems(kXMP_NS_XMP_MM, "xmpMM:History");
    for (XMP_Index i = events; i >= 1; --i) {
      const std::string event = "xmpMM:History[" + std::to_string(i) + "]";
      tStringObj action, changed, instance;
      meta_->GetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent, "action", &action,
                            nullptr);
      if (std::string(action.data(), action.size()) != "saved") continue;
      const bool named = meta_->GetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent,
                                               "changed", &changed, nullptr);
      if (named && !Changes(std::string(changed.data(), changed.size()), part)) continue;
      if (!meta_->GetStructField(kXMP_NS_XMP_MM, event.c_str(), kXMP_NS_XMP_ResourceEvent, "instanceID",
                                 &instance, nullptr) ||
          instance.empty())
        continue;
      if (changeID != nullptr) *changeID = instance;
      return true;
    }
    return false;
  }

  TXMPMeta<tStringObj>* GetMeta() const { return meta_; }
  const std::string& GetMimeType() const { return mimeType_; }
  const std::string& GetFilePath() const { return filePath_; }

 private:
  bool Missing(XMP_StringPtr name) const {
    tStringObj value;
    return !meta_->GetProperty(kXMP_NS_XMP_MM, name, &value, nullptr) || value.empty();
  }
  // Whether a ";"-separated list of parts covers `part`.
  static bool Changes(const std::string& list, const std::string& part) {
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.erase(item.begin());
      while (!item.empty() && item.back() == ' ') item.pop_back();
      if (!item.empty() && (item == "/" || Within(part, item) || Within(item, part))) return true;
      start = end + 1;
    }
    return false;
  }
  // "/content/audio" lies within "/content".
  static bool Within(const std::string& inner, const std::string& outer) {
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
  }

  TXMPMeta<tStringObj>* meta_ = nullptr;
  std::string mimeType_;
  std::string filePath_;
  bool hasFileDate_ = false;
  XMP_DateTime fileDate_{};
  std::vector<std::string> changedParts_;
};
