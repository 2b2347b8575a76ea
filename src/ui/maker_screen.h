// The maker services on the trading screen: their menu bar entries, the
// community panel at the right, the notice cards, the update's frame steps
// with the "Обновление" window, the notices and support windows, and the
// order gate of a required update. Each reads its state under that state's
// own lock, one lock at a time, and starts what the user asked for as a task
// on the screen's runtime.
//
// GUI thread.
#pragma once

#include "ui/screen_state.h"

#include <filesystem>
#include <optional>
#include <string>

struct MenuBarIn;
struct MenuBarOut;

// The bar's service entries: the update view, the support chat's unread
// count, the unread notices and the chat toggle, each present only with its
// state.
void fill_maker_menu(ScreenState& s, MenuBarIn& bar);
// The bar's requests: an installation, the notices seen (unread to 0).
void apply_maker_menu(ScreenState& s, const MenuBarOut& out);

// The chat flag copied into the community state, and the main window's
// right side panel below `top` (300 wide at first, 220 to 520) while the
// chat or the panel's positions part is on: "Чат трейдеров" above (the
// whole height without the positions), the positions and orders panel
// (draw_positions_panel, its requests into `requests`) below; the tasks the
// chat asked for. Returns the panel's width, 0 while hidden.
float draw_community_side_panel(ScreenState& s, float top, FrameRequests& requests);

// The notices' cards below `top` and what they asked for.
void draw_maker_cards(ScreenState& s, float top);

// The update's frame steps (update_frame with the window, an installation
// and a check), then the "Лента уведомлений" and "Поддержка" windows; the
// support flag goes into the chat's window_open. Returns the restart path
// the update handed over: the caller logs it, starts the restart and closes
// the window.
std::optional<std::filesystem::path> run_maker_windows(ScreenState& s);

// The text an order is refused with while a required update that this copy
// can install is pending; none otherwise.
std::optional<std::string> maker_order_block(ScreenState& s);
