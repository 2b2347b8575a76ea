/*
 * Draws the scripts window each frame and carries a script from an editable record to a running
 * thread. The list and form work on the records and on a small window state, where buttons leave
 * requests: a selection, a start waiting for its answer, a save. scripts_window_step draws first,
 * then lets the start dialog answer a waiting start, and writes the file last, so requests made
 * while drawing are served in the same step. A confirmed start passes its checks, starts the
 * market feeds, compiles, and hands a copy of the record to a new thread. The GUI and that thread
 * then share the runtime object, which the running map holds by script id.
 */
#include "ui/scripts_window.h"


#include "accounts/order_tasks.h"
#include "borvex/symbols.h"
#include "scripts/examples.h"
#include "scripts/reference_feed.h"
#include "scripts/script_thread.h"
#include "shell/lang.h"
#include "shell/log.h"
#include "shell/text.h"
#include "ui/connecting.h"
#include "ui/connection_lifecycle.h"
#include "ui/order_size.h"
#include "ui/screen_state.h"
#include "ui/script_help.h"
#include "ui/script_queue.h"
#include "ui/widgets.h"
#include "venues/venue.h"

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace {

// The form: captions in a column of their own, the fields beside them; the
// code takes what the fields, the buttons and the log leave.
constexpr float kFormLabelWidth = 150.f;
constexpr float kFormFieldWidth = 260.f;
// A floor for the editor: in a low window the form grows past its pane rather than squeezing the
// code away.
constexpr float kMinCodeHeight = 120.f;
// Height of the log box alone; the form adds one text line for its caption when it reserves the
// space.
constexpr float kLogHeight = 140.f;

// Why the script's last run ended by itself, while it is stopped; empty
// while it runs, after a stop the trader asked for, and before any run.
std::string end_reason(const ScriptsState& scripts, std::uint64_t id) {
  // A missing entry, a null one and a run whose stop flag is not yet set all give an empty text,
  // so callers can treat empty as "nothing to show".
  auto it = scripts.running.find(id);
  if (it == scripts.running.end() || !it->second || !it->second->stop->load()) return {};
  return it->second->end_reason->get();
}

// The pointer leads into the record list itself, so it must not be kept across an add or a delete.
const ScriptRecord* find_record(const ScriptsState& scripts, std::uint64_t id) {
  for (const ScriptRecord& r : scripts.records)
    if (r.id == id) return &r;
  return nullptr;
}

// The first column that shows the script's connection and coin.
const LadderColumn* script_column(const ScreenState& s, const ScriptRecord& record) {
  // A script without a coin matches no column, otherwise it would pair with a column that has no
  // coin yet and take its leverage.
  for (const LadderColumn& c : s.columns)
    if (c.conn == record.conn && !record.sym.empty() && c.sym() == record.sym) return &c;
  return nullptr;
}

// Brings the signed 64-bit field into the unsigned 32-bit range before the cast: 0 and -5 become
// 1, and 5000000000 becomes 4294967295 instead of wrapping.
std::uint32_t own_leverage(const ScriptRecord& record) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(record.lev, 1, std::numeric_limits<std::uint32_t>::max()));
}

// A step text read whole as a finite number; 0 for anything else.
double step_number(std::string_view text) {
  double v = 0;
  // The whole text must be consumed: "0.01" gives 0.01, while "0.01x" and an empty text give 0.
  // from_chars also accepts "inf" and "nan", hence the finite check below.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return 0;
  return v;
}

