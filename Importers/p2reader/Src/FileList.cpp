/*
 * Collects the paths of the files that make up a clip by walking its segments and testing each
 * derived name on disk. For each segment the essence path goes in first, then its sound files, the
 * clip document with its sidecar, and the icon.
 */
#include "FileList.h"

#include "P2Paths.h"
#include "p2reader.h"

namespace p2reader {

void AppendClipFiles(const std::u16string& path, std::vector<std::u16string>* files) {
  p2reader clip;
  clip.BuildSegments(path);
  std::vector<Segment> segments = clip.Segments();
  // A clip named by one of its sound files lists it by its channel-0 file.
  if (!segments.empty()) p2reader::OpenSegment(segments.front());
  for (Segment& segment : segments) {
    files->push_back(segment.path);
    bool audio = segment.audioFile;
    // With neither flag set, the essence file's own metadata decides. It counts as sound only with
    // a sound track and no picture track; an unreadable file counts as not sound, so listing goes
    // on.
    if (!segment.videoMetadata && !segment.audioFile) {
      try {
        const auto reader = OpenMxfReader(segment.path);
        const auto package = LinkedPackage(LoadHeaderMetadataSelectively(*reader));
        audio = package && !HasPictureTrack(package, 3) && HasSoundTrack(package, 3);
      } catch (...) {
        audio = false;
      }
    }
    for (int channel = 0; channel <= 15; ++channel) {
      const std::u16string sound = AudioEssencePath(segment.path, audio, channel, PathMode::Lookup);
      // For a sound segment one of the channel paths can be the segment's own file, which is
      // already listed.
      if (FileExists(sound) && sound != segment.path) files->push_back(sound);
    }
    const std::u16string document = ClipXmlPath(segment.path, PathMode::Lookup);
    if (FileExists(document)) {
      files->push_back(document);
      const PathParts parts = SplitPath(document);
      const std::u16string sidecar = parts.folder + parts.name + u".xmp";
      if (FileExists(sidecar)) files->push_back(sidecar);
    }
    const std::u16string icon = IconPath(segment.path, PathMode::Lookup);
    if (FileExists(icon)) files->push_back(icon);
    p2reader::CloseSegment(segment);
  }
}

}  // namespace p2reader
