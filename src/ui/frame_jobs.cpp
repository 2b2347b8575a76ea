#include "ui/frame_jobs.h"

#include "services/installed_exe.h"
#include "services/update_install.h"
#include "shell/lang.h"
#include "ui/account_jobs.h"
#include "ui/connecting.h"
#include "ui/hotkey_dispatch.h"
#include "ui/ladder_column.h"
#include "ui/theme.h"
#include "venues/binance_family.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <fmt/format.h>
#include <imgui.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Every load reports into its slot, whatever happens: a slot left undone
// would keep its venue waiting for good.
net::awaitable<void> load_instruments_task(InstrumentFetcher fetch, std::string venue,
                                           Shared<InstrumentLoadOutcome> outcome) {
  InstrumentLoadOutcome out;
  out.done = true;
  try {
    std::string id = venue;
    net::awaitable<Result<std::vector<Instrument>>> load = fetch(std::move(id));
    Result<std::vector<Instrument>> r = co_await std::move(load);
    if (r.ok())
      out.list = std::move(r).value();
    else
      out.error = r.error();
  } catch (const std::exception& e) {
    out.error = e.what();
  } catch (...) {
    out.error = "unknown failure";
  }
  outcome->set(std::move(out));
}

// Calls `f` once for every venue id whose instrument list the screen wants,
// in first-use order: the connections' (connection_setup_entries), then
// the columns'. Borvex's
// contracts come from its own loader, so it and ids outside the venue table
// are left out. Runs every frame, so it allocates nothing.
template <class F>
void for_each_wanted_venue(const ScreenState& s, F f) {
  const auto& conns = s.connections;
  const auto& cols = s.columns;
  for_each_connection_setup_entry(conns, f);
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const std::string& id = cols[i].ex();
    if (!is_listed_venue(id)) continue;
    if (std::any_of(conns.begin(), conns.end(), [&](const Connection& c) { return c.exchange == id; })) continue;
    if (std::any_of(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(i),
                    [&](const LadderColumn& c) { return c.ex() == id; }))
      continue;
    f(id);
  }
}

void start_load(ScreenState& s, const std::string& venue, std::chrono::steady_clock::time_point now) {
  Shared<InstrumentLoadOutcome> outcome = make_shared_slot<InstrumentLoadOutcome>();
  InstrumentFetcher fetch = s.fetch_instruments ? s.fetch_instruments : InstrumentFetcher(fetch_venue_instruments);
  net::co_spawn(s.ex, load_instruments_task(std::move(fetch), venue, outcome), net::detached);
  s.instrument_loads[venue] = PendingInstrumentLoad{now, std::move(outcome), {}};
}

}  // namespace

Result<UiFonts> load_screen_fonts() { return load_ui_fonts(*ImGui::GetIO().Fonts); }

void copy_frame_lists(ScreenState& s) {
  s.frame_orders = s.open_orders->get();
  s.frame_positions = s.positions->get();
}

void start_column_feeds(ScreenState& s) {
  for (LadderColumn& column : s.columns) {
    if (column.sym().empty() || column.feed.task) continue;
    if (s.shabbat_active &&
        std::find(s.shabbat_restore.begin(), s.shabbat_restore.end(), column.conn) != s.shabbat_restore.end())
      continue;
    column.feed.task = start_feed(s.ex, column.ex(), column.sym(), column.scale(), column.feed.book, s.feed_options);
  }
}

// Borvex's contracts come from load_borvex_symbols, not from a fetch here:
// a list that changed since the last frame becomes the "borvex" entry.
static void take_borvex_symbols(ScreenState& s) {
  BorvexSymbolList list = borvex_symbols();
  if (list == s.borvex_symbols_seen) return;
  s.borvex_symbols_seen = list;
  std::vector<Instrument> instruments = borvex_instruments(*list);
  if (!instruments.empty()) s.instruments["borvex"] = std::move(instruments);
}