// Turns the venue's instrument row into the figures a script calculates with, replacing unusable
// values by neutral ones. The venue id and price step set here are also what the start passes to
// the price feed.
ScriptMarket script_market(const ScreenState& s, const ScriptRecord& record, const Instrument& instrument) {
  ScriptMarket m;
  m.venue_id = connection_venue_id(s.connections, record.conn);
  // An empty tick leaves the default price step in place; the numeric tick then becomes 0, while
  // the decimals below are still taken from that default text.
  if (!instrument.tick.empty()) m.price_step = instrument.tick;
  m.tick = step_number(instrument.tick);
  m.lot = step_number(instrument.step);
  m.tick_decimals = quantity_step_decimals(m.price_step);
  m.lot_decimals = quantity_step_decimals(instrument.step);
  m.min_qty = std::isfinite(instrument.min_qty) ? instrument.min_qty : 0;
  const double size = instrument.contract_size;
  // NaN fails the first comparison and infinity the second, so a zero, negative or non-finite size
  // counts as 1 and quantities stay unscaled.
  m.contract_size = size > 0 && std::isfinite(size) ? size : 1;
  m.max_leverage = std::max<std::uint32_t>(1, instrument.max_leverage);
  // The order quantity cap is set on this venue only, and only when limits for the symbol are
  // known; otherwise the field keeps its default.
  if (m.venue_id == venue_id(Venue::borvex)) {
    if (std::optional<BorvexRiskLimits> limits = borvex_risk_limits(record.sym))
      m.max_order_qty = limits->max_trade_quantity;
  }
  return m;
}

// Used for log lines written from the script's own thread, which holds no reference to the screen
// state and so cannot ask the screen's clock.
std::int64_t system_wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// ---- Drawing ---------------------------------------------------------------------

// "Новый" and the examples' menu, above the rows.
void draw_list_actions(ScreenState& s) {
  if (filled_button(tr("Новый"), s.theme[AppColor::button])) add_new_script(s, std::string(tr("Новый скрипт")), "");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1);
  const std::string take(tr("возьми пример"));
  // The preview is a fixed caption and no entry is ever marked as selected: the combo serves as a
  // menu, and each pick adds another new script, even of the same example.
  if (ImGui::BeginCombo("##script_example", take.c_str())) {
    for (const ScriptExample& example : script_examples()) {
      const std::string label(example.name);
      if (ImGui::Selectable(label.c_str(), false))
        add_new_script(s, std::string(example.name), std::string(example.code));
    }
    ImGui::EndCombo();
  }
  ImGui::Separator();
}

void draw_script_list(ScreenState& s) {
  ScriptsWindowState& w = s.scripts_window;
  const Theme& theme = s.theme;
  // Must come before the loop over the records: adding a script appends to that list, which could
  // invalidate the iteration. It also makes the new row appear in this same frame.
  draw_list_actions(s);
  if (s.scripts.records.empty()) {
    text_label(tr("скриптов нет — создай новый или возьми пример"), theme[AppColor::text_weak]);
    return;
  }
  for (const ScriptRecord& r : s.scripts.records) {
    const std::string text = script_row_text(s.scripts, r);
    const Rgba color = script_running(s.scripts, r.id) ? theme[AppColor::buy] : theme[AppColor::text];
    // Every row uses the same "##row" label, so the script id on the ID stack is what keeps the
    // rows apart.
    ImGui::PushID(std::to_string(r.id).c_str());
    // The row's own text is drawn over an unlabelled selectable: a name
    // may hold "##", which a label would take for an id.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The row text has two lines, and its measured height makes the whole of it clickable.
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    if (ImGui::Selectable("##row", w.selected == r.id, ImGuiSelectableFlags_None, ImVec2(0, size.y))) {
      w.selected = r.id;
      // Picking a row disarms a pending delete, so a first click made for one script cannot count
      // as the confirmation for another.
      w.confirm_delete = false;
    }
    // The row shows the first line of a reason; the whole of it on hover.
    if (const std::string reason = end_reason(s.scripts, r.id); reason.find('\n') != std::string::npos)
      hover_text(reason);
    ImGui::GetWindowDrawList()->AddText(at, im_u32(color), text.c_str());
    ImGui::PopID();
  }
}

// A caption in the form's first column; the field follows on its line.
void form_label(std::string_view label) {
  ImGui::AlignTextToFramePadding();
  text_label(label);
  // The offset and the width apply to the very next item only, so the field has to be drawn
  // directly after this call.
  ImGui::SameLine(kFormLabelWidth);
  ImGui::SetNextItemWidth(kFormFieldWidth);
}

