#pragma once
// The root of a parsed screenplay.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/Document.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class Plotwell : public yulcore::utility::RefCountedObject {
 public:
  Plotwell();
  Plotwell(const Plotwell& other);
  ~Plotwell() override;

  DocumentPtr m_document;
  std::u16string m_version;  // the three attributes of the root element
  std::u16string m_documentType;
  std::u16string m_template;
  std::u16string m_metaData;                // character data of "metaData"
  std::vector<std::u16string> m_tagLabels;  // "label" of each "Tag", in order
};

typedef boost::intrusive_ptr<Plotwell> PlotwellPtr;

}  // namespace scenereader
