/*
 * Parses one screenplay file on the worker thread and reports through the callbacks it was given.
 * Execute announces the start, runs the XML parser with a StoryParser as its handler, then walks
 * the body and after it the comment streams. Scenes end up in two parallel lists, and the final
 * code chooses between done_ and failed_.
 */
#include "shotlist/ScriptParserParseXMPBlobsRequest.h"

#include "framework/skeleton/WorkQueueHelper.h"
#include "scenereader/SceneXMP.h"
#include "scenereader/StoryParser.h"
#include "shotlist/ScriptParser.h"
#include "yulcore/Utf16.h"
#include "yulcore/XmlParser.h"

namespace kelvra::ui {

namespace {

// The scenes of one section, numbered on from `counter`.
void CollectSection(const scenereader::PlotwellPtr& story, const scenereader::SectionPtr& section,
                    std::int32_t& counter, std::vector<std::string>& packets,
                    std::vector<std::u16string>& ids) {
  if (!section) return;
  for (const scenereader::ScenePtr& scene : section->m_scenes) {
    std::vector<scenereader::ShotXMP> shots;
    try {
      scenereader::GetSceneXMP(story, scene, counter, shots);
    } catch (...) {
      // The XMP layer could not serialise this scene: it gives no packet.
      shots.clear();
    }
    // Counts a scene even when it gave no packet: if the second of three throws, the third is
    // still numbered 3.
    ++counter;
    for (scenereader::ShotXMP& shot : shots) {
      // Packet and id are pushed together, so equal indexes in the two lists belong to the same
      // shot.
      packets.push_back(std::move(shot.m_xmpPacket));
      std::u16string id = std::move(shot.m_objectID);
      if (id.size() > ScriptParser::kMaxObjectId) id.resize(ScriptParser::kMaxObjectId);
      ids.push_back(std::move(id));
    }
  }
}

}  // namespace

void ScriptParserParseXMPBlobsRequest::Execute() {
  if (path_.empty() || started_ == nullptr || done_ == nullptr || failed_ == nullptr) return;
  // Parses still queued when the worker shuts down are dropped unreported.
  if (trovan::skeleton::WorkQueueHelper::IsAbandoned(context_)) return;
  started_(context_);
  packets_.clear();
  ids_.clear();
  // Numbering restarts at 1 for a run and continues across sections: after four body scenes, the
  // first comment scene is 5.
  sceneCounter_ = 1;

  std::int32_t code = 0;
  {
    scenereader::StoryParser handler;
    std::unique_ptr<yulcore::xml::XmlParser> xml = yulcore::xml::GetParser(&handler);
    if (!xml || !xml->ParseFile(yulcore::ToUTF8(path_)) || handler.IsParseError()) {
      code = ScriptParser::kMalformedScript;
    } else if (scenereader::PlotwellPtr story = handler.GetStory()) {
      if (scenereader::DocumentPtr document = story->m_document) {
        if (document->m_bodyStream)
          CollectSection(story, document->m_bodyStream->m_section, sceneCounter_, packets_, ids_);
        for (const scenereader::CommentStreamPtr& comments : document->m_commentStreams)
          if (comments) CollectSection(story, comments->m_section, sceneCounter_, packets_, ids_);
      }
    }
  }
  // Also covers a missing story or document, while a malformed code set earlier is kept.
  if (code == 0 && packets_.empty()) code = ScriptParser::kEmptyScript;
  if (code == 0)
    done_(context_, ids_, packets_);
  else
    failed_(context_, &code);
}

}  // namespace kelvra::ui
