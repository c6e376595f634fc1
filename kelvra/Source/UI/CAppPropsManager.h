#pragma once

namespace kelvra::appProps {

class CAppProps;

// Mix-in of the views and dialogs that have settings: holds the preferences
// object, taken when the view is built, whose child sets the view binds its
// members to. The hold keeps the object alive until the view goes, even when
// the application shuts the preferences down first.
class CAppPropsManager {
 public:
  CAppPropsManager();
  virtual ~CAppPropsManager();
  CAppPropsManager(const CAppPropsManager&) = delete;
  CAppPropsManager& operator=(const CAppPropsManager&) = delete;

 protected:
  CAppProps* appProps;
};

}  // namespace kelvra::appProps
