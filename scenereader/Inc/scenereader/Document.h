#pragma once
// The document of a screenplay: its three streams and its comment streams.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/CommentStream.h"
#include "scenereader/Stream.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class Document : public yulcore::utility::RefCountedObject {
 public:
  Document();
  Document(const Document& other);
  ~Document() override;

  StreamPtr m_headerStream;
  StreamPtr m_bodyStream;
  StreamPtr m_footerStream;
  std::u16string m_version;  // attribute "version"
  std::vector<CommentStreamPtr> m_commentStreams;
};

typedef boost::intrusive_ptr<Document> DocumentPtr;

}  // namespace scenereader
