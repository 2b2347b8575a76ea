// What the screen adds to a market recording: ten times a second one "book"
// event per ladder column goes to the running recorder, with the column's
// top 50 levels a side, its feed state, the last public trade and the
// user's own orders and positions on it. The recorder's header promises
// that interval and that depth; this step keeps the promise.
#pragma once

#include <chrono>

struct ScreenState;

// Samples are at least this far apart; a slow frame makes them further.
inline constexpr std::chrono::milliseconds kBookSampleInterval{100};

// One frame's recording step, after the periodic work: a writer thread that
// ended by itself closes its recording (an error goes to the log and the
// status line) and nothing is sampled in that frame; otherwise, with a
// recording running and 100 ms passed since the last sample (or none yet),
// every column with a symbol gives one "book" event. Each book is locked
// only to copy it; the event is built after the lock is released. Uses the
// frame's copies of the open-orders and positions lists.
void record_columns(ScreenState& s, std::chrono::steady_clock::time_point now);

// Forgets the last sample time, so that a recording just started samples on
// its first frame.
void restart_book_sampling(ScreenState& s);
