#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yului::utility {

// Finds the program's resources (layouts, pictures, dictionaries) by name
// and type, and shows the application's cursors.
class ResourceManager {
 public:
  // Cursor codes of SetCursor.
  static constexpr int kCursorNormal = 0;
  static constexpr int kCursorBusy = 2;
  static constexpr int kCursorSizeDiagonal = 12;  // corner grab boxes
  static constexpr int kCursorMove = 13;
  static constexpr int kCursorSizeHorizontal = 15;
  static constexpr int kCursorSizeVertical = 16;

  virtual ~ResourceManager() = default;
  // The bytes of resource `name` of `type` ("xml", "png"); names match
  // without regard to case. False when there is none.
  virtual bool LoadResource(const std::string& name, const std::string& type,
                            std::vector<std::uint8_t>& out) = 0;
  // Normal and busy are the application's cursor; the shapes of a window's
  // parts (sizes, move) go to the widget under the pointer until the next
  // call.
  virtual void SetCursor(int code);
};

// The resource manager over the resources built into the program
// (base::ResourceTable).
class OS_ResourceManager : public ResourceManager {
 public:
  bool LoadResource(const std::string& name, const std::string& type,
                    std::vector<std::uint8_t>& out) override;
};

}  // namespace yului::utility
