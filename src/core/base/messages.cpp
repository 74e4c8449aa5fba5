#include "core/base/messages.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace vortalis {
namespace {

std::mutex gHookLock;
TMessageHook gMessageHook;
TQuestionHook gQuestionHook;

}  // namespace

TMessageHook SetMessageHook(TMessageHook hook) {
  std::lock_guard lock(gHookLock);
  return std::exchange(gMessageHook, std::move(hook));
}

TQuestionHook SetQuestionHook(TQuestionHook hook) {
  std::lock_guard lock(gHookLock);
  return std::exchange(gQuestionHook, std::move(hook));
}

void ShowMessage(const std::string& text) {
  TMessageHook hook;
  {
    std::lock_guard lock(gHookLock);
    hook = gMessageHook;
  }
  if (hook) {
    hook(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

TAnswer AskQuestion(const std::string& text, bool withCancel) {
  TQuestionHook hook;
  {
    std::lock_guard lock(gHookLock);
    hook = gQuestionHook;
  }
  if (hook) return hook(text, withCancel);
  std::fprintf(stderr, "%s\n", text.c_str());
  return withCancel ? TAnswer::Cancel : TAnswer::No;
}

}  // namespace vortalis
