#pragma once

namespace kelvra::appProps {

class CAppProps;

// Mix-in of the views and dialogs that have settings: holds the preferences
// object, taken when the view is built, whose child sets the view binds its
// members to.
class CAppPropsManager {
 public:
  CAppPropsManager();
  virtual ~CAppPropsManager();

 protected:
  CAppProps* appProps;
};

}  // namespace kelvra::appProps
