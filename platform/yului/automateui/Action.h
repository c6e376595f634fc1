#pragma once
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "yulcore/RefCountedObject.h"
#include "yului/ui/UI_Node.h"

class QWidget;

namespace yului::automateui {

// One recorded or queued user action, played at its time (seconds from the
// start of playing). Input goes to the program's own windows as Qt events
// made the way Qt's own test input makes them.
class Action : public yulcore::utility::RefCountedObject {
 public:
  void SetTimestamp(double seconds) { timestamp_ = seconds; }
  double GetTimestamp() const { return timestamp_; }
  virtual bool Perform() = 0;
  // One line of a recording (without the time).
  virtual std::string Serialize() const = 0;

 private:
  double timestamp_ = 0.0;
};
using ActionP = boost::intrusive_ptr<Action>;

class KeyboardAction : public Action {
 public:
  enum Kind { kDown = 1, kUp = 2, kStroke = 4 };
  // Modifier bits of a stroke.
  static constexpr int kShift = 1;
  static constexpr int kAlt = 2;
  static constexpr int kCtrl = 4;
  // Windows key codes the toolkit's keys map to.
  static constexpr std::uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
                                 kVkControl = 0x11, kVkMenu = 0x12, kVkEscape = 0x1B, kVkSpace = 0x20,
                                 kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
                                 kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
                                 kVkInsert = 0x2D, kVkDelete = 0x2E, kVkF1 = 0x70;

  KeyboardAction(Kind kind, std::uint16_t code, int modifiers)
      : kind_(kind), code_(code), modifiers_(modifiers) {}
  KeyboardAction(const KeyboardAction& other)
      : Action(other), kind_(other.kind_), code_(other.code_), modifiers_(other.modifiers_) {}
  static boost::intrusive_ptr<KeyboardAction> MakeStroke(std::uint16_t code, int modifiers);

  Kind GetKind() const { return kind_; }
  std::uint16_t GetCode() const { return code_; }
  int GetModifiers() const { return modifiers_; }
  bool Perform() override;
  std::string Serialize() const override;

  // The toolkit's key code (KeyboardEvent.h) as a Windows key code; 0 for
  // codes that have none.
  static std::uint16_t GetOSKeyboardCodeFromSerializeableKeyboardCode(long code);
  // The modifier keys pressed with these stay down until released.
  static bool PerformKeyDown(std::uint16_t code);
  static bool PerformKeyUp(std::uint16_t code);
  static bool PerformKeyStroke(std::uint16_t code);
  static bool TypeText(const std::u16string& text);
  // A Windows key code as Qt's key (Qt::Key_unknown for none) and back (0).
  static int QtKeyOfOSCode(std::uint16_t code);
  static std::uint16_t OSCodeOfQtKey(int key);
  // Where key input goes: the open menu, else the focused widget, else the
  // active or first visible window of the program; null when none shows.
  static QWidget* KeyTarget();

 private:
  Kind kind_;
  std::uint16_t code_;
  int modifiers_;
};
using KeyboardActionP = boost::intrusive_ptr<KeyboardAction>;

class MouseAction : public Action {
 public:
  enum Button { kLeft = 1, kRight = 2, kMiddle = 3 };
  enum Kind { kMove = 0, kDown = 1, kUp = 2, kClick = 3 };
  MouseAction(Kind kind, int x, int y, int button, unsigned count)
      : kind_(kind), x_(x), y_(y), button_(button), count_(count) {}
  bool Perform() override;
  std::string Serialize() const override;

  // The pointer to `point` in the node's own coordinates, or in global ones.
  // False when no window of the program is there.
  static bool PerformMouseMoveToNode(const ui::UI_NodeP& node, int x, int y);
  static bool PerformMouseMove(int x, int y);
  static bool PerformMouseButtonDown(int button);
  static bool PerformMouseButtonUp(int button);
  static bool PerformMouseButtonClick(int button, unsigned count);
  // Where the pointer stands (global coordinates).
  static void GetPointer(int& x, int& y);

 private:
  Kind kind_;
  int x_, y_;
  int button_;
  unsigned count_;
};

}  // namespace yului::automateui
