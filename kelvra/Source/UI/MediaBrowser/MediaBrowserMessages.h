#pragma once

#include <string>

#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/Message.h"

namespace MediaBrowser {

// The folder tree's selection moved onto (selected) or off (not selected) a
// folder.
class MediaBrowserDirectoryViewSelectionChanged
    : public KWB::MessageImpl<MediaBrowserDirectoryViewSelectionChanged>,
      public KWB::Allocated<MediaBrowserDirectoryViewSelectionChanged> {
 public:
  MediaBrowserDirectoryViewSelectionChanged(std::string path, bool selected)
      : path(std::move(path)), selected(selected) {}
  std::string path;
  bool selected;
};

// A folder row of the content list was double-clicked.
class MediaBrowserDirectoryDoubleClicked : public KWB::MessageImpl<MediaBrowserDirectoryDoubleClicked>,
                                           public KWB::Allocated<MediaBrowserDirectoryDoubleClicked> {
 public:
  explicit MediaBrowserDirectoryDoubleClicked(std::string path) : path(std::move(path)) {}
  std::string path;
};

// A media row of the content list was double-clicked.
class MediaBrowserItemDoubleClicked : public KWB::MessageImpl<MediaBrowserItemDoubleClicked>,
                                      public KWB::Allocated<MediaBrowserItemDoubleClicked> {
 public:
  explicit MediaBrowserItemDoubleClicked(std::string path) : path(std::move(path)) {}
  std::string path;
};

// The content list's rows were replaced.
class MediaBrowserListContentChanged : public KWB::MessageImpl<MediaBrowserListContentChanged>,
                                       public KWB::Allocated<MediaBrowserListContentChanged> {};

}  // namespace MediaBrowser
