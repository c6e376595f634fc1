/*
 * Builds the story tree from the events of an XML parser. StartElement creates a node, hangs it on
 * its parent and remembers it as the open one of its kind; EndElement drops such pointers, so a
 * scene or section that comes too late finds no parent. Text gathers in m_buffer and is taken at
 * the end tag. A structural error sets a flag, after which events leave the tree alone until the
 * next StartDocument. The tree built so far stays available after an error, so a caller checks
 * IsParseError before using GetStory.
 */
#include "scenereader/StoryParser.h"

#include <vector>

namespace scenereader {

namespace {

const std::u16string kWrongVersion = u"Wrong Version.  The parser doesn't support version:  ";
// Also set when a document comes before any Plotwell element.
const std::u16string kTwoDocuments = u"We found a Document, but we already had one, are there two?";
// Covers a stream outside a document and one opened inside another stream; streams may follow each
// other.
const std::u16string kTwoStreams = u"We found a Stream, but we already found one.  Are there two?";
// Set when the document already has a body stream; the next two work the same way for header and
// footer.
const std::u16string kTwoBodies = u"We found a Stream, but it's not part of a BodyStream?";
const std::u16string kTwoHeaders = u"We found a Header, but it's not part of a HeaderStream?";
const std::u16string kTwoFooters = u"We found a Footer, but it's not part of a FooterStream?";
const std::u16string kLooseSection = u"We found a Section, but it's not part of a Stream or CommentStream?";
const std::u16string kLooseScene = u"We founda a Scene, but it's not part of a Section?";
const std::u16string kLooseCommentStream = u"We found a CommentStream, but it's not part of Document?";
const std::u16string kTwoMetaData = u"Metadata already exists.  Are there two?";

// A missing attribute reads the same as an empty one, so callers cannot tell them apart.
std::u16string Attribute(const yulcore::xml::AttributeMap& attributes, const char16_t* name) {
  auto it = attributes.find(name);
  return it == attributes.end() ? std::u16string() : it->second;
}

ObjectID IdOf(const yulcore::xml::AttributeMap& attributes) {
  return ObjectID(Attribute(attributes, u"objID"));
}

// Only major 1, minor 0 is understood; later pieces (1.0.7) are not looked at.
bool IsSupportedVersion(const std::u16string& version) {
  // The pieces are compared as text: "1.0" passes, while "1", "1.00" and "10.0" fail.
  std::vector<std::u16string> pieces(1);
  for (char16_t c : version) {
    if (c == u'.')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces.size() >= 2 && pieces[0] == u"1" && pieces[1] == u"0";
}

}  // namespace

StoryParser::StoryParser()
    : m_elements{{u"Plotwell", kPlotwell}, {u"document", kDocument},
                 {u"stream", kStream},     {u"section", kSection},
                 {u"scene", kScene},       {u"paragraph", kParagraph},
                 {u"textRun", kTextRun},   {u"commentStream", kCommentStream},
                 {u"metaData", kMetaData}, {u"Tag", kTag}} {}

StoryParser::StoryParser(const StoryParser& other) = default;
StoryParser& StoryParser::operator=(const StoryParser& other) = default;
StoryParser::~StoryParser() = default;

int32_t StoryParser::CodeOf(const std::u16string& name) const {
  auto it = m_elements.find(name);
  return it == m_elements.end() ? int32_t(kUnknown) : it->second;
}

// Drops the parser's hold on open nodes; those attached to the tree live on through their parent.
void StoryParser::ReleaseOpenElements() {
  m_document.reset();
  m_commentStream.reset();
  m_stream.reset();
  m_section.reset();
  m_scene.reset();
  m_paragraph.reset();
}

void StoryParser::SetParseError(const std::u16string& text) {
  // The flag stops further tree building, so the first error's text is the one reported.
  m_parseError = true;
  m_errorString = text;
}

int32_t StoryParser::GetElement(const yulcore::xml::AttributeMap& attributes) {
  // Built once, on the first call. A name that is not listed reads as kOther, just like a missing
  // attribute.
  static const std::map<std::u16string, int32_t> kTypes = {
      {u"SceneHeading", Paragraph::kSceneHeading},
      {u"Character", Paragraph::kCharacter},
      {u"Dialog", Paragraph::kDialog},
      {u"Action", Paragraph::kAction},
      {u"Shot", Paragraph::kShot},
      {u"Parenthetical", Paragraph::kParenthetical},
      {u"Transition", Paragraph::kTransition},
  };
  auto attr = attributes.find(u"element");
  if (attr == attributes.end()) return Paragraph::kOther;
  auto type = kTypes.find(attr->second);
  return type == kTypes.end() ? int32_t(Paragraph::kOther) : type->second;
}

void StoryParser::StartDocument() {
  m_parseError = false;
  m_root.reset();
  ReleaseOpenElements();
}

void StoryParser::Characters(const std::u16string& text) {
  // An XML parser may deliver one text in several calls, hence the append and not an assignment.
  if (!m_parseError) m_buffer += text;
}

void StoryParser::StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attributes) {
  // Each start tag discards the text gathered so far, so white space in front of an element does
  // not get into its text.
  m_buffer.clear();
  if (m_parseError) return;
  m_currentElement = CodeOf(name);
  switch (m_currentElement) {
    case kPlotwell: {
      m_root = new Plotwell();
      m_root->m_version = Attribute(attributes, u"version");
      m_root->m_documentType = Attribute(attributes, u"documentType");
      m_root->m_template = Attribute(attributes, u"template");
      if (!IsSupportedVersion(m_root->m_version)) SetParseError(kWrongVersion + m_root->m_version);
      break;
    }
    case kDocument: {
      // m_document is released at the end tag but the root keeps its document, so a second one is
      // refused even after the first has closed.
      if (m_root && !m_root->m_document && !m_document) {
        m_document = new Document();
        m_document->m_version = Attribute(attributes, u"version");
        m_root->m_document = m_document;
      } else {
        SetParseError(kTwoDocuments);
      }
      break;
    }
    case kStream: {
      if (!m_document || m_stream) {
        SetParseError(kTwoStreams);
        break;
      }
      m_stream = new Stream();
      m_stream->m_objectID = IdOf(attributes);
      m_stream->m_name = Attribute(attributes, u"name");
      // A stream of another name is built but attached to nothing.
      if (m_stream->m_name == u"body") {
        if (m_document->m_bodyStream)
          SetParseError(kTwoBodies);
        else
          m_document->m_bodyStream = m_stream;
      } else if (m_stream->m_name == u"header") {
        if (m_document->m_headerStream)
          SetParseError(kTwoHeaders);
        else
          m_document->m_headerStream = m_stream;
      } else if (m_stream->m_name == u"footer") {
        if (m_document->m_footerStream)
          SetParseError(kTwoFooters);
        else
          m_document->m_footerStream = m_stream;
      }
      break;
    }
    case kSection: {
      // A stream takes one section. When there is no stream waiting for one, the open comment
      // stream is tried, provided it has none yet and no section is open.
      if (m_stream && !m_stream->m_section) {
        m_section = new Section();
        m_section->m_objectID = IdOf(attributes);
        m_stream->m_section = m_section;
      } else if (m_commentStream && !m_commentStream->m_section && !m_section) {
        m_section = new Section();
        m_section->m_objectID = IdOf(attributes);
        m_commentStream->m_section = m_section;
      } else {
        SetParseError(kLooseSection);
      }
      break;
    }
    case kScene: {
      if (!m_section) {
        SetParseError(kLooseScene);
        break;
      }
      m_scene = new Scene();
      m_scene->m_objectID = IdOf(attributes);
      m_scene->m_sceneNumber = Attribute(attributes, u"sceneNumber");
      m_section->m_scenes.push_back(m_scene);
      break;
    }
    case kParagraph: {
      if (!m_scene) break;  // paragraphs outside scenes carry nothing for the shot list
      m_paragraph = new Paragraph();
      m_paragraph->m_objectID = IdOf(attributes);
      m_paragraph->m_paragraphType = GetElement(attributes);
      // Only headings carry the duration into the scene. With several, the last one sets it, even
      // to empty, in step with GetSceneXMP, where the last heading's text wins.
      if (m_paragraph->m_paragraphType == Paragraph::kSceneHeading)
        m_scene->m_shotDuration = Attribute(attributes, u"shotDuration");
      m_scene->m_paragraphs.push_back(m_paragraph);
      break;
    }
    case kTextRun: {
      // Without an open paragraph, as for paragraphs outside scenes, no run is created.
      if (!m_paragraph) break;
      m_textRun = new TextRun();
      m_textRun->m_objectID = IdOf(attributes);
      m_paragraph->m_textRuns.push_back(m_textRun);
      break;
    }
    case kCommentStream: {
      if (!m_document) {
        SetParseError(kLooseCommentStream);
        break;
      }
      m_commentStream = new CommentStream();
      m_commentStream->m_objectID = IdOf(attributes);
      m_commentStream->m_name = Attribute(attributes, u"name");
      m_commentStream->m_commentAuthor = Attribute(attributes, u"commentAuthor");
      m_commentStream->m_dependent = Attribute(attributes, u"dependent");
      m_commentStream->m_commentAuthorID = Attribute(attributes, u"commentAuthorID");
      m_document->m_commentStreams.push_back(m_commentStream);
      break;
    }
    case kTag:
      // Labels keep document order; a Tag without one adds an empty string.
      if (m_root) m_root->m_tagLabels.push_back(Attribute(attributes, u"label"));
      break;
    default:
      break;
  }
}

void StoryParser::EndElement(const std::u16string& name) {
  if (m_parseError) return;
  m_currentElement = CodeOf(name);
  switch (m_currentElement) {
    case kDocument:
      m_document.reset();
      break;
    case kStream:
      m_stream.reset();
      break;
    case kSection:
      m_section.reset();
      break;
    case kScene:
      m_scene.reset();
      break;
    case kParagraph:
      m_paragraph.reset();
      break;
    case kCommentStream:
      m_commentStream.reset();
      break;
    case kTextRun:
      if (m_textRun && m_textRun->m_text.empty()) {
        m_textRun->m_text = m_buffer;
        m_buffer.clear();
      }
      break;
    case kMetaData:
      // An empty metadata element leaves the field empty, so a later one may still fill it. A
      // second one after non-empty text is an error, as is one without a root.
      if (!m_root || !m_root->m_metaData.empty()) {
        SetParseError(kTwoMetaData);
      } else {
        m_root->m_metaData = m_buffer;
        m_buffer.clear();
      }
      break;
    default:
      break;
  }
}

// m_root is not among the released pointers, so the story can still be fetched after parsing.
void StoryParser::EndDocument() { ReleaseOpenElements(); }

// Null when no Plotwell element was met since the last StartDocument.
PlotwellPtr StoryParser::GetStory() { return m_root; }

bool StoryParser::IsParseError() const { return m_parseError; }

// Meaningful only while IsParseError returns true.
std::u16string StoryParser::GetErrorString() { return m_errorString; }

}  // namespace scenereader
