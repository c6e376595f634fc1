/*
 * Raises errors through one process-wide manager. ThrowError stores the formatted message for its
 * thread and then calls ReportError on the registered manager; the base class logs the error and
 * throws an int unless the level is 0. ExecuteFunctionWithTopLevelExceptionHandler is the other
 * end, where that throw becomes false.
 */
#include "yulcore/ErrorManager.h"

#include <cstdio>
#include <exception>
#include <mutex>

#include "yulcore/Localizer.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("yulcore.errors")

namespace yulcore::config {

namespace {

std::mutex& ManagerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<ErrorManager>& Registered() {
  static std::shared_ptr<ErrorManager>* manager = new std::shared_ptr<ErrorManager>;
  return *manager;
}

// The thrown int carries no text, so the message waits here, one per thread so that errors on two
// threads don't overwrite each other.
thread_local std::string lastMessage;

}  // namespace

ErrorManager::~ErrorManager() = default;

void ErrorManager::IncrementLazilyDisplayErrors() { ++lazyDisplay_; }

void ErrorManager::DecrementLazilyDisplayErrors() {
  if (lazyDisplay_ > 0) --lazyDisplay_;
}

bool ErrorManager::ExecuteFunctionWithTopLevelExceptionHandler(const std::function<void()>& function) {
  try {
    function();
    return true;
  } catch (int code) {
    YUL_LOG_ERROR("error %d reached the top level: %s", code, lastMessage.c_str());
  } catch (const std::exception& e) {
    YUL_LOG_ERROR("exception reached the top level: %s", e.what());
  } catch (...) {
    YUL_LOG_ERROR("unknown exception reached the top level");
  }
  std::fflush(stderr);
  return false;
}

void ErrorManager::ReportError(int level, std::string_view messageKey, std::int32_t number1,
                               std::int32_t number2, bool, const Replacements& replacements) {
  std::string message = ToUTF8(FormatMessage(messageKey, replacements));
  YUL_LOG_ERROR("error (level %d, %d/%d): %s", level, static_cast<int>(number1), static_cast<int>(number2),
                message.c_str());
  // The same int is thrown whatever the level; with level 0 ThrowError returns and its caller goes
  // on.
  if (level != 0) throw 1;
}

UTF16String ErrorManager::FormatMessage(std::string_view messageKey, const Replacements& replacements) {
  UTF16String text = Localize(messageKey);
  UTF16String out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A caret counts only before 1 to 4: "^2" takes replacements[1], while "^5" or a final "^"
    // stays as written. Inserted text isn't scanned again.
    if (text[i] == u'^' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'4') {
      out += replacements[text[i + 1] - u'1'];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

const std::string& ErrorManager::LastMessageOnThread() { return lastMessage; }

std::shared_ptr<ErrorManager> ErrorManager::Get() {
  std::lock_guard lock(ManagerMutex());
  // Set(nullptr) takes effect here, when the next Get makes a fresh base manager. The returned
  // share keeps a manager alive through a call even if Set replaces it meanwhile.
  if (!Registered()) Registered() = std::make_shared<ErrorManager>();
  return Registered();
}

void ErrorManager::Set(std::shared_ptr<ErrorManager> manager) {
  std::lock_guard lock(ManagerMutex());
  Registered() = std::move(manager);
}

void ThrowError(int level, std::string_view messageKey, std::int32_t number1, std::int32_t number2, bool flag,
                const ErrorManager::Replacements& replacements) {
  // Stored first, because ReportError may leave by an exception.
  lastMessage = ToUTF8(ErrorManager::FormatMessage(messageKey, replacements));
  ErrorManager::Get()->ReportError(level, messageKey, number1, number2, flag, replacements);
}

}  // namespace yulcore::config
