/*
 * Turns the paragraphs of a parsed scene into a serialized XMP packet and can dump such packets to
 * disk. GetSceneXMP first collects heading, action and character/dialog pairs in one pass, then
 * writes them to a fresh SXMPMeta and appends the serialized result together with the first
 * paragraph's id. Property writes go through Try, so a refused value costs that property and not
 * the packet. TraverseStory reports the versions, then sends the body section and after it the
 * comment sections through DumpSection, which calls GetSceneXMP and writes one text file per shot.
 */
#include "scenereader/SceneXMP.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "DialogEntry.h"
#include "SceneHeading.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace scenereader {

namespace {

// The scene number when the scene has none: the running index, at least three digits.
std::u16string PaddedIndex(int32_t index) {
  char buf[16];
  // The widest int32_t takes 11 characters plus the terminator, so 16 is enough. 5 gives "005";
  // 1234 keeps its four digits.
  std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(index));
  return yulcore::ToUTF16(buf);
}

// Appends a paragraph's runs to target, two spaces apart from what is there.
void AppendParagraph(std::u16string& target, const Paragraph& paragraph) {
  if (!target.empty()) target += u"  ";
  for (const auto& run : paragraph.m_textRuns)
    if (run) target += run->m_text;
}

// Reads a leading signed decimal number after optional white space; 0 when there is none.
long ReadNumber(const std::u16string& piece) {
  std::string ascii;
  for (char16_t c : piece) ascii += c < 0x80 ? static_cast<char>(c) : '?';
  long value = std::strtol(ascii.c_str(), nullptr, 10);
  // Pieces are 32-bit numbers; the total is taken in 64 bits so no text can overflow it.
  return std::clamp<long>(value, INT32_MIN, INT32_MAX);
}

// Whole seconds of an "h:m:s" text; pieces missing or unreadable count 0.
long long DurationSeconds(const std::u16string& text) {
  // Starting with one empty piece keeps back() valid and makes a text without colons count as
  // hours.
  std::vector<std::u16string> pieces(1);
  for (char16_t c : text) {
    if (c == u':')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  // Filled from the left: "1:30" is 1 hour 30 minutes, 3600 + 1800 = 5400, and a fourth piece is
  // ignored.
  long long parts[3] = {0, 0, 0};
  for (size_t i = 0; i < 3 && i < pieces.size(); ++i) parts[i] = ReadNumber(pieces[i]);
  if (parts[0] == 0 && parts[1] == 0 && parts[2] == 0) return 0;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// One property write: an error of the XMP layer drops that property only.
void Try(const std::function<void()>& write) {
  // Other exception types pass through, and calls that write made before the error keep their
  // effect.
  try {
    write();
  } catch (const XMP_Error&) {
  }
}

void DumpSection(const PlotwellPtr& story, const SectionPtr& section, const std::string& folder) {
  if (!section) return;
  int32_t sceneNumber = 1;
  for (const auto& scene : section->m_scenes) {
    std::vector<ShotXMP> shots;
    GetSceneXMP(story, scene, sceneNumber, shots);
    int shotNumber = 1;
    for (const auto& shot : shots) {
      std::string path = folder + "zulTestXMPBufferDumpFile_Scene_" + std::to_string(sceneNumber) + "_Shot_" +
                         std::to_string(shotNumber) + ".txt";
      std::remove(path.c_str());
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(shot.m_xmpPacket.data(), 1, shot.m_xmpPacket.size(), f);
        std::fclose(f);
      }
      ++shotNumber;
    }
    // Counts null and packetless scenes too, so the file name gives the position in the section,
    // not the scene's own number.
    ++sceneNumber;
  }
}

}  // namespace

