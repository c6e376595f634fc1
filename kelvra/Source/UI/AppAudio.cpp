// The relay of the active source's audio levels to the views.
#include "Source/UI/App.h"

namespace kelvra::ui {

void App::NewAnalysis(qd::ctrl::AudioStreamAnalyzer*, qd::ctrl::AudioAnalysisPtr analysis) {
  // The analyzer delivers through the crossbar's delayed-call queue, which
  // the idle pass runs on the UI thread. A tagged analysis belongs to a file
  // the media bin analyses, not to what the monitor plays.
  if (!analysis || analysis->tag != 0) return;
  audioListeners_.Notify(&AudioUIListener::AudioLevels, this, analysis->peak[0], analysis->peak[1]);
}

}  // namespace kelvra::ui