void connection_field(ScreenState& s, ScriptRecord& r) {
  form_label(tr("Подключение"));
  const std::string chosen = connection_label(s.connections, r.conn);
  // EndCombo may be called only when BeginCombo returned true, so a closed combo leaves here.
  if (!ImGui::BeginCombo("##script_conn", chosen.c_str())) return;
  for (const Connection& c : s.connections) {
    // The id suffix keeps two connections with the same visible label separate items.
    const std::string label = connection_label(s.connections, c.id) + "##conn" + std::to_string(c.id);
    if (ImGui::Selectable(label.c_str(), c.id == r.conn)) r.conn = c.id;
  }
  ImGui::EndCombo();
}

// The newest lines of the script's run, oldest first, kept scrolled to the
// newest while the trader has not scrolled up.
void draw_script_log(const ScriptRuntime& runtime, float height) {
  text_label(tr("Лог скрипта"));
  ImGui::BeginChild("##script_log", ImVec2(0, height), true, ImGuiWindowFlags_HorizontalScrollbar);
  // Read before the lines are submitted, when the position and the maximum still describe the old
  // content. A view at 300 of 300 counts as at the end and follows a newly added line; one at 250
  // of 300 stays where the trader left it.
  const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
  for (const std::string& line : runtime.log->lines()) ImGui::TextUnformatted(line.c_str());
  if (at_end) ImGui::SetScrollHereY(1.f);
  ImGui::EndChild();
}

// The selected script's fields, its start or stop, save and delete, and
// the log of its run.
void draw_script_form(ScreenState& s) {
  ScriptsWindowState& w = s.scripts_window;
  if (!w.selected) return;
  ScriptRecord* found = nullptr;
  for (ScriptRecord& r : s.scripts.records)
    if (r.id == *w.selected) found = &r;
  // The selection may name a script that is no longer in the list; the pane then stays empty.
  if (!found) return;
  ScriptRecord& r = *found;
  const std::uint64_t id = r.id;  // `r` is gone once the delete ran
  // Fields of one script keep their own ids: an edit in progress never
  // lands in the next script picked.
  ImGui::PushID(std::to_string(id).c_str());

  form_label(tr("Название"));
  ImGui::InputText("##script_name", &r.name);
  connection_field(s, r);
  form_label(tr("Монета"));
  ImGui::InputText("##script_sym", &r.sym);
  form_label(tr("Интервал"));
  // The interval is not limited here; the start raises it to kMinScriptIntervalMs when it is
  // lower.
  ImGui::InputScalar("##script_interval", ImGuiDataType_S64, &r.interval_ms);
  ImGui::SameLine();
  text_label(tr("мс"));
  form_label(tr("Плечо"));
  if (ImGui::InputScalar("##script_lev", ImGuiDataType_S64, &r.lev)) r.lev = std::max<std::int64_t>(1, r.lev);
  form_label(tr("Следить за Binance"));
  const std::string hint(tr("символ Binance фьючерсов; пусто — не следить"));
  ImGui::InputTextWithHint("##script_ref", hint.c_str(), &r.ref_sym);

  // A shared copy of the run, or null if there was none since the program began. An ended run
  // stays in the map, so its log can still be read after the stop.
  const ScriptRuntimePtr runtime = [&]() -> ScriptRuntimePtr {
    auto it = s.scripts.running.find(id);
    return it == s.scripts.running.end() ? nullptr : it->second;
  }();
  const float line = ImGui::GetFrameHeightWithSpacing();
  const float log_h = runtime ? kLogHeight + ImGui::GetTextLineHeightWithSpacing() : 0.f;
  const bool running = script_running(s.scripts, id);
  const float hint_h = running ? ImGui::GetTextLineHeightWithSpacing() : 0.f;
  text_label(tr("Код"));
  // The editor takes what the rows below it leave. With 600 px available, a 24 px button row, a 17
  // px hint and a 157 px log block it gets 600 - 24 - 17 - 157 - 8 = 394; with 250 px the rest
  // would be 44, so the minimum of 120 applies. A new row under the editor has to be subtracted
  // here too.
  const float code_h = std::max(kMinCodeHeight, ImGui::GetContentRegionAvail().y - line - hint_h - log_h - 8.f);
  {
    const bool mono = s.fonts.mono != nullptr;
    if (mono) ImGui::PushFont(s.fonts.mono);
    ImGui::InputTextMultiline("##script_code", &r.code, ImVec2(-1, code_h), ImGuiInputTextFlags_AllowTabInput);
    if (mono) ImGui::PopFont();
  }

  if (running) {
    if (filled_button(tr("Остановить"), s.theme[AppColor::button])) runtime->request_stop();
  } else if (accent_button(tr("Запустить"), s.theme)) {
    // Only files the request; the dialog asks for confirmation before anything starts.
    w.start_script = id;
  }
  ImGui::SameLine();
  if (filled_button(tr("Сохранить"), s.theme[AppColor::button])) w.save = true;
  ImGui::SameLine();
  // Deleting takes two clicks: the first arms the flag and turns the button into the question, the
  // second deletes. After that only the saved id and the shared runtime may be used in this
  // function.
  if (w.confirm_delete) {
    if (filled_button(tr("Точно удалить?"), s.theme[AppColor::error])) delete_script(s, id);
  } else if (filled_button(tr("Удалить"), s.theme[AppColor::button])) {
    w.confirm_delete = true;
  }
  if (running) text_label(tr("правки вступят в силу при следующем запуске"), s.theme[AppColor::text_weak]);
  if (runtime) draw_script_log(*runtime, kLogHeight);
  ImGui::PopID();
}

