#include "ui/hotkeys.h"

#include <GLFW/glfw3.h>

namespace {

constexpr std::string_view kGeneral = "Общие";
constexpr std::string_view kLadder = "Стакан";

// clang-format off
constexpr std::array<HotkeyAction, kHotkeyCount> kActions = {{
    {"hide_menu", "Скрыть верхнюю панель", kGeneral, "", false, "спрятать / показать меню сверху", false},
    {"center", "Центровка стаканов", kGeneral, "Shift", true, "поставить цену в центр во всех стаканах", false},
    {"cancel_limits", "Отменить все лимитные ордера", kGeneral, "", true, "во всех колонках и на всех подключениях", true},
    {"cancel_sells", "Отменить лимитные ордера на продажу", kGeneral, "", false, "все ордера на продажу", true},
    {"cancel_buys", "Отменить лимитные ордера на покупку", kGeneral, "", false, "все ордера на покупку", true},
    {"cancel_all", "Отменить все ордера", kGeneral, "O", true, "все открытые ордера", true},
    {"close_all", "Закрыть все позиции", kGeneral, "F11", true, "по рынку, позиции всех открытых колонок", true},
    {"win_settings", "Открыть/закрыть «Настройки»", kGeneral, "F1", true, "", false},
    {"win_finrez", "Открыть/Закрыть «Финрез»", kGeneral, "F2", true, "", false},
    {"win_trades", "Открыть/закрыть «Сделки»", kGeneral, "F3", true, "", false},
    {"scripts_stop", "Остановить все скрипты", kGeneral, "F12", true, "сразу останавливает все работающие скрипты", false},
    {"copy_ticker", "Копировать тикер", kGeneral, "Ctrl+C", true, "тикер колонки под мышью — в буфер обмена", false},
    {"paste_ticker", "Вставить тикер", kGeneral, "Ctrl+V", true, "открыть в колонке под мышью тикер из буфера обмена", false},
    {"equal_widths", "Выровнять ширину окон", kGeneral, "", false, "все колонки одной ширины", false},
    {"buy_market", "Купить по рынку", kLadder, "Q", true, "ордер через стакан: по лучшему аску +0,2%, исполняется сразу", true},
    {"sell_market", "Продать по рынку", kLadder, "W", true, "ордер через стакан: по лучшему биду −0,2%, исполняется сразу", true},
    {"buy_bid", "Лимитный ордер на покупку по лучшему биду", kLadder, "", true, "по цене лучшего бида", true},
    {"buy_before_bid", "Лимитный ордер на покупку перед лучшим бидом", kLadder, "Z", true, "на шаг цены выше лучшего бида", true},
    {"sell_ask", "Лимитный ордер на продажу по лучшему аску", kLadder, "", true, "по цене лучшего аска", true},
    {"sell_before_ask", "Лимитный ордер на продажу перед лучшим аском", kLadder, "X", true, "на шаг цены ниже лучшего аска", true},
    {"reverse", "Развернуть позицию", kLadder, "R", true, "встречный ордер на двойной размер позиции, исполняется сразу", true},
    {"close_pos", "Закрыть позицию", kLadder, "Space", true, "по рынку, позиция колонки под мышью", true},
    {"col_cancel", "Отменить лимитные ордера", kLadder, "", true, "ордера колонки под мышью", true},
    {"col_cancel_sells", "Отменить лимитные ордера на продажу", kLadder, "", false, "ордера на продажу колонки под мышью", true},
    {"col_cancel_buys", "Отменить лимитные ордера на покупку", kLadder, "", false, "ордера на покупку колонки под мышью", true},
    {"compress_next", "Изменить сжатие", kLadder, "H", true, "следующее сжатие из списка: 1 → 2 → 5 → 10 → 20 → 50 → 100 → 1", false},
    {"compress_10", "Сжать стакан 10x", kLadder, "=", true, "сжатие колонки под мышью ×10", false},
    {"expand_10", "Разжать стакан 10x", kLadder, "-", true, "сжатие колонки под мышью ÷10", false},
    {"compress_100", "Сжать стакан на 100x", kLadder, "", true, "×100", false},
    {"expand_100", "Разжать стакан на 100x", kLadder, "", true, "÷100", false},
    {"compress_1000", "Сжать стакан на 1000x", kLadder, "", false, "×1000", false},
    {"expand_1000", "Разжать стакан на 1000x", kLadder, "", false, "÷1000", false},
    {"compress_all", "Применить сжатие ко всем стаканам в окне.", kLadder, "", false, "сжатие колонки под мышью — во все колонки", false},
    {"size_1", "Рабочий объём 1", kLadder, "1", true, "$10", false},
    {"size_2", "Рабочий объём 2", kLadder, "2", true, "$25", false},
    {"size_3", "Рабочий объём 3", kLadder, "3", true, "$50", false},
    {"size_4", "Рабочий объём 4", kLadder, "4", true, "$100", false},
    {"size_5", "Рабочий объём 5", kLadder, "5", true, "$250", false},
}};
// clang-format on

std::optional<std::size_t> row_of(std::string_view id) {
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace

std::span<const HotkeyAction, kHotkeyCount> hotkey_actions() { return kActions; }

const HotkeyAction* hotkey_action(std::string_view id) {
  std::optional<std::size_t> i = row_of(id);
  return i ? &kActions[*i] : nullptr;
}

HotkeyBinding* HotkeyTable::find(std::string_view id) {
  std::optional<std::size_t> i = row_of(id);
  return i ? &entries_[*i] : nullptr;
}

const HotkeyBinding* HotkeyTable::find(std::string_view id) const {
  std::optional<std::size_t> i = row_of(id);
  return i ? &entries_[*i] : nullptr;
}

HotkeyTable default_hotkeys() {
  HotkeyTable table;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    table.at(i) = HotkeyBinding{std::string(kActions[i].default_key), kActions[i].default_on};
  }
  return table;
}

std::optional<std::string_view> hotkey_conflict(const HotkeyTable& table, std::string_view id,
                                                std::string_view key) {
  if (key.empty()) return std::nullopt;
  for (std::size_t i = 0; i < kActions.size(); ++i) {
    if (kActions[i].id != id && table.at(i).key == key) return kActions[i].label;
  }
  return std::nullopt;
}

std::string key_text(KeyMods mods, std::string_view key_name) {
  std::string out;
  if (mods.ctrl || mods.super) out += "Ctrl+";
  if (mods.alt) out += "Alt+";
  if (mods.shift) out += "Shift+";
  out += key_name;
  return out;
}

std::vector<std::string_view> newly_pressed_modifiers(KeyMods previous, KeyMods current) {
  std::vector<std::string_view> out;
  if (current.shift && !previous.shift) out.push_back("Shift");
  if (current.alt && !previous.alt) out.push_back("Alt");
  const bool ctrl_now = current.ctrl || current.super;
  const bool ctrl_before = previous.ctrl || previous.super;
  if (ctrl_now && !ctrl_before) out.push_back("Ctrl");
  return out;
}

std::string key_combo_text(std::string_view key) {
  std::string out;
  for (;;) {
    std::size_t plus = key.find('+');
    out.append(key.substr(0, plus));
    if (plus == std::string_view::npos) break;
    out.append(" + ");
    key.remove_prefix(plus + 1);
  }
  return out;
}

std::string_view glfw_key_name(int glfw_key) {
  // Letters and digits are their own ASCII codes in GLFW.
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kDigits = "0123456789";
  if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z) return kLetters.substr(glfw_key - GLFW_KEY_A, 1);
  if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9) return kDigits.substr(glfw_key - GLFW_KEY_0, 1);
  static constexpr std::array<std::string_view, 25> kF = {
      "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12", "F13",
      "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25"};
  if (glfw_key >= GLFW_KEY_F1 && glfw_key <= GLFW_KEY_F25)
    return kF[static_cast<std::size_t>(glfw_key - GLFW_KEY_F1)];
  static constexpr std::array<std::string_view, 10> kNum = {"Num0", "Num1", "Num2", "Num3", "Num4",
                                                            "Num5", "Num6", "Num7", "Num8", "Num9"};
  if (glfw_key >= GLFW_KEY_KP_0 && glfw_key <= GLFW_KEY_KP_9)
    return kNum[static_cast<std::size_t>(glfw_key - GLFW_KEY_KP_0)];
  switch (glfw_key) {
    case GLFW_KEY_SPACE: return "Space";
    case GLFW_KEY_APOSTROPHE: return "'";
    case GLFW_KEY_COMMA: return ",";
    case GLFW_KEY_MINUS: return "-";
    case GLFW_KEY_PERIOD: return ".";
    case GLFW_KEY_SLASH: return "/";
    case GLFW_KEY_SEMICOLON: return ";";
    case GLFW_KEY_EQUAL: return "=";
    case GLFW_KEY_LEFT_BRACKET: return "[";
    case GLFW_KEY_BACKSLASH: return "\\";
    case GLFW_KEY_RIGHT_BRACKET: return "]";
    case GLFW_KEY_GRAVE_ACCENT: return "`";
    case GLFW_KEY_ESCAPE: return "Escape";
    case GLFW_KEY_ENTER: return "Enter";
    case GLFW_KEY_TAB: return "Tab";
    case GLFW_KEY_BACKSPACE: return "Backspace";
    case GLFW_KEY_INSERT: return "Insert";
    case GLFW_KEY_DELETE: return "Delete";
    case GLFW_KEY_RIGHT: return "Right";
    case GLFW_KEY_LEFT: return "Left";
    case GLFW_KEY_DOWN: return "Down";
    case GLFW_KEY_UP: return "Up";
    case GLFW_KEY_PAGE_UP: return "PageUp";
    case GLFW_KEY_PAGE_DOWN: return "PageDown";
    case GLFW_KEY_HOME: return "Home";
    case GLFW_KEY_END: return "End";
    case GLFW_KEY_PAUSE: return "Pause";
    case GLFW_KEY_KP_DECIMAL: return "NumDecimal";
    case GLFW_KEY_KP_DIVIDE: return "NumDivide";
    case GLFW_KEY_KP_MULTIPLY: return "NumMultiply";
    case GLFW_KEY_KP_SUBTRACT: return "NumSubtract";
    case GLFW_KEY_KP_ADD: return "NumAdd";
    case GLFW_KEY_KP_ENTER: return "NumEnter";
    case GLFW_KEY_KP_EQUAL: return "NumEqual";
    default: return {};
  }
}
