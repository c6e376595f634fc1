#pragma once
// One scene: its number, shot duration and paragraphs.

#include <boost/intrusive_ptr.hpp>
#include <string>
#include <vector>

#include "scenereader/ObjectID.h"
#include "scenereader/Paragraph.h"
#include "yulcore/RefCountedObject.h"

namespace scenereader {

class Scene : public yulcore::utility::RefCountedObject {
 public:
  Scene();
  Scene(const Scene& other);
  ~Scene() override;

  ObjectID m_objectID;
  std::u16string m_sceneNumber;   // attribute "sceneNumber"
  std::u16string m_shotDuration;  // "shotDuration" of the scene's last heading paragraph
  std::vector<ParagraphPtr> m_paragraphs;
};

typedef boost::intrusive_ptr<Scene> ScenePtr;

}  // namespace scenereader
