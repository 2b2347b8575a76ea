// The toasts: short notes at the screen's corner that a refusal leaves
// beside its log line. The drawing is the screen's (screen_layout.cpp); here
// is what adds and expires them, so the order sender and the panels can
// refuse without a window.
//
// GUI thread only.
#pragma once

#include "ui/screen_state.h"

#include <chrono>
#include <string>

inline constexpr std::chrono::seconds kToastLife{10};

// Drops the toasts 10 s old or older.
void expire_toasts(ScreenState& s, std::chrono::steady_clock::time_point now);

// A refused order, from a click, a key or a panel: one log line and a toast
// at once, so the refusal shows where the trader looks and not only in the
// log. The same text already showing is not stacked again; it is shown
// afresh for its whole life.
void refuse_order(ScreenState& s, std::string text);
