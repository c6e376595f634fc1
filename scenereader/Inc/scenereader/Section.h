#pragma once
// A section of a stream or comment stream: its scenes.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/ObjectID.h"
#include "scenereader/Scene.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class Section : public yulcore::utility::RefCountedObject {
 public:
  Section();
  Section(const Section& other);
  ~Section() override;

  ObjectID m_objectID;
  std::vector<ScenePtr> m_scenes;
};

typedef boost::intrusive_ptr<Section> SectionPtr;

}  // namespace scenereader