void run_instrument_loads(ScreenState& s, std::chrono::steady_clock::time_point now) {
  take_borvex_symbols(s);
  for_each_wanted_venue(s, [&](const std::string& venue) {
    if (venue == "borvex") return;
    if (s.instruments.contains(venue)) return;
    auto pending = s.instrument_loads.find(venue);
    if (pending == s.instrument_loads.end()) {
      start_load(s, venue, now);
      return;
    }
    if (!pending->second.outcome->edit([](const InstrumentLoadOutcome& o) { return o.done; })) return;
    InstrumentLoadOutcome outcome = pending->second.outcome->get();
    if (!outcome.list.empty()) {
      s.instruments[venue] = std::move(outcome.list);
      s.instrument_loads.erase(pending);
      return;
    }
    if (!outcome.error.empty() && outcome.error != pending->second.logged) {
      screen_log(s, fmt::format("{}: {}", venue, outcome.error));
      pending->second.logged = outcome.error;
    }
    if (now - pending->second.started >= kInstrumentRetry) {
      std::string logged = std::move(pending->second.logged);
      start_load(s, venue, now);
      s.instrument_loads[venue].logged = std::move(logged);
    }
  });
}

void apply_loaded_instruments(ScreenState& s) {
  if (s.instruments.empty()) return;
  for (LadderColumn& column : s.columns) apply_instrument_setup(column, s.instruments, s.ex, s.feed_options);
}

WindowFitStep window_fit_step(std::uint8_t& counter, const WindowFitView& view) {
  if (counter >= 180) return {};
  ++counter;
  if (view.maximised) {
    counter = 180;
    return {};
  }
  if (counter % 8 == 1) return {WindowFitStep::maximise};
  if (counter == 90 && view.monitor_w > 100 && view.outer) {
    const auto [x, y, w, h] = *view.outer;
    const double mw = view.monitor_w, mh = view.monitor_h;
    if (w > mw || h > 0.94 * mh || x < 0 || y < 0) {
      return {WindowFitStep::place, static_cast<int>(0.04 * mw), static_cast<int>(0.03 * mh),
              static_cast<int>(0.92 * mw), static_cast<int>(0.82 * mh)};
    }
  }
  return {};
}

void fit_window(std::uint8_t& counter) {
  if (counter >= 180) return;
  GLFWwindow* window = glfwGetCurrentContext();
  if (!window) return;
  WindowFitView view;
  view.maximised = glfwGetWindowAttrib(window, GLFW_MAXIMIZED) == GLFW_TRUE;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
      view.monitor_w = mode->width;
      view.monitor_h = mode->height;
    }
  }
  int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0, right = 0, bottom = 0;
  glfwGetWindowPos(window, &x, &y);
  glfwGetWindowSize(window, &w, &h);
  glfwGetWindowFrameSize(window, &left, &top, &right, &bottom);
  view.outer = std::array<int, 4>{x - left, y - top, w + left + right, h + top + bottom};
  const WindowFitStep step = window_fit_step(counter, view);
  switch (step.kind) {
    case WindowFitStep::none:
      break;
    case WindowFitStep::maximise:
      glfwMaximizeWindow(window);
      break;
    case WindowFitStep::place:
      glfwSetWindowSize(window, step.w, step.h);
      // GLFW places the content area; the frame sits around it.
      glfwSetWindowPos(window, step.x + left, step.y + top);
      break;
  }
}

void run_periodic_work(ScreenState& s, std::chrono::steady_clock::time_point now) {
  run_instrument_loads(s, now);
  run_borvex_polls(s, now);
  run_fills_step(s, now);
  run_results_step(s, now);
  dispatch_hotkeys(s, read_frame_keys());
  fit_window(s.fit_frames);
  apply_loaded_instruments(s);
  if (s.layout_saver) s.layout_saver->check(s.columns, now);
}

bool run_restart_step(ScreenState& s) {
  if (!std::exchange(s.restart_pending, false)) return false;
  std::optional<std::filesystem::path> program = std::exchange(s.restart_path, std::nullopt);
  if (!program) program = installed_exe_path();
  if (!program) {
    screen_log(s, tr("обновление: перезапуск не начат: программа не установлена"));
    return false;
  }
  screen_log(s, fmt::format(fmt::runtime(tr("обновление: перезапуск в {}")), program->string()));
  Result<> started = s.spawn_restart ? s.spawn_restart(*program) : spawn_restart_script(*program);
  if (!started.ok()) {
    screen_log(s, fmt::format(fmt::runtime(tr("обновление: перезапуск не начат: {}")), started.error()));
    return false;
  }
  return true;
}