// Closing this window hides only the list and the form; a waiting start dialog is drawn separately
// and stays, and running scripts go on.
void draw_scripts_window(ScreenState& s) {
  if (!s.menu.open.scripts) return;
  ScriptsWindowState& w = s.scripts_window;
  ImGui::SetNextWindowSize(ImVec2(1000, 620), ImGuiCond_FirstUseEver);
  // The part after "###" alone forms the window's id, so a change of language alters the title
  // without losing the window's position and size.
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

    // Reserves one line under both panes for the status text, passed as a negative height so that
    // the panes stop short of the bottom by that much.
    const float status_h = w.status.empty() ? 0.f : ImGui::GetTextLineHeightWithSpacing();
    ImGui::BeginChild("##script_list", ImVec2(320, -status_h), true);
    draw_script_list(s);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##script_side", ImVec2(0, -status_h), true);
    if (w.help_open) {
      draw_script_help(s.fonts);
    } else {
      draw_script_form(s);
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
  // The record, the gate and the leverage are looked up anew each frame, so the dialog shows edits
  // and gate changes made while it waits. If the script was deleted meanwhile, the request is
  // dropped.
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
    // A gate's reason is a warning here and does not remove the start button;
    // start_confirmed_script asks the gate again and makes the decision.
    if (gate) text_label(*gate, s.theme[AppColor::warning]);
    if (accent_button(tr("Запустить"), s.theme)) decision = Decision::start;
    ImGui::SameLine();
    if (filled_button(tr("Отмена"), s.theme[AppColor::button])) decision = Decision::cancel;
  }
  ImGui::End();
  // Checked after the buttons, so closing the window wins over any other answer.
  if (!open) decision = Decision::cancel;
  if (decision == Decision::none) return;
  // Cleared before the start is tried, so a refused start leaves its status text and does not
  // bring the dialog back.
  w.start_script.reset();
  if (decision != Decision::start) return;
  // The start itself refuses with the gate's reason in the status line.
  start_confirmed_script(s, record);
}

}  // namespace

