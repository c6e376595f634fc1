// Operations of the application object whose parts are not built yet. Each
// moves to the .cpp file of its part when that part is built; until then it
// does the least the start-up and shut-down need.
#include "Source/UI/App.h"

namespace kelvra::ui {}  // namespace kelvra::ui
