#pragma once

class QApplication;

namespace yului::harness {

// The QApplication of a UI test process, made on first use the same way
// every time: the offscreen platform (unless QT_QPA_PLATFORM names another,
// as the xvfb smoke tests do), the Fusion style and DejaVu Sans at 11
// pixels, so screenshots match between machines.
QApplication* EnsureTestApplication();

}  // namespace yului::harness
