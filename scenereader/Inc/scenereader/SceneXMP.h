#pragma once
// One XMP packet per scene for the shot list: the heading split into setting,
// location and time of day, the scene number, the shot duration, the action text
// and the dialog.

#include <cstdint>
#include <string>
#include <vector>

#include "scenereader/Plotwell.h"
#include "scenereader/Scene.h"

namespace scenereader {

struct ShotXMP {
  std::u16string m_objectID;  // object id of the scene's first paragraph
  std::string m_xmpPacket;    // the serialised packet, UTF-8
};

// Appends at most one ShotXMP for scene to shots (which is not cleared) and
// returns true. index numbers the scene when it has no "sceneNumber". An error
// of the XMP layer while serialising leaves as XMP_Error and appends nothing.
bool GetSceneXMP(PlotwellPtr story, ScenePtr scene, int32_t index, std::vector<ShotXMP>& shots);

// Diagnostic: writes every packet of the story into text files named
// "zulTestXMPBufferDumpFile_Scene_<n>_Shot_<m>.txt" in the temporary folder and
// puts the versions into report.
bool TraverseStory(PlotwellPtr story, std::u16string& report);

}  // namespace scenereader
