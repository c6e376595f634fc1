#pragma once
// A comment stream of a document with its author and its one section.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/ObjectID.h"
#include "scenereader/Section.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class CommentStream : public yulcore::utility::RefCountedObject {
 public:
  CommentStream();
  CommentStream(const CommentStream& other);
  ~CommentStream() override;

  ObjectID m_objectID;
  std::u16string m_name;
  std::u16string m_commentAuthor;
  std::u16string m_dependent;
  std::u16string m_commentAuthorID;
  SectionPtr m_section;
};

typedef boost::intrusive_ptr<CommentStream> CommentStreamPtr;

}  // namespace scenereader
