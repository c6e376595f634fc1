// Fuzz harness: a screenplay document as the script editor exports it. A
// document that parses is walked as the shot list walks it, and every
// scene's XMP packet must parse as XMP.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scenereader/SceneXMP.h"
#include "scenereader/StoryParser.h"
#include "testing/FuzzCheck.h"
#include "xmp/XMP.h"
#include "yulcore/XmlParser.h"

namespace {

void CheckScenes(const scenereader::PlotwellPtr& story, const scenereader::SectionPtr& section,
                 int& counter) {
  if (!section) return;
  for (const scenereader::ScenePtr& scene : section->m_scenes) {
    std::vector<scenereader::ShotXMP> shots;
    try {
      KELVRA_FUZZ_CHECK(scenereader::GetSceneXMP(story, scene, counter++, shots));
    } catch (const XMP_Error&) {
      continue;  // a scene whose text XMP cannot carry gives no packet
    }
    KELVRA_FUZZ_CHECK(shots.size() <= 1);
    for (const scenereader::ShotXMP& shot : shots) {
      SXMPMeta meta;
      try {
        meta.ParseFromBuffer(shot.m_xmpPacket.data(), static_cast<XMP_StringLen>(shot.m_xmpPacket.size()));
      } catch (const XMP_Error& e) {
        std::fprintf(stderr, "a scene's packet does not parse (%d: %s):\n%s\n", e.GetID(), e.GetErrMsg(),
                     shot.m_xmpPacket.c_str());
        KELVRA_FUZZ_CHECK(false);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scenereader::StoryParser parser;
  auto xml = yulcore::xml::GetParser(&parser);
  if (!xml->ParseBuffer(data, size) || parser.IsParseError()) return 0;
  const scenereader::PlotwellPtr story = parser.GetStory();
  if (!story || !story->m_document) return 0;
  int counter = 1;
  const scenereader::DocumentPtr& document = story->m_document;
  for (const auto& stream : {document->m_headerStream, document->m_bodyStream, document->m_footerStream})
    if (stream) CheckScenes(story, stream->m_section, counter);
  for (const auto& comments : document->m_commentStreams)
    if (comments) CheckScenes(story, comments->m_section, counter);
  return 0;
}
