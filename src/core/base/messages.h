#pragma once
// User-facing modal messages. The core never shows a window: it calls a hook
// that the GUI fills with a modal message box and the CLI with a line on
// standard error. Tests install their own hook to read and answer messages.
#include <functional>
#include <string>

namespace vortalis {

enum class TAnswer { Ok, Yes, No, Cancel };

using TMessageHook = std::function<void(const std::string& text)>;
using TQuestionHook = std::function<TAnswer(const std::string& text, bool withCancel)>;

// Installs the hooks; returns the previous ones so a test can restore them.
TMessageHook SetMessageHook(TMessageHook hook);
TQuestionHook SetQuestionHook(TQuestionHook hook);

// Shows `text` modally (or prints it). Without a hook it goes to stderr.
void ShowMessage(const std::string& text);
// Asks a yes/no (or yes/no/cancel) question. Without a hook the answer is No
// (or Cancel), the safe choice for unattended runs.
TAnswer AskQuestion(const std::string& text, bool withCancel = false);

}  // namespace vortalis
