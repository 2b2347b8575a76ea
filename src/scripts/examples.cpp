#include "scripts/examples.h"

namespace {

// A breakout: one buy when the last price crosses the level from below.
// `state` keeps the previous price and whether the buy went out.
constexpr std::string_view kBreakout = R"lua(-- Пробой уровня: одна покупка, когда цена пересекает уровень снизу вверх.
local level = 65000   -- уровень
local size = 0.001    -- размер в монетах

local p = price()
if p <= 0 or state.bought then return end
if state.last and state.last <= level and p > level then
  buy(round_price(ask()), round_qty(size))
  state.bought = true
  log("пробой " .. level .. ": покупка по " .. ask())
end
state.last = p
)lua";

// A trailing stop: remembers the high since the long opened and closes the
// long at a 1 % pull-back from it.
constexpr std::string_view kTrailingStop = R"lua(-- Трейлинг-стоп: закрывает лонг при откате на 1 % от максимума.
local pullback = 0.01

local qty = position()
local p = price()
if qty <= 0 or p <= 0 then
  state.high = nil
  return
end
if not state.high or p > state.high then state.high = p end
if p <= state.high * (1 - pullback) then
  close()
  alert(string.format("трейлинг-стоп: лонг закрыт по %.8g, максимум %.8g", p, state.high))
  state.high = nil
end
)lua";

// A spread alert at most once a minute.
constexpr std::string_view kSpreadAlert = R"lua(-- Спред: оповещение, когда спред шире порога, не чаще раза в минуту.
local threshold = 0.001   -- 0.1 % от цены

local b, a = bid(), ask()
if b <= 0 or a <= 0 then return end
local spread = (a - b) / b
if spread > threshold and (not state.alerted or now() - state.alerted >= 60000) then
  alert(string.format("спред %.3f %% (%.8g / %.8g)", spread * 100, b, a))
  state.alerted = now()
end
)lua";

constexpr ScriptExample kExamples[] = {
    {"Пробой уровня", kBreakout},
    {"Трейлинг-стоп 1 %", kTrailingStop},
    {"Оповещение о спреде", kSpreadAlert},
};

}  // namespace

std::span<const ScriptExample> script_examples() { return kExamples; }
