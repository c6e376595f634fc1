// The clip as a set of files: its content state, deletion and copies.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "ClipXml.h"
#include "KWBFoundation/File.h"
#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "P2Paths.h"
#include "mxfsdk/Exceptions.h"
#include "p2reader.h"
#include "yulcore/Guid.h"
#include "yulcore/Utf16.h"

namespace p2reader {

using namespace ImporterFrame;

namespace {

constexpr std::int32_t kCannotDelete = 15;
constexpr std::int32_t kCannotCopy = 22;
constexpr std::int32_t kFileGone = 38;

bool RemoveFile(const std::u16string& path) { return ::unlink(yulcore::ToUTF8(path).c_str()) == 0; }

// Whether the MXF file at `path` holds sound and no pictures.
bool IsSoundFile(const std::u16string& path) {
  try {
    const auto reader = OpenMxfReader(path);
    MetadataPtr metadata;
    if (!LoadFinalMetadata(*reader, &metadata)) return false;
    const auto package = LinkedPackage(metadata);
    return package && !HasPictureTrack(package, 3) && HasSoundTrack(package, 3);
  } catch (const MXF::SDK::Exceptions::BaseException&) {
    // A file the SDK cannot read counts as not sound, so DeleteFile then unlinks the path itself
    // before it looks for channel files.
    return false;
  }
}

// `path`, or the first of path_1, path_2 ... that neither exists nor is
// planned.
std::u16string FreeName(const std::u16string& path, const std::set<std::u16string>& planned) {
  const PathParts parts = SplitPath(path);
  std::u16string candidate = CleanPath(path);
  // `planned` is needed because the files of a running copy exist only under partial names, where
  // FileExists cannot see them. With clip.mxf on disk and clip_1.mxf planned, the result is
  // clip_2.mxf. The number is put after the original name each time, so suffixes do not pile up.
  for (int n = 1; FileExists(candidate) || planned.count(candidate) != 0; ++n)
    candidate = parts.folder + parts.name + u"_" + yulcore::ToUTF16(std::to_string(n)) + parts.extension;
  return candidate;
}

std::u16string Partial(const std::u16string& path) { return path + u".partial"; }

}  // namespace

// Works without an open instance: a temporary reader finds the segments, and the state is a hash
// of modification times alone, taken segment by segment with the sound files after each picture
// file. File contents and the XML document do not enter it.
std::int32_t p2reader::QueryContentState(ImporterStdParms*, std::intptr_t param1, std::intptr_t) {
  auto* record = reinterpret_cast<ImporterContentStateRecord*>(param1);
  if (record == nullptr || record->path == nullptr) return kImporterUnsupported;
  p2reader clip;
  clip.BuildSegments(record->path);
  KWB::HashValue hash;
  std::int32_t result = kImporterDone;
  const auto mix = [&hash, &result](const std::u16string& path) {
    const std::int64_t time = KWB::File::GetLastModificationTime(path);
    // A negative time means the file has no usable date. It adds nothing to the hash, and the
    // changed result ends both loops.
    if (time < 0) {
      result = kFileGone;
      return;
    }
    hash.AddByteCount(8);
    KWB::MixHash::MixInData(hash, &time, sizeof time);
  };
  for (const Segment& segment : clip.segments_) {
    if (result != kImporterDone) break;
    mix(segment.path);
    for (int channel = 0; channel <= 15 && result == kImporterDone; ++channel) {
      const std::u16string sound = AudioEssencePath(segment.path, false, channel, PathMode::Lookup);
      // Channels are numbered without gaps, so the first absent one ends the search.
      if (!FileExists(sound)) break;
      mix(sound);
    }
  }
  // The host reads the text without its braces.
  const std::string text = yulcore::utility::Guid(hash.AsGuid()).Value().ToString();
  // A GUID is 36 characters long. A text of 38 has a brace at each end, so characters 1 to 36 are
  // taken.
  const std::string bare = text.size() == 38 ? text.substr(1, 36) : text.substr(0, 36);
  std::memset(record->contentState, 0, sizeof record->contentState);
  std::memcpy(record->contentState, bare.data(), std::min<std::size_t>(bare.size(), 36));
  // The record is filled even when a file was gone; its text then covers only the files hashed
  // before that one, so the result code has to be checked first.
  return result;
}

// Removes the essence first, then the XML document and the icon. The first failure stops
// everything after it, so the document stays beside essence that could not be removed.
std::int32_t p2reader::DeleteFile(ImporterStdParms*, std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterDeleteFileRecord*>(param1);
  if (record == nullptr || record->deleteFilePath == nullptr) return kImporterUnsupported;
  // Only the clip's own siblings by the card's fixed layout: no name from
  // a card's document leads a deletion anywhere.
  const std::u16string path = CleanPath(record->deleteFilePath);
  // This must be settled before anything is unlinked, because it opens the file to read its
  // tracks.
  const bool sound = IsSoundFile(path);
  // For a sound file nothing is unlinked here. The loop below gets the same flag and derives the
  // channel names from this path.
  bool ok = sound || RemoveFile(path);
  for (int channel = 0; ok && channel <= 15; ++channel) {
    const std::u16string file = AudioEssencePath(path, sound, channel, PathMode::Lookup);
    if (!FileExists(file)) break;
    ok = RemoveFile(file);
  }
  const std::u16string document = ClipXmlPath(path, PathMode::Lookup);
  // A missing document or icon is no error: only a failed removal changes `ok`.
  if (ok && FileExists(document)) ok = RemoveFile(document);
  const std::u16string icon = IconPath(path, PathMode::Lookup);
  if (ok && FileExists(icon)) ok = RemoveFile(icon);
  return ok ? kImporterDone : kCannotDelete;
}

// Turns the fraction of the current segment into whole frames, adds the frames of finished
// segments and reports thousandths of the total. With 400 frames in all, 100 done and half of a
// 200-frame segment copied, that is (100 + 100) / 400, reported as 500.
bool p2reader::CopyProgress(double fraction, void* context) {
  const auto* self = static_cast<const CopyState*>(context);
  const double done = std::trunc(fraction * self->segmentFrames) + self->doneFrames;
  // The total is 0 when no segment has a usable length; the division would then give nothing that
  // can be converted to an integer.
  const std::int32_t value =
      self->totalFrames == 0 ? 0 : static_cast<std::int32_t>(done / self->totalFrames * 1000.0);
  const auto* record = self->record;
  return record->progressCallback == nullptr ||
         record->progressCallback(value, 1000, record->progressContext) != 0;
}

// Runs in three stages: copy everything to partial names, rewrite the XML documents of a clip with
// several segments, then move the files to their final names. It needs an instance whose segments
// are already built.
std::int32_t p2reader::CopyFile(std::intptr_t param1, std::intptr_t) {
  const auto* record = reinterpret_cast<const ImporterCopyRecord*>(param1);
  if (record == nullptr || record->destinationPath == nullptr || segments_.empty())
    return kImporterUnsupported;
  struct NewClip {
    std::u16string source, destination, name;
  };
  std::vector<NewClip> clips;
  std::vector<std::pair<std::u16string, std::u16string>> files;  // partial, final
  std::set<std::u16string> planned;
  CopyState state{record, 0, 0, 0};
  // A frameCount of 0xFFFFFFFF counts as no frames, here and for the current segment below, so it
  // cannot swamp the progress total.
  for (const Segment& s : segments_) state.totalFrames += s.frameCount == 0xFFFFFFFFu ? 0 : s.frameCount;
  // Every file goes first to a partial name beside its place; the whole set
  // takes its names only when every file of it is copied.
  const auto fail = [&files] {
    for (const auto& [partial, final] : files) RemoveFile(partial);
    return kCannotCopy;
  };
  for (const Segment& segment : segments_) {
    // The segments all ask for the same destination. With pictures, the first gets clip.mxf if
    // that is free and the next gets clip_1.mxf, since each picture file enters `planned` as it is
    // copied.
    const std::u16string destination = FreeName(record->destinationPath, planned);
    const PathParts target = SplitPath(destination);
    clips.push_back({segment.path, destination, target.name});
    state.segmentFrames = segment.frameCount == 0xFFFFFFFFu ? 0 : segment.frameCount;
    const auto copy = [&](const std::u16string& from, const std::u16string& to, bool withProgress) {
      planned.insert(to);
      // The pair is recorded before the copy starts, so that fail() also removes a partial file
      // that was only half written.
      files.emplace_back(Partial(to), to);
      return KWB::File::CopyWithProgress(from, Partial(to), withProgress ? &p2reader::CopyProgress : nullptr,
                                         &state) >= 0;
    };
    if (!audioOnly_ && !copy(segment.path, destination, true)) return fail();
    // Added only after the picture copy, because CopyProgress adds the running part of the current
    // segment itself. Sound and XML copies report no progress.
    state.doneFrames += state.segmentFrames;
    for (int channel = 0; channel <= 15; ++channel) {
      const std::u16string from = AudioEssencePath(segment.path, audioOnly_, channel, PathMode::Lookup);
      if (!FileExists(from)) break;
      std::u16string name = target.name;
      // A sound-only clip's own name already ends in a two-digit channel, which is cut before the
      // new one is added: clip00 becomes clip, then clip01 for channel 1. A picture clip's name is
      // used whole.
      if (audioOnly_ && name.size() >= 2) name.resize(name.size() - 2);
      char digits[8];
      std::snprintf(digits, sizeof digits, "%02i", channel);
      if (!copy(from, target.folder + name + yulcore::ToUTF16(digits) + target.extension, false))
        return fail();
    }
    const std::u16string document = ClipXmlPath(segment.path, PathMode::Lookup);
    if (FileExists(document) && !copy(document, target.folder + target.name + u".XML", false)) return fail();
  }
  // The copies of a shot chain to each other under their new names.
  if (clips.size() > 1) {
    for (std::size_t i = 0; i < clips.size(); ++i) {
      // The tree comes from the source document but is written only to the copy's partial file, so
      // the source keeps its old names.
      ClipDocument document = ParseClipXml(ClipXmlPath(clips[i].source, PathMode::Lookup));
      if (!document) continue;
      xercesc::DOMElement* content = FindChildElement(document->getDocumentElement(), u"ClipContent");
      // Without this element the plain copy made above stands unchanged.
      if (content == nullptr) continue;
      SetChildText(content, u"ClipName", clips[i].name);
      if (xercesc::DOMElement* connection =
              FindChildElement(FindChildElement(content, u"Relation"), u"Connection")) {
        if (xercesc::DOMElement* top = FindChildElement(connection, u"Top"))
          SetChildText(top, u"ClipName", clips.front().name);
        // Changes only elements that are already there. For clips a, a_1 and a_2, the first loses
        // Previous and gets Next a_1, while the last gets Previous a_1 and loses Next.
        const auto link = [&](const char16_t* name, bool last, std::size_t other) {
          xercesc::DOMElement* element = FindChildElement(connection, name);
          if (element == nullptr) return;
          // In Xerces removeChild only detaches the node; release() then frees it.
          if (last)
            connection->removeChild(element)->release();
          else
            SetChildText(element, u"ClipName", clips[other].name);
        };
        // The index is not used at an end of the chain, so `i + 1` may lie past the last clip
        // there. The 0 keeps the unsigned `i - 1` from wrapping.
        link(u"Previous", i == 0, i == 0 ? 0 : i - 1);
        link(u"Next", i + 1 == clips.size(), i + 1);
      }
      const PathParts target = SplitPath(clips[i].destination);
      // Overwrites the partial copy already listed in `files`, so both fail() and the final moves
      // cover it.
      if (!WriteClipXml(document.get(), Partial(target.folder + target.name + u".XML"))) return fail();
    }
  }
  for (const auto& [partial, final] : files) {
    if (!KWB::File::Move(partial, final)) {
      for (const auto& [p, f] : files) {
        RemoveFile(p);
        if (&f == &final) break;
      }
      return fail();
    }
  }
  return kImporterDone;
}

}  // namespace p2reader
