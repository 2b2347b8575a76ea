#include "ui/toasts.h"

#include <algorithm>
#include <utility>

void expire_toasts(ScreenState& s, std::chrono::steady_clock::time_point now) {
  std::erase_if(s.toasts, [now](const Toast& t) { return now - t.created >= kToastLife; });
}

void refuse_order(ScreenState& s, std::string text) {
  screen_log(s, text);
  const std::chrono::steady_clock::time_point now = s.clock.mono ? s.clock.mono() : std::chrono::steady_clock::now();
  for (Toast& t : s.toasts) {
    if (t.text != text) continue;
    t.created = now;
    return;
  }
  s.toasts.push_back(Toast{std::move(text), now});
}
