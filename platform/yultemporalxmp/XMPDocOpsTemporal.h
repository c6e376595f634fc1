#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "xmp/XMP.h"
#include "yultemporalxmp/XMPTrack.h"

namespace yultemporalxmp {

// The document operations of an XMP metadata object that carries time:
// document and instance identifiers (xmpMM) and marker tracks (xmpDM:Tracks).
// The document works on a metadata object it does not own; the owner keeps
// it alive while the document is bound to it. Not thread-safe: the owner
// serialises the document's calls with those on its metadata object.
//
// Tracks live in xmpDM:Tracks as a bag of structs {trackName, frameRate
// "f<time scale>", markers: a sequence of {startTime, duration (in units of
// the time scale), name, comment, type, and the other fields when not empty}}.
class XMPDocOpsTemporal {
 public:
  using TrackList = std::list<XMPTrack>;

  XMPDocOpsTemporal() = default;
  XMPDocOpsTemporal(const XMPDocOpsTemporal&) = delete;
  XMPDocOpsTemporal& operator=(const XMPDocOpsTemporal&) = delete;

  // Starts a new, empty document in `meta` (its content is erased) with new
  // identifiers and no tracks.
  void NewXMP(SXMPMeta* meta, const std::string& mimeType, XMP_OptionBits options);
  // Binds to the document `meta` holds and reads its tracks.
  void OpenXMP(SXMPMeta* meta, const std::string& mimeType, XMP_OptionBits options);
  // Makes `target`, bound to `targetMeta`, a document derived from this one:
  // a copy of the metadata and tracks with a new document and instance id,
  // the original document id kept and xmpMM:DerivedFrom naming this one.
  void BranchXMP(XMPDocOpsTemporal* target, SXMPMeta* targetMeta, const std::string& mimeType,
                 XMP_OptionBits options) const;

  // Notes that a part of the document changed: the next save gets a new
  // instance id.
  void NoteChange(const std::string& partName);
  // Brings the tracks into the metadata object and makes sure it carries a
  // document id and an instance id (a new instance id after changes).
  void PrepareForSave(const std::string& mimeType, XMP_OptionBits options);

  // The document's tracks in order. Taking them counts as a change of the
  // tracks for the next PrepareForSave.
  TrackList::iterator TrackListIteratorBegin() {
    tracksDirty_ = true;
    return tracks_.begin();
  }
  TrackList::iterator TrackListIteratorEnd() { return tracks_.end(); }
  // Adds a copy of `track` named `name`.
  void AddTrack(const std::string& name, const XMPTrack& track);
  // Tracks or markers were changed through the iterators or added: they are
  // written into the metadata object at once.
  void TrackListChanged();

  SXMPMeta* GetMeta() const { return meta_; }
  const std::string& GetMimeType() const { return mimeType_; }

 private:
  void ReadTracks();
  void WriteTracks();
  void EnsureIds(bool newInstance);

  SXMPMeta* meta_ = nullptr;
  std::string mimeType_;
  TrackList tracks_;
  bool changed_ = false;
  bool tracksDirty_ = false;  // tracks may differ from what the metadata holds
};

}  // namespace yultemporalxmp
