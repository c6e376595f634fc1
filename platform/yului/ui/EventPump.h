#pragma once

class QApplication;

namespace yului::ui {

// Makes sure a QApplication exists (creating one when the program has not)
// and that Qt's event loop drains base::UiQueue: every post to the queue
// wakes the loop with one coalesced event, so work posted from other
// threads runs on the UI thread in order, also inside modal loops.
QApplication* EnsureApplication();

// Connects the UI queue to the running QApplication's event loop (done by
// EnsureApplication; a program that makes its own QApplication calls it).
void InstallEventPump();

}  // namespace yului::ui
