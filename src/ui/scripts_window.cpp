#include "ui/scripts_window.h"


#include "accounts/order_tasks.h"
#include "borvex/symbols.h"
#include "scripts/reference_feed.h"
#include "scripts/script_thread.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "shell/text.h"
#include "ui/connecting.h"
#include "ui/connection_lifecycle.h"
#include "ui/frame_jobs.h"
#include "ui/order_size.h"
#include "ui/script_help.h"
#include "ui/script_queue.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace {

const ScriptRecord* find_record(const ScriptsState& scripts, std::uint64_t id) {
  for (const ScriptRecord& r : scripts.records)
    if (r.id == id) return &r;
  return nullptr;
}

// The first column that shows the script's connection and coin.
const LadderColumn* script_column(const ScreenState& s, const ScriptRecord& record) {
  for (const LadderColumn& c : s.columns)
    if (c.conn == record.conn && !record.sym.empty() && c.sym() == record.sym) return &c;
  return nullptr;
}

std::uint32_t own_leverage(const ScriptRecord& record) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(record.lev, 1, std::numeric_limits<std::uint32_t>::max()));
}

// A step text read whole as a finite number; 0 for anything else.
double step_number(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

ScriptMarket script_market(const ScreenState& s, const ScriptRecord& record, const Instrument& instrument) {
  ScriptMarket m;
  m.venue_id = connection_venue_id(s.connections, record.conn);
  if (!instrument.tick.empty()) m.price_step = instrument.tick;
  m.tick = step_number(instrument.tick);
  m.lot = step_number(instrument.step);
  m.tick_decimals = quantity_step_decimals(m.price_step);
  m.lot_decimals = quantity_step_decimals(instrument.step);
  m.min_qty = std::isfinite(instrument.min_qty) ? instrument.min_qty : 0;
  const double size = instrument.contract_size;
  m.contract_size = size > 0 && std::isfinite(size) ? size : 1;
  m.max_leverage = std::max<std::uint32_t>(1, instrument.max_leverage);
  if (m.venue_id == venue_id(Venue::borvex)) {
    if (std::optional<BorvexRiskLimits> limits = borvex_risk_limits(record.sym))
      m.max_order_qty = limits->max_trade_quantity;
  }
  return m;
}

std::int64_t system_wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- Drawing ---------------------------------------------------------------------

void draw_script_list(ScreenState& s) {
  ScriptsWindowState& w = s.scripts_window;
  const Theme& theme = s.theme;
  if (s.scripts.records.empty()) {
    text_label(tr("скриптов нет — создай новый или возьми пример"), theme[AppColor::text_weak]);
    return;
  }
  for (const ScriptRecord& r : s.scripts.records) {
    const std::string text = script_row_text(s.scripts, r);
    const Rgba color = script_running(s.scripts, r.id) ? theme[AppColor::buy] : theme[AppColor::text];
    ImGui::PushID(std::to_string(r.id).c_str());
    // The row's own text is drawn over an unlabelled selectable: a name
    // may hold "##", which a label would take for an id.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    if (ImGui::Selectable("##row", w.selected == r.id, ImGuiSelectableFlags_None, ImVec2(0, size.y))) {
      w.selected = r.id;
      w.editing = false;
    }
    ImGui::GetWindowDrawList()->AddText(at, im_u32(color), text.c_str());
    ImGui::PopID();
  }
}

void draw_selected_script(ScreenState& s) {
  ScriptsWindowState& w = s.scripts_window;
  if (!w.selected) return;
  const ScriptRecord* r = find_record(s.scripts, *w.selected);
  if (!r) return;
  text_label(r->name);
  text_label(fmt::format("{} {}", connection_label(s.connections, r->conn), r->sym.empty() ? "—" : r->sym));
  if (script_running(s.scripts, r->id)) {
    if (filled_button(tr("Остановить"), s.theme[AppColor::button])) s.scripts.running[r->id]->stop->store(true);
  } else if (accent_button(tr("Запустить"), s.theme)) {
    w.start_script = r->id;
  }
}

