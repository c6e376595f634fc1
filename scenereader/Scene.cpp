#include "scenereader/Scene.h"

namespace scenereader {

Scene::Scene() = default;
// Children are shared, not copied: each copied pointer adds one reference.
Scene::Scene(const Scene& other) = default;
Scene::~Scene() = default;

}  // namespace scenereader
