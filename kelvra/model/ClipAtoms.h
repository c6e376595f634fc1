/*
 * Declares the table of keys that stand for clip property names, with those of the earlier format
 * beside the current ones, and the accessor that supplies it filled in.
 */
#pragma once

#include "framework/property/Atom.h"

namespace kelvra::ui {

// The atoms of a clip's properties, looked up once per process.
struct ClipAtoms {
  using QDAtom = qd::property::QDAtom;
  // The fields have no initialisers here, so a ClipAtoms made directly holds no looked-up atoms;
  // take the table from Get.
  QDAtom audioHistory, defects2, openDefects2, userDefects2, extension, rootName, imageAspectRatio,
      fileFormat, fileSize, endTime2, baseTimeCode2, status, saveState, editable, fileCounter, discontinuity,
      importPath, xmpBlob, guid, shotGuid, sequence, relativePath, neverAskToLocate, fileName,
      scriptBasedClip, deletedScene, searchDBStatus, clipName, scene, take, goodFlag, rating, startTime2,
      duration2, creationTime, imageWidth, imageHeight, frameDuration2, pixelAspectRatio, videoPixelDepth,
      fieldOrder, audioFrequency, audioBits, audioChannels, fileCodec, note, deviceName, projectName,
      shotSize, videoInPoint, videoOutPoint, analysisPosition, position;
  // Properties of the previous format.
  QDAtom frameDuration, duration, baseTimeCode, startTime, endTime, defects, openDefects, userDefects,
      frameRate, name;

  static const ClipAtoms& Get();
};

}  // namespace kelvra::ui