void draw_scripts_window(ScreenState& s) {
  if (!s.menu.open.scripts) return;
  ScriptsWindowState& w = s.scripts_window;
  ImGui::SetNextWindowSize(ImVec2(1000, 620), ImGuiCond_FirstUseEver);
  const std::string title = std::string(tr("Скрипты")) + "###scripts_window";
  if (ImGui::Begin(title.c_str(), &s.menu.open.scripts, ImGuiWindowFlags_NoCollapse)) {
    const std::size_t running = count_running_scripts(s.scripts);
    text_label(fmt::format(fmt::runtime(tr("запущено: {}")), running));
    ImGui::SameLine();
    if (filled_button(tr("Стоп все"), s.theme[AppColor::button], running > 0)) stop_screen_scripts(s);
    ImGui::SameLine();
    const std::string help = std::string(tr("Справка по скриптам")) + "##script_help";
    ImGui::Checkbox(help.c_str(), &w.help_open);
    ImGui::Separator();

    const float status_h = w.status.empty() ? 0.f : ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##script_list", ImVec2(320, -status_h), true);
    draw_script_list(s);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##script_side", ImVec2(0, -status_h), true);
    if (w.help_open) {
      draw_script_help(s.fonts);
    } else {
      draw_selected_script(s);
    }
    ImGui::EndChild();
    if (!w.status.empty()) text_label(w.status, s.theme[AppColor::warning]);
  }
  ImGui::End();
}

// "Запустить скрипт?" while a start waits for its answer: no answer keeps
// the request for the next frame; cancel or the window's close drops it;
// start drops it and starts.
void draw_start_dialog(ScreenState& s) {
  ScriptsWindowState& w = s.scripts_window;
  if (!w.start_script) return;
  const ScriptRecord* found = find_record(s.scripts, *w.start_script);
  if (!found) {
    w.start_script.reset();
    return;
  }
  const ScriptRecord record = *found;
  const std::optional<std::string> gate = script_start_gate(s, record.conn);
  const std::uint32_t leverage = script_leverage_proposal(s, record);

  enum class Decision { none, start, cancel } decision = Decision::none;
  bool open = true;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  const std::string title = std::string(tr("Запустить скрипт?")) + "###script_start";
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(title.c_str(), &open, flags)) {
    text_label(record.name);
    text_label(
        fmt::format("{} {}", connection_label(s.connections, record.conn), record.sym.empty() ? "—" : record.sym));
    text_label(fmt::format(fmt::runtime(tr("плечо {}x")), leverage));
    if (gate) text_label(*gate, s.theme[AppColor::warning]);
    if (accent_button(tr("Запустить"), s.theme)) decision = Decision::start;
    ImGui::SameLine();
    if (filled_button(tr("Отмена"), s.theme[AppColor::button])) decision = Decision::cancel;
  }
  ImGui::End();
  if (!open) decision = Decision::cancel;
  if (decision == Decision::none) return;
  w.start_script.reset();
  if (decision == Decision::start) start_confirmed_script(s, record);
}

}  // namespace

std::string script_row_text(const ScriptsState& scripts, const ScriptRecord& record) {
  return fmt::format("{} {}\n{}", script_running(scripts, record.id) ? "▶" : "  ", record.name,
                     record.sym.empty() ? "—" : record.sym);
}

std::uint32_t script_leverage_proposal(const ScreenState& s, const ScriptRecord& record) {
  if (const LadderColumn* column = script_column(s, record)) return std::max<std::uint32_t>(1, column->lev);
  return own_leverage(record);
}