// Appends at most one shot and returns true even when the scene gives none. An XMP_Error from
// registering or serializing is not caught here and reaches the caller.
bool GetSceneXMP(PlotwellPtr story, ScenePtr scene, int32_t index, std::vector<ShotXMP>& shots) {
  (void)story;  // held for the duration of the call only
  if (!scene) return true;
  SXMPMeta::RegisterNamespace(kXMP_NS_DM, "xmpDM", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_DC, "dc", nullptr);
  SXMPMeta::RegisterNamespace(kXMP_NS_Script, "xmpScript", nullptr);

  std::u16string sceneNumber = scene->m_sceneNumber.empty() ? PaddedIndex(index) : scene->m_sceneNumber;

  std::u16string heading, character, dialog, action, objectID;
  std::vector<DialogEntry> entries;
  // Closes the open character/dialog pair. A character without dialog is dropped; with no
  // character the dialog is kept for the next one, and is lost if none follows.
  auto completePair = [&] {
    if (character.empty()) return;  // dialog before any character joins the next one's
    if (!dialog.empty()) entries.push_back({character, dialog});
    character.clear();
    dialog.clear();
  };
  bool first = true;
  for (const auto& paragraph : scene->m_paragraphs) {
    if (!paragraph) continue;
    // The shot's id comes from the first non-null paragraph of whatever type; when that id is
    // empty no later one is tried.
    if (first) {
      objectID = paragraph->m_objectID.AsString();
      first = false;
    }
    switch (paragraph->m_paragraphType) {
      case Paragraph::kSceneHeading:
        // A later heading replaces an earlier one, while action paragraphs add up.
        heading.clear();
        AppendParagraph(heading, *paragraph);
        break;
      case Paragraph::kCharacter:
        // Must run before the new name is stored: it leaves character empty, so the append below
        // holds this name alone.
        completePair();
        AppendParagraph(character, *paragraph);
        break;
      case Paragraph::kDialog:
        AppendParagraph(dialog, *paragraph);
        break;
      case Paragraph::kAction:
        AppendParagraph(action, *paragraph);
        break;
      default:
        break;
    }
  }
  // No further character paragraph closes the last pair, so it is done here.
  completePair();
  if (objectID.empty() || (action.empty() && entries.empty() && heading.empty())) return true;

  SXMPMeta meta;
  std::u16string setting, location, timeOfDay;
  if (!heading.empty()) {
    SceneHeading split(heading);
    setting = split.m_setting;
    location = split.m_location;
    timeOfDay = split.m_timeOfDay;
    if (!setting.empty())
      Try([&] {
        meta.SetProperty(kXMP_NS_Script, "xmpScript:sceneSetting", yulcore::ToUTF8(setting).c_str());
      });
    if (!location.empty())
      Try([&] { meta.SetProperty(kXMP_NS_DM, "xmpDM:shotLocation", yulcore::ToUTF8(location).c_str()); });
    if (!timeOfDay.empty())
      Try([&] {
        meta.SetProperty(kXMP_NS_Script, "xmpScript:sceneTimeOfDay", yulcore::ToUTF8(timeOfDay).c_str());
      });
  }

  std::u16string shotName;
  for (const auto* part : {&setting, &location, &timeOfDay}) {
    // Skipping empty parts avoids stray separators: location KITCHEN alone with number 005 gives
    // "KITCHEN - 005".
    if (part->empty()) continue;
    if (!shotName.empty()) shotName += u" - ";
    shotName += *part;
  }
  if (!shotName.empty()) shotName += u" - ";
  shotName += sceneNumber;
  Try([&] { meta.SetProperty(kXMP_NS_DM, "xmpDM:shotName", yulcore::ToUTF8(shotName).c_str()); });
  Try([&] { meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", yulcore::ToUTF8(sceneNumber).c_str()); });

  if (!scene->m_shotDuration.empty()) {
    long long seconds = DurationSeconds(scene->m_shotDuration);
    if (seconds != 0)
      Try([&] {
        meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "scale", "1/1");
        meta.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value",
                            std::to_string(seconds).c_str());
      });
  }
  if (!action.empty())
    Try([&] { meta.SetProperty(kXMP_NS_Script, "xmpScript:action", yulcore::ToUTF8(action).c_str()); });

  // An error inside the sequence ends it; the entries before stay.
  Try([&] {
    for (const auto& entry : entries) {
      // The item must exist before its fields are set, since [last()] then addresses it.
      meta.AppendArrayItem(kXMP_NS_Script, "xmpScript:dialogSequence", kXMP_PropArrayIsOrdered, nullptr,
                           kXMP_PropValueIsStruct);
      meta.SetStructField(kXMP_NS_Script, "xmpScript:dialogSequence[last()]", kXMP_NS_Script, "character",
                          yulcore::ToUTF8(entry.m_character).c_str());
      meta.SetStructField(kXMP_NS_Script, "xmpScript:dialogSequence[last()]", kXMP_NS_Script, "dialog",
                          yulcore::ToUTF8(entry.m_dialog).c_str());
    }
  });

  ShotXMP shot;
  meta.SerializeToBuffer(&shot.m_xmpPacket);
  shot.m_objectID = objectID;
  shots.push_back(std::move(shot));
  return true;
}

bool TraverseStory(PlotwellPtr story, std::u16string& report) {
  if (!story) {
    report = u"Plotwell Ptr is NULL";
    return false;
  }
  DocumentPtr document = story->m_document;
  // Without a document the report stays as the caller passed it.
  if (!document) return true;
  report = u"Story Version: " + story->m_version + u"  Document Version: " + document->m_version;
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() below valid.
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp");
  if (folder.back() != '/') folder += '/';
  if (document->m_bodyStream)
    DumpSection(story, document->m_bodyStream->m_section, folder);
  else
    report += u"\nThe pltx file had no body?";
  for (const auto& comments : document->m_commentStreams)
    if (comments) DumpSection(story, comments->m_section, folder);
  return true;
}

}  // namespace scenereader
