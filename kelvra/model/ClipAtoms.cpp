/*
 * Builds one process-wide table of clip property keys by asking QDGetAtom for an atom per name,
 * then hands out a read-only reference to it. The lookups run on the first call of Get; later
 * calls return the finished table.
 */
#include "model/ClipAtoms.h"

namespace kelvra::ui {

const ClipAtoms& ClipAtoms::Get() {
  // C++ runs the initialiser of a local static once, even when several threads make the first call
  // together, so no caller sees a half-filled table. The lambda lets the table be filled field by
  // field and still be const.
  static const ClipAtoms atoms = [] {
    ClipAtoms a;
    auto atom = [](const char* name) { return QDGetAtom(name, true); };
    // A property name is its field name with a capital first letter, except for XMPBlob, GUID and
    // ShotGUID. A field added to the struct needs its own line here.
    a.audioHistory = atom("AudioHistory");
    a.defects2 = atom("Defects2");
    a.openDefects2 = atom("OpenDefects2");
    a.userDefects2 = atom("UserDefects2");
    a.extension = atom("Extension");
    a.rootName = atom("RootName");
    a.imageAspectRatio = atom("ImageAspectRatio");
    a.fileFormat = atom("FileFormat");
    a.fileSize = atom("FileSize");
    a.endTime2 = atom("EndTime2");
    a.baseTimeCode2 = atom("BaseTimeCode2");
    a.status = atom("Status");
    a.saveState = atom("SaveState");
    a.editable = atom("Editable");
    a.fileCounter = atom("FileCounter");
    a.discontinuity = atom("Discontinuity");
    a.importPath = atom("ImportPath");
    a.xmpBlob = atom("XMPBlob");
    a.guid = atom("GUID");
    a.shotGuid = atom("ShotGUID");
    a.sequence = atom("Sequence");
    a.relativePath = atom("RelativePath");
    a.neverAskToLocate = atom("NeverAskToLocate");
    a.fileName = atom("FileName");
    a.scriptBasedClip = atom("ScriptBasedClip");
    a.deletedScene = atom("DeletedScene");
    a.searchDBStatus = atom("SearchDBStatus");
    a.clipName = atom("ClipName");
    a.scene = atom("Scene");
    a.take = atom("Take");
    a.goodFlag = atom("GoodFlag");
    a.rating = atom("Rating");
    a.startTime2 = atom("StartTime2");
    a.duration2 = atom("Duration2");
    a.creationTime = atom("CreationTime");
    a.imageWidth = atom("ImageWidth");
    a.imageHeight = atom("ImageHeight");
    a.frameDuration2 = atom("FrameDuration2");
    a.pixelAspectRatio = atom("PixelAspectRatio");
    a.videoPixelDepth = atom("VideoPixelDepth");
    a.fieldOrder = atom("FieldOrder");
    a.audioFrequency = atom("AudioFrequency");
    a.audioBits = atom("AudioBits");
    a.audioChannels = atom("AudioChannels");
    a.fileCodec = atom("FileCodec");
    a.note = atom("Note");
    a.deviceName = atom("DeviceName");
    a.projectName = atom("ProjectName");
    a.shotSize = atom("ShotSize");
    a.videoInPoint = atom("VideoInPoint");
    a.videoOutPoint = atom("VideoOutPoint");
    a.analysisPosition = atom("AnalysisPosition");
    a.position = atom("Position");
    // Eight of these ten old-format names differ from a current one just by the missing 2, as
    // Duration and Duration2 do. Mixing up such a pair still compiles but addresses the other
    // format's property.
    a.frameDuration = atom("FrameDuration");
    a.duration = atom("Duration");
    a.baseTimeCode = atom("BaseTimeCode");
    a.startTime = atom("StartTime");
    a.endTime = atom("EndTime");
    a.defects = atom("Defects");
    a.openDefects = atom("OpenDefects");
    a.userDefects = atom("UserDefects");
    a.frameRate = atom("FrameRate");
    a.name = atom("Name");
    return a;
  }();
  return atoms;
}

}  // namespace kelvra::ui