bool start_confirmed_script(ScreenState& s, const ScriptRecord& record) {
  ScriptsWindowState& w = s.scripts_window;
  w.status.clear();
  if (s.shabbat_active) {
    w.status = tr("Шабат: скрипты не запускаются до воскресенья");
    return false;
  }
  // A script that could not trade is not started: a required update, the
  // connection's block.
  if (std::optional<std::string> reason = script_start_gate(s, record.conn)) {
    w.status = std::move(*reason);
    return false;
  }
  const std::optional<Instrument> instrument = script_connection_venue(s, record.conn, record.sym);
  if (!instrument) {
    w.status = fmt::format(fmt::runtime(tr("монеты {} нет на этом подключении (или список ещё грузится)")), record.sym);
    return false;
  }
  if (!s.script_engine) {
    w.status = tr("скрипты пока не запускаются: в этой версии нет движка скриптов");
    return false;
  }

  ScriptRun run;
  run.record = record;
  run.market = script_market(s, record, *instrument);
  run.book = new_book();
  run.feed = start_feed(s.ex, run.market.venue_id, record.sym, run.market.price_step, run.book, s.feed_options);
  run.open_orders = s.open_orders;
  run.positions = s.positions;
  const FeedTask feed = run.feed;

  auto runtime = std::make_shared<ScriptRuntime>();
  runtime->id = record.id;
  runtime->connection = record.conn;
  runtime->symbol = record.sym;
  const std::int64_t wall = s.clock.wall_ms();

  run.log = s.log;
  run.tz_hours = s.tz_hours;
  // The reference task wakes the runner on every best-price change.
  run.reference_symbol = std::string(trim(record.ref_sym));
  FeedTask reference;
  if (!run.reference_symbol.empty()) {
    runtime->log->append(fmt::format(fmt::runtime(tr("опорная биржа: Binance фьючерсы {}")), run.reference_symbol),
                         wall, s.tz_hours);
    run.reference = make_shared_slot<ScriptReference>();
    reference = start_reference_feed(s.ex, run.reference_symbol, run.reference, runtime->wake, s.feed_options);
  }

  Result<std::shared_ptr<CompiledScript>> compiled = s.script_engine->compile(record);
  if (!compiled.ok() || !*compiled) {
    w.status = compiled.ok() ? std::string(tr("скрипты пока не запускаются: в этой версии нет движка скриптов"))
                             : compiled.error();
    feed.abort();
    reference.abort();
    return false;
  }

  run.interval_ms = record.interval_ms <= kMinScriptIntervalMs ? kMinScriptIntervalMs : record.interval_ms;
  runtime->log->append(
      run.reference_symbol.empty()
          ? fmt::format(fmt::runtime(tr("запуск: {}, каждые {} мс")), record.sym, run.interval_ms)
          : fmt::format(fmt::runtime(tr("запуск: {}, на каждое изменение цены Binance (и не реже чем раз в {} мс)")),
                        record.sym, run.interval_ms),
      wall, s.tz_hours);

  // A column showing the same connection and coin with another leverage
  // gives the script its leverage.
  std::uint32_t leverage = own_leverage(record);
  if (const LadderColumn* column = script_column(s, record); column && column->lev != leverage) {
    leverage = std::max<std::uint32_t>(1, column->lev);
    runtime->log->append(fmt::format(fmt::runtime(tr("плечо {}x — из открытой колонки {}")), leverage, record.sym),
                         wall, s.tz_hours);
  }
  runtime->leverage =
      static_cast<std::int32_t>(std::min<std::uint32_t>(leverage, std::numeric_limits<std::int32_t>::max()));

  const std::int64_t tz_hours = s.tz_hours;
  Result<> started = start_named_thread(
      script_thread_name(record.name), [script = *compiled, runtime, run = std::move(run), tz_hours, reference] {
        try {
          script->run(*runtime, run);
        } catch (const std::exception& e) {
          runtime->log->append(fmt::format(fmt::runtime(tr("скрипт остановлен: {}")), e.what()), system_wall_ms(),
                               tz_hours);
        } catch (...) {
          runtime->log->append(fmt::format(fmt::runtime(tr("скрипт остановлен: {}")), "?"), system_wall_ms(), tz_hours);
        }
        run.feed.abort();
        reference.abort();
        runtime->stop->store(true);
      });
  if (!started.ok()) {
    w.status = started.error();
    feed.abort();
    reference.abort();
    return false;
  }

  const std::string venue = connection_venue_id(s.connections, record.conn);
  if (auto client = s.clients.find(record.conn); client != s.clients.end() && is_listed_venue(venue))
    start_leverage_task(s, record.conn, client->second, record.sym, leverage);

  log_line(*s.log, fmt::format(fmt::runtime(tr("скрипт «{}» запущен: {} {}")), record.name,
                               connection_label(s.connections, record.conn), record.sym));
  // A second start of the same script: the older run is stopped, not left
  // running unseen.
  ScriptRuntimePtr& slot = s.scripts.running[record.id];
  if (slot) slot->request_stop();
  slot = std::move(runtime);
  return true;
}

void scripts_window_step(ScreenState& s) {
  draw_scripts_window(s);
  draw_start_dialog(s);
  ScriptsWindowState& w = s.scripts_window;
  if (w.save) {
    w.save = false;
    if (s.scripts.file) {
      Result<> saved = save_scripts(*s.scripts.file, s.scripts.records);
      if (!saved.ok()) screen_log(s, fmt::format("scripts.json: {}", saved.error()));
    }
  }
}
