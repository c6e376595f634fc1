#pragma once
// One run of text of a paragraph.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/ObjectID.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class TextRun : public yulcore::utility::RefCountedObject {
 public:
  TextRun();
  TextRun(const TextRun& other);
  ~TextRun() override;

  ObjectID m_objectID;
  std::u16string m_text;  // the character data of the "textRun" element
};

typedef boost::intrusive_ptr<TextRun> TextRunPtr;

}  // namespace scenereader