std::string script_row_text(const ScriptsState& scripts, const ScriptRecord& record) {
  std::string second = end_reason(scripts, record.id);
  // Without a line break find returns npos and the minimum keeps the full length;
  // "stopped\ndetails" is cut to "stopped".
  second.resize(std::min(second.size(), second.find('\n')));
  if (second.empty()) second = record.sym.empty() ? "—" : record.sym;
  return fmt::format("{} {}\n{}", script_running(scripts, record.id) ? "▶" : "  ", record.name, second);
}

ScriptRecord& add_new_script(ScreenState& s, std::string name, std::string code) {
  std::uint64_t top = 0;
  for (const ScriptRecord& r : s.scripts.records) top = std::max(top, r.id);
  // The map is ordered by id, so its last key is the highest. With records 1 and 2 and a kept run
  // of deleted script 5, the new id is 6; taking 3 from the records alone would in time reach 5
  // and inherit that run's log and end reason.
  if (!s.scripts.running.empty()) top = std::max(top, s.scripts.running.rbegin()->first);
  ScriptRecord r;
  r.id = top + 1;
  r.name = std::move(name);
  r.code = std::move(code);
  const auto column = std::find_if(s.columns.begin(), s.columns.end(), [](const LadderColumn& c) { return !c.sym().empty(); });
  if (column != s.columns.end()) {
    r.conn = column->conn;
    r.sym = column->sym();
  } else if (!s.connections.empty()) {
    r.conn = s.connections.front().id;
  }
  ScriptsWindowState& w = s.scripts_window;
  w.selected = r.id;
  w.confirm_delete = false;
  w.help_open = false;  // the form shows the new script
  w.save = true;
  // Appending may move the records, so references taken earlier are void; the returned one holds
  // until the list next changes.
  s.scripts.records.push_back(std::move(r));
  return s.scripts.records.back();
}

void delete_script(ScreenState& s, std::uint64_t id) {
  // The run stays in the map, stopped: the frame's walk closes its Borvex
  // path and drops what it queued, and no new script takes its id.
  if (auto it = s.scripts.running.find(id); it != s.scripts.running.end() && it->second) it->second->request_stop();
  std::erase_if(s.scripts.records, [id](const ScriptRecord& r) { return r.id == id; });
  ScriptsWindowState& w = s.scripts_window;
  if (w.selected == id) w.selected.reset();
  if (w.start_script == id) w.start_script.reset();
  w.confirm_delete = false;
  w.save = true;
}

std::uint32_t script_leverage_proposal(const ScreenState& s, const ScriptRecord& record) {
  if (const LadderColumn* column = script_column(s, record)) return std::max<std::uint32_t>(1, column->lev);
  return own_leverage(record);
}

