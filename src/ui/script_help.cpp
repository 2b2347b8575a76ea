#include "ui/script_help.h"

#include "shell/lang.h"
#include "ui/theme.h"

#include <imgui.h>

namespace {

// The sections list exactly the functions the engine registers
// (script_api_names), each entry two spaces in with its call form in 19
// columns ("  price()            последняя цена"); the limits close it.
constexpr std::string_view kHelpRu =
    "Скрипт целиком выполняется заново каждые N мс (поле «Интервал»).\n"
    "Между запусками сохраняется только `state` (объект: state.x = 1), `first` = true при первом проходе.\n"
    "\n"
    "РЫНОК (монета скрипта)\n"
    "  price()            последняя цена\n"
    "  bid()              лучшая цена покупки\n"
    "  ask()              лучшая цена продажи\n"
    "  bid_qty()          объём на лучшей покупке\n"
    "  ask_qty()          объём на лучшей продаже\n"
    "  mark()             маркировочная цена (0, если биржа её не даёт)\n"
    "  book(n)            стакан: bids, asks — по n уровней (до 50), {price, qty}\n"
    "  trades(n)          последние n сделок (до 100), новые первыми, {price, qty, buy, time}\n"
    "  volume(sec)        объём сделок за sec секунд (до 3600)\n"
    "  online()           стакан на связи\n"
    "  now()              текущее время, мс\n"
    "\n"
    "МОНЕТА\n"
    "  symbol()           монета скрипта\n"
    "  venue()            биржа подключения\n"
    "  tick()             шаг цены\n"
    "  lot()              шаг объёма\n"
    "  min_qty()          наименьший объём заявки\n"
    "  max_qty()          наибольший объём заявки\n"
    "  contract()         монет в одном контракте\n"
    "  round_price(p)     цена к ближайшему шагу\n"
    "  round_qty(q)       объём вниз до шага\n"
    "\n"
    "СЧЁТ\n"
    "  orders()           свои заявки по монете: {id, side, price, qty, pending}\n"
    "  position()         объём позиции (+ лонг, − шорт, 0), цена входа, цена ликвидации\n"
    "\n"
    "BINANCE (поле «Следить за Binance»: каждое изменение лучшей цены сразу запускает скрипт)\n"
    "  binance_bid()      лучшая покупка на Binance (0 без поля)\n"
    "  binance_ask()      лучшая продажа на Binance\n"
    "  binance_age()      мс с последнего изменения (−1 до первого)\n"
    "  binance_changed()  этот запуск вызван изменением цены\n"
    "\n"
    "БАЛАНС И ПЛЕЧО\n"
    "  balance()          доступный баланс (−1, пока неизвестен)\n"
    "  leverage()         текущее плечо\n"
    "  max_leverage()     наибольшее плечо монеты\n"
    "  set_leverage(n)    поставить плечо n (от 1 до max_leverage())\n"
    "\n"
    "ДЕЙСТВИЯ\n"
    "  buy(p, q)          лимитная покупка q монет по цене p\n"
    "  sell(p, q)         лимитная продажа\n"
    "  buy_ioc(p, q)      покупка «исполнить или снять» (IOC)\n"
    "  sell_ioc(p, q)     продажа IOC\n"
    "  cancel(id)         снять заявку\n"
    "  cancel_all()       снять все свои заявки\n"
    "  close()            закрыть позицию по рынку\n"
    "  alert(text)        оповещение (до 300 символов)\n"
    "  log(...)           строка в журнал скрипта (print — то же)\n"
    "  stop()             остановить скрипт\n"
    "\n"
    "ОГРАНИЧЕНИЯ\n"
    "  за запуск          1 000 000 операций, 20 действий, вложенность вызовов 100\n"
    "  память             16 МиБ на скрипт вместе со state\n"
    "  код                до 64 КиБ, только текст; string.rep — до 64 КиБ\n"
    "  недоступны         io, os, require, debug, coroutine, load, шаблоны строк, __gc\n";

constexpr std::string_view kHelpEn =
    "The whole script runs every N ms (Interval).\n"
    "Only state persists between runs (state.x = 1); first is true on the first run.\n"
    "\n"
    "MARKET (script's coin)\n"
    "  price()            last trade price (0 before any trade)\n"
    "  bid()              best bid\n"
    "  ask()              best ask\n"
    "  bid_qty()          size at the best bid\n"
    "  ask_qty()          size at the best ask\n"
    "  mark()             mark price (0 when the venue gives none)\n"
    "  book(n)            order book: bids, asks — n levels each (up to 50), {price, qty}\n"
    "  trades(n)          last n trades (up to 100), newest first, {price, qty, buy, time}\n"
    "  volume(sec)        traded volume over sec seconds (up to 3600)\n"
    "  online()           the book is connected\n"
    "  now()              current time, ms\n"
    "\n"
    "COIN\n"
    "  symbol()           the script's coin\n"
    "  venue()            the connection's venue\n"
    "  tick()             price step\n"
    "  lot()              quantity step\n"
    "  min_qty()          smallest order size\n"
    "  max_qty()          largest order size\n"
    "  contract()         coins per contract\n"
    "  round_price(p)     price to the nearest step\n"
    "  round_qty(q)       size down to the step\n"
    "\n"
    "ACCOUNT\n"
    "  orders()           own orders of the coin: {id, side, price, qty, pending}\n"
    "  position()         position size (+ long, − short, 0), entry price, liquidation price\n"
    "\n"
    "BINANCE (Follow Binance: every best-price change runs the script)\n"
    "  binance_bid()      Binance best bid (0 without the field)\n"
    "  binance_ask()      Binance best ask\n"
    "  binance_age()      ms since the last change (−1 before the first)\n"
    "  binance_changed()  this run was started by a price change\n"
    "\n"
    "BALANCE AND LEVERAGE\n"
    "  balance()          available balance (−1 while unknown)\n"
    "  leverage()         current leverage\n"
    "  max_leverage()     the coin's highest leverage\n"
    "  set_leverage(n)    set leverage n (1 to max_leverage())\n"
    "\n"
    "ACTIONS\n"
    "  buy(p, q)          limit buy of q coins at price p\n"
    "  sell(p, q)         limit sell\n"
    "  buy_ioc(p, q)      immediate-or-cancel buy (IOC)\n"
    "  sell_ioc(p, q)     IOC sell\n"
    "  cancel(id)         cancel an order\n"
    "  cancel_all()       cancel all own orders\n"
    "  close()            close the position at market\n"
    "  alert(text)        alert (up to 300 characters)\n"
    "  log(...)           a line in the script's log (print too)\n"
    "  stop()             stop the script\n"
    "\n"
    "LIMITS\n"
    "  per run            1,000,000 operations, 20 actions, call depth 100\n"
    "  memory             16 MiB per script, state included\n"
    "  code               up to 64 KiB, text only; string.rep up to 64 KiB\n"
    "  not available      io, os, require, debug, coroutine, load, string patterns, __gc\n";

}  // namespace

std::string_view script_help_text(bool english) { return english ? kHelpEn : kHelpRu; }

void draw_script_help(const UiFonts& fonts) {
  // Sixty lines are taller than the window: the help scrolls in a region of
  // its own (and sideways for the longer lines), so every heading can be
  // reached.
  ImGui::BeginChild("##script_help", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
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
  ImGui::EndChild();
}
