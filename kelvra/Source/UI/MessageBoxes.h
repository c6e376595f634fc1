#pragma once

#include <cstdint>
#include <string>

// The application's modal messages, centred on the workspace's main window.
// Titles and texts are localised already. Without a workspace (early in the
// start-up, late in the shut-down) nothing is shown and a confirmation
// answers false.
namespace kelvra::ui {

void ShowStopAlert(const std::u16string& title, const std::u16string& text);
void ShowCautionAlert(const std::u16string& title, const std::u16string& text);
void ShowNoteAlert(const std::u16string& title, const std::u16string& text);
bool ShowConfirmation(const std::u16string& title, const std::u16string& text);
// A note with OK and a check box labelled `checkboxLabel`, whose state
// starts as `checked` and is left as the user left it.
void ShowNoteWithCheckbox(const std::u16string& title, const std::u16string& text,
                          const std::u16string& checkboxLabel, bool& checked);
// A box with the `buttons` given and its default; the code of the button
// that closed it (0 without a workspace).
std::uint32_t ShowButtonBox(const std::u16string& title, const std::u16string& text, std::uint32_t buttons,
                            std::uint32_t defaultButton, int icon);

// A box with the `buttons` given (their codes or'ed: 0x2001 is OK and Help)
// whose Help button opens `helpTarget` (a web address when
// `targetIsWebAddress`, else a help page id) and keeps the box open; labels,
// when given, replace those of Help and of the extra button 4. Returns the
// code of the button that closed the box (0 without a workspace).
std::uint32_t ShowMessageBoxWithHelp(const std::u16string& title, const std::u16string& text,
                                     std::uint32_t buttons, int icon, const std::u16string* helpLabel,
                                     const std::u16string* extraLabel, const std::string& helpTarget,
                                     bool targetIsWebAddress);

}  // namespace kelvra::ui
