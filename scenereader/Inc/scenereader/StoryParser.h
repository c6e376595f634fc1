#pragma once
// Builds the screenplay tree from the events of the XML parser, checking the
// document's version and structure on the way. Errors are reported only through
// IsParseError and GetErrorString; the first error ends the handling.

#include <cstdint>
#include <map>
#include <string>

#include "scenereader/CommentStream.h"
#include "scenereader/Document.h"
#include "scenereader/Paragraph.h"
#include "scenereader/Plotwell.h"
#include "scenereader/Scene.h"
#include "scenereader/Section.h"
#include "scenereader/Stream.h"
#include "scenereader/TextRun.h"
#include "yulcore/AbstractParseHandler.h"

namespace scenereader {

class StoryParser : public yulcore::xml::AbstractParseHandler {
 public:
  StoryParser();
  StoryParser(const StoryParser& other);
  StoryParser& operator=(const StoryParser& other);
  ~StoryParser() override;

  void StartDocument() override;
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attributes) override;
  void EndElement(const std::u16string& name) override;
  void Characters(const std::u16string& text) override;
  void EndDocument() override;

  // The root of the tree; null when no "Plotwell" element was seen.
  PlotwellPtr GetStory();
  bool IsParseError() const;
  std::u16string GetErrorString();

 private:
  // Element codes.
  enum : int32_t {
    kPlotwell = 100,
    kDocument = 101,
    kStream = 102,
    kSection = 103,
    kScene = 104,
    kParagraph = 105,
    kTextRun = 106,
    kCommentStream = 107,
    kMetaData = 108,
    kTag = 109,
    kUnknown = 110,
  };

  void SetParseError(const std::u16string& text);
  int32_t GetElement(const yulcore::xml::AttributeMap& attributes);
  int32_t CodeOf(const std::u16string& name) const;
  void ReleaseOpenElements();

  std::map<std::u16string, int32_t> m_elements;
  int32_t m_currentElement = kUnknown;
  std::u16string m_buffer;
  bool m_parseError = false;
  std::u16string m_errorString;
  PlotwellPtr m_root;
  DocumentPtr m_document;
  CommentStreamPtr m_commentStream;
  StreamPtr m_stream;
  SectionPtr m_section;
  ScenePtr m_scene;
  ParagraphPtr m_paragraph;
  TextRunPtr m_textRun;
};

}  // namespace scenereader
