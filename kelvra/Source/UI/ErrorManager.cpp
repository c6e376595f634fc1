#include "Source/UI/ErrorManager.h"

#include <cstdio>

#include "base/UiQueue.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "zul/app/App.h"

YUL_TRACE_CATEGORY("app")

namespace kelvra::ui {

void ErrorManager::ReportError(int level, std::string_view messageKey, std::int32_t number1,
                               std::int32_t number2, bool, const Replacements& replacements) {
  if (level != 0) throw 1;
  // A broken contract ends the program through its orderly shut-down, so the
  // recording is closed and the preferences are saved. Whatever thread found
  // it, the loop is ended on the UI thread, and only once.
  if (ending_.exchange(true)) return;
  YUL_LOG_ERROR("ending after an error (%d/%d): %s", static_cast<int>(number1), static_cast<int>(number2),
                yulcore::ToUTF8(FormatMessage(messageKey, replacements)).c_str());
  base::UiQueue::Get().Post([] {
    if (zul::app::App* app = zul::app::App::GetApp()) app->EndEventLoop();
  });
}

}  // namespace kelvra::ui