// Refusals that need no cleanup come first. From the moment the feed is started, each failing exit
// must abort both the feed and the reference task, because no thread exists yet that would end
// them.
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
  // Has to precede the feed, which is started with the venue id and price step worked out here.
  run.market = script_market(s, record, *instrument);
  run.book = new_book();
  run.feed = start_feed(s.ex, run.market.venue_id, record.sym, run.market.price_step, run.book, s.feed_options);
  run.open_orders = s.open_orders;
  run.positions = s.positions;
  // A second handle to the feed task: `run` is moved into the thread's function below, and a
  // failed thread start still needs something to abort.
  const FeedTask feed = run.feed;

  auto runtime = std::make_shared<ScriptRuntime>();
  runtime->id = record.id;
  runtime->connection = record.conn;
  runtime->symbol = record.sym;
  // One time stamp shared by all the log lines of this start.
  const std::int64_t wall = s.clock.wall_ms();

  run.log = s.log;
  run.tz_hours = s.tz_hours;
  // The reference task wakes the runner on every best-price change.
  run.reference_symbol = std::string(trim(record.ref_sym));
  // Stays default-constructed when no reference symbol is given; the exits below call abort on it
  // either way.
  FeedTask reference;
  if (!run.reference_symbol.empty()) {
    runtime->log->append(fmt::format(fmt::runtime(tr("опорная биржа: Binance фьючерсы {}")), run.reference_symbol),
                         wall, s.tz_hours);
    run.reference = make_shared_slot<ScriptReference>();
    reference = start_reference_feed(s.ex, run.reference_symbol, run.reference, runtime->wake, s.feed_options);
  }

  Result<std::shared_ptr<CompiledScript>> compiled = s.script_engine->compile(record);
  // A compile that succeeds but yields no script is refused as well, with the text for a missing
  // engine.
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
  // Follows the same column-first rule as script_leverage_proposal, so the run gets the leverage
  // the dialog showed. The log line appears only when the column's value differs from the script's
  // own.
  if (const LadderColumn* column = script_column(s, record); column && column->lev != leverage) {
    leverage = std::max<std::uint32_t>(1, column->lev);
    runtime->log->append(fmt::format(fmt::runtime(tr("плечо {}x — из открытой колонки {}")), leverage, record.sym),
                         wall, s.tz_hours);
  }
  // The runtime keeps a signed value, so anything above 2147483647 is capped before the cast.
  runtime->leverage =
      static_cast<std::int32_t>(std::min<std::uint32_t>(leverage, std::numeric_limits<std::int32_t>::max()));

  const std::int64_t tz_hours = s.tz_hours;
  // The thread gets copies and shared handles only, nothing that refers to the screen state. The
  // record inside `run` is its own copy, which is why later edits in the form do not reach it.
  Result<> started = start_named_thread(
      script_thread_name(record.name), [script = *compiled, runtime, run = std::move(run), tz_hours, reference] {
        // An exception leaving a thread's function would terminate the whole program, so both
        // handlers turn it into a line of the script's log.
        try {
          script->run(*runtime, run);
        } catch (const std::exception& e) {
          runtime->log->append(fmt::format(fmt::runtime(tr("скрипт остановлен: {}")), e.what()), system_wall_ms(),
                               tz_hours);
        } catch (...) {
          runtime->log->append(fmt::format(fmt::runtime(tr("скрипт остановлен: {}")), "?"), system_wall_ms(), tz_hours);
        }
        // Reached after a normal return and after an exception alike: the tasks feeding this run
        // end with it, and the stop flag marks it as ended for the list and the form.
        run.feed.abort();
        reference.abort();
        runtime->request_stop();
      });
  if (!started.ok()) {
    w.status = started.error();
    feed.abort();
    reference.abort();
    return false;
  }

  const std::string venue = connection_venue_id(s.connections, record.conn);
  // The venue is told the leverage only if the connection has a client and the venue is a listed
  // one; otherwise the value lives in the runtime alone.
  if (auto client = s.clients.find(record.conn); client != s.clients.end() && is_listed_venue(venue))
    start_leverage_task(s, record.conn, client->second, record.sym, leverage);

  log_line(*s.log, fmt::format(fmt::runtime(tr("скрипт «{}» запущен: {} {}")), record.name,
                               connection_label(s.connections, record.conn), record.sym));
  // A second start of the same script: the older run is stopped, not left
  // running unseen.
  ScriptRuntimePtr& slot = s.scripts.running[record.id];
  // The older run is stopped only here, after the new thread has started, so a refused restart
  // leaves it running. On a first start the map has just created a null slot, hence the check.
  if (slot) slot->request_stop();
  slot = std::move(runtime);
  return true;
}

void scripts_window_step(ScreenState& s) {
  draw_scripts_window(s);
  draw_start_dialog(s);
  ScriptsWindowState& w = s.scripts_window;
  if (w.save) {
    // Reset before the write, so a failed save is logged once and not repeated every frame; the
    // next request tries again.
    w.save = false;
    if (s.scripts.file) {
      Result<> saved = save_scripts(*s.scripts.file, s.scripts.records);
      if (!saved.ok()) screen_log(s, fmt::format("scripts.json: {}", saved.error()));
    }
  }
}
