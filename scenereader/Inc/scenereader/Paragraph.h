#pragma once
// One paragraph of a scene: its kind and its runs of text.

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "scenereader/ObjectID.h"
#include "scenereader/TextRun.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class Paragraph : public yulcore::utility::RefCountedObject {
 public:
  Paragraph();
  Paragraph(const Paragraph& other);
  ~Paragraph() override;

  // Kinds, from the paragraph's "element" attribute.
  enum : int32_t {
    kSceneHeading = 200,
    kCharacter = 201,
    kDialog = 202,
    kAction = 203,
    kShot = 204,
    kParenthetical = 205,
    kTransition = 206,
    kOther = 207,
  };

  ObjectID m_objectID;
  int32_t m_paragraphType = kOther;
  std::vector<TextRunPtr> m_textRuns;
};

typedef boost::intrusive_ptr<Paragraph> ParagraphPtr;

}  // namespace scenereader
