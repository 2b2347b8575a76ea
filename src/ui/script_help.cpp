#include "ui/script_help.h"

#include "shell/lang.h"
#include "ui/theme.h"

#include <imgui.h>

namespace {

// The sections list the functions a script may call; the engine brings
// them, and each entry goes under its heading with it ("  price()  ...").
constexpr std::string_view kHelpRu =
    "Скрипт целиком выполняется заново каждые N мс (поле «Интервал»).\n"
    "Между запусками сохраняется только `state` (объект: state.x = 1), `first` = true при первом проходе.\n"
    "\n"
    "РЫНОК (монета скрипта)\n"
    "\n"
    "МОНЕТА\n"
    "\n"
    "СЧЁТ\n"
    "\n"
    "BINANCE (поле «Следить за Binance»: каждое изменение лучшей цены сразу запускает скрипт)\n"
    "\n"
    "БАЛАНС И ПЛЕЧО\n"
    "\n"
    "ДЕЙСТВИЯ\n"
    "\n"
    "ОГРАНИЧЕНИЯ\n";

constexpr std::string_view kHelpEn =
    "The whole script runs every N ms (Interval).\n"
    "Only state persists between runs (state.x = 1); first is true on the first run.\n"
    "\n"
    "MARKET (script's coin)\n"
    "\n"
    "COIN\n"
    "\n"
    "ACCOUNT\n"
    "\n"
    "BINANCE (Follow Binance: every best-price change runs the script)\n"
    "\n"
    "BALANCE AND LEVERAGE\n"
    "\n"
    "ACTIONS\n"
    "\n"
    "LIMITS\n";

}  // namespace

std::string_view script_help_text(bool english) { return english ? kHelpEn : kHelpRu; }

void draw_script_help(const UiFonts& fonts) {
  ImFont* font = fonts.mono ? fonts.mono : ImGui::GetFont();
  // The font's own scale, as the screen's other text sizes do it, so
  // nothing drawn after the help is left scaled.
  const float old_scale = font->Scale;
  font->Scale = font->FontSize > 0 ? kScriptHelpTextPx / font->FontSize : 1.f;
  ImGui::PushFont(font);
  const std::string_view text = script_help_text(is_english());
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
  font->Scale = old_scale;
}
