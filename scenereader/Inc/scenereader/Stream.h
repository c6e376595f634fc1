#pragma once
// A stream of a document (body, header, footer or another name) with its one section.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/ObjectID.h"
#include "scenereader/Section.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class Stream : public yulcore::utility::RefCountedObject {
 public:
  Stream();
  Stream(const Stream& other);
  ~Stream() override;

  ObjectID m_objectID;
  std::u16string m_name;  // "body", "header", "footer" or another text
  SectionPtr m_section;
};

typedef boost::intrusive_ptr<Stream> StreamPtr;

}  // namespace scenereader
