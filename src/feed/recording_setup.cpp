#include "feed/recording_setup.h"

#include "shell/endpoints.h"
#include "shell/file_write.h"
#include "shell/lang.h"

#include <fmt/format.h>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// BingX's web front end; a setting like every venue host (endpoints.json).
constexpr std::string_view kBingxWeb = "https://bingx.com";

// Runs inside the user's logged-in BingX page: it only reads the visible order
// tables and hands the samples to the user as a download, nothing is sent.
constexpr std::string_view kCaptureScript = R"VANTREL((function () {
  var DOMAIN = 'bingx.com';
  var host = location.hostname;
  if (location.protocol !== 'https:' ||
      !(host === DOMAIN || host.slice(-(DOMAIN.length + 1)) === '.' + DOMAIN)) {
    alert('Открой фьючерсы на сайте BingX и запусти закладку там.');
    return;
  }
  if (window.__vantrelCapture) {
    window.__vantrelCapture.focus();
    return;
  }
  var LABELS = {
    order_id: ['id ордера', 'номер ордера', 'order id', 'order no.', 'order no'],
    trade_id: ['id сделки', 'номер сделки', 'trade id', 'trade no.'],
    symbol: ['контракт', 'символ', 'пара', 'инструмент', 'symbol', 'contract', 'pair', 'futures'],
    side: ['направление', 'сторона', 'side', 'direction'],
    type: ['тип', 'тип ордера', 'type', 'order type'],
    fill_price: ['цена исполнения', 'средняя цена', 'fill price', 'filled price', 'avg. price',
                 'average price', 'avg price', 'deal price'],
    price: ['цена', 'цена ордера', 'price', 'order price'],
    quantity: ['количество', 'объём', 'объем', 'quantity', 'amount', 'size', 'qty'],
    filled: ['исполнено', 'filled', 'executed'],
    status: ['статус', 'status'],
    exchange_time: ['время', 'дата', 'время ордера', 'время исполнения', 'time', 'date',
                    'order time', 'fill time', 'trade time']
  };
  var SOURCES = [['open', 'Открытые ордера'], ['history', 'История исполнений'],
                 ['order_history', 'История ордеров']];
  var st = {running: false, source: 'open', samples: [], startedMs: 0, last: '', timer: 0, pending: 0};
  var panel, info, observer;

  function clean(t) { return String(t || '').replace(/\s+/g, ' ').trim().slice(0, 100); }
  function fieldOf(label) {
    var l = clean(label).toLowerCase();
    for (var k in LABELS) if (LABELS[k].indexOf(l) >= 0) return k;
    return null;
  }
  function list(root, sel) { return Array.prototype.slice.call(root.querySelectorAll(sel)); }
  function visible(el) {
    var r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  }
  function sorted(o) {
    var out = {};
    Object.keys(o).sort().forEach(function (k) { out[k] = o[k]; });
    return out;
  }
  // The visible table whose header names a symbol and a price or an order id.
  function findTable() {
    var tables = list(document, 'table, [role="table"], [role="grid"]');
    for (var i = 0; i < tables.length; i++) {
      var t = tables[i];
      if (panel.contains(t) || !visible(t)) continue;
      var head = t.querySelector('thead tr, [role="row"]');
      if (!head) continue;
      var map = list(head, 'th, td, [role="columnheader"]').map(function (c) { return fieldOf(c.textContent); });
      if (map.indexOf('symbol') >= 0 &&
          (map.indexOf('price') >= 0 || map.indexOf('fill_price') >= 0 || map.indexOf('order_id') >= 0)) {
        return {table: t, map: map};
      }
    }
    return null;
  }
  function readRows(found) {
    var rows = [];
    list(found.table, 'tbody tr, [role="row"]').forEach(function (r) {
      if (r.querySelector('th, [role="columnheader"]') || !visible(r)) return;
      var cells = list(r, 'td, [role="cell"], [role="gridcell"]');
      var o = {}, n = 0;
      found.map.forEach(function (f, i) {
        if (!f || !cells[i] || f in o) return;
        var v = clean(cells[i].textContent);
        if (v) { o[f] = v; n++; }
      });
      if (o.symbol && n >= 3) rows.push(sorted(o));
    });
    return rows;
  }
  function sample() {
    if (!st.running) return;
    var found = findTable();
    var rows = found ? readRows(found) : [];
    var text = JSON.stringify(rows);
    if (text !== st.last) {
      st.last = text;
      st.samples.push({observed_ms: Date.now(), rows: rows});
    }
    info.textContent = (found ? 'Таблица найдена' : 'Таблица не найдена') + ' · снимков: ' + st.samples.length;
  }
  function start() {
    if (st.running) return;
    st.source = select.value;
    st.samples = [];
    st.last = '';
    st.startedMs = Date.now();
    st.running = true;
    st.timer = setInterval(sample, 1000);
    observer = new MutationObserver(function (changes) {
      for (var i = 0; i < changes.length; i++) {
        if (!panel.contains(changes[i].target)) {
          clearTimeout(st.pending);
          st.pending = setTimeout(sample, 100);
          return;
        }
      }
    });
    observer.observe(document.body, {childList: true, subtree: true, characterData: true});
    sample();
  }
  function halt() {
    st.running = false;
    clearInterval(st.timer);
    clearTimeout(st.pending);
    if (observer) observer.disconnect();
  }
  function save() {
    if (!st.startedMs) return;
    halt();
    var doc = {
      local_utc_offset_minutes: -new Date().getTimezoneOffset(),
      samples: st.samples,
      schema: 'vantrel.bingx-web-orders.v1',
      source: st.source,
      started_ms: st.startedMs,
      stopped_ms: Date.now()
    };
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([JSON.stringify(doc)], {type: 'application/json'}));
    a.download = 'bingx-own-orders-' + st.source + '-' + st.startedMs + '.json';
    document.body.appendChild(a);
    a.click();
    a.remove();
    info.textContent = 'Сохранено снимков: ' + st.samples.length;
  }
  function close() {
    halt();
    panel.remove();
    delete window.__vantrelCapture;
  }
  function button(text, action) {
    var b = document.createElement('button');
    b.textContent = text;
    b.style.margin = '4px 4px 0 0';
    b.onclick = action;
    return b;
  }

  panel = document.createElement('div');
  panel.tabIndex = -1;
  panel.style.cssText = 'position:fixed;top:12px;right:12px;z-index:2147483647;background:#1e2329;' +
      'color:#eaecef;padding:10px;border:1px solid #474d57;border-radius:6px;font:13px sans-serif;';
  var title = document.createElement('div');
  title.textContent = 'Vantrel: запись ордеров BingX';
  title.style.fontWeight = 'bold';
  var select = document.createElement('select');
  SOURCES.forEach(function (s) {
    var o = document.createElement('option');
    o.value = s[0];
    o.textContent = s[1];
    select.appendChild(o);
  });
  info = document.createElement('div');
  info.style.marginTop = '6px';
  info.textContent = 'Выбери таблицу и нажми «Начать»';
  panel.appendChild(title);
  panel.appendChild(select);
  panel.appendChild(document.createElement('br'));
  panel.appendChild(button('Начать', start));
  panel.appendChild(button('Стоп и сохранить', save));
  panel.appendChild(button('Закрыть', close));
  panel.appendChild(info);
  document.body.appendChild(panel);
  window.__vantrelCapture = panel;
  panel.focus();
})();
)VANTREL";

constexpr std::string_view kPageTemplate = R"VANTREL(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<title>Vantrel — запись ордеров BingX</title>
<style>
body { font-family: sans-serif; max-width: 760px; margin: 32px auto; padding: 0 16px; line-height: 1.5; }
a.bookmarklet { display: inline-block; padding: 8px 14px; background: #f0b90b; color: #000;
  border-radius: 6px; text-decoration: none; font-weight: bold; }
code { background: #f2f2f2; padding: 1px 4px; }
</style>
</head>
<body>
<h1>Vantrel — запись ордеров BingX</h1>
<p>Перетащи эту ссылку на панель закладок браузера:
<a class="bookmarklet" href="__VANTREL_BOOKMARKLET__">Запись ордеров BingX</a></p>
<ol>
<li>Начни запись в терминале: меню «Запись» → «Начать запись».</li>
<li>На сайте BingX открой таблицу открытых ордеров, нажми закладку, выбери «Открытые ордера» и нажми «Начать».</li>
<li>В другой вкладке открой историю исполнений, нажми закладку, выбери «История исполнений» и нажми «Начать».</li>
<li>После сессии нажми «Стоп и сохранить» в обеих вкладках и останови запись в терминале. Для разбора нужны файл .jsonl и два скачанных файла JSON.</li>
</ol>
<p>Разбор записи:
<code>python3 review_recording.py vantrel-….jsonl --bingx-web bingx-own-orders-open-….json --bingx-web bingx-own-orders-history-….json</code></p>
</body>
</html>
)VANTREL";

constexpr std::string_view kReviewScript = R"VANTREL(#!/usr/bin/env python3
"""Review a Vantrel Terminal market recording against its BingX limit orders.

Usage: review_recording.py RECORDING.jsonl [--bingx-web CAPTURE.json ...]

For every BingX limit order placed while recording it prints the time from
the request to the first fill, the time from the first book sample in which
the opposite best price touched the limit to that fill, and how far (in basis
points) the opposite price went beyond the limit before the fill. Captured web
tables (from the bookmarklet) are matched to the orders and the book samples
by the time they were observed.
"""
import argparse
import bisect
import json
import sys

RECORDING_SCHEMA = "vantrel.recording.v1"
WEB_SCHEMA = "vantrel.bingx-web-orders.v1"
WEB_SOURCES = ("open", "history", "order_history")
VENUE = "bingx_swap"


def number(v):
    try:
        return float(v)
    except (TypeError, ValueError):
        return None


def side_of(text):
    t = str(text or "").lower()
    if "buy" in t or "покуп" in t or "long" in t or "лонг" in t:
        return "BUY"
    if "sell" in t or "прод" in t or "short" in t or "шорт" in t:
        return "SELL"
    return None


def symbol_key(text):
    t = str(text or "").upper().split(" ")[0]
    return "".join(ch for ch in t if ch.isalnum())


def load_recording(path):
    header, stop, events, bad = None, None, [], 0
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            try:
                obj = json.loads(line)
            except ValueError:
                bad += 1
                continue
            if header is None:
                header = obj
            elif obj.get("event") == "stop":
                stop = obj
            else:
                events.append(obj)
    return header, stop, events, bad


class Books:
    """Connected bingx_swap book samples per symbol, in time order."""

    def __init__(self):
        self.by_symbol = {}

    def add(self, ms, data):
        bids, asks = data.get("bids") or [], data.get("asks") or []
        bid = number(bids[0][0]) if bids else None
        ask = number(asks[0][0]) if asks else None
        rows = self.by_symbol.setdefault(symbol_key(data.get("symbol")), ([], []))
        rows[0].append(ms)
        rows[1].append((bid, ask))

    def between(self, symbol, start_ms, end_ms):
        times, quotes = self.by_symbol.get(symbol_key(symbol), ([], []))
        i = bisect.bisect_left(times, start_ms)
        while i < len(times) and times[i] <= end_ms:
            yield times[i], quotes[i]
            i += 1

    def nearest(self, symbol, ms):
        times, _ = self.by_symbol.get(symbol_key(symbol), ([], []))
        if not times:
            return None
        i = bisect.bisect_left(times, ms)
        best = [abs(times[j] - ms) for j in (i - 1, i) if 0 <= j < len(times)]
        return min(best)


def main(argv):
    ap = argparse.ArgumentParser(description="Review a Vantrel recording against BingX limit orders.")
    ap.add_argument("recording")
    ap.add_argument("--bingx-web", action="append", default=[], metavar="CAPTURE.json")
    args = ap.parse_args(argv)

    header, stop, events, bad = load_recording(args.recording)
    if not header or header.get("schema") != RECORDING_SCHEMA:
        print(f"{args.recording}: not a Vantrel recording (schema {header and header.get('schema')!r})")
        return 2
    problems = 0
    if stop is None:
        print("WARNING: no stop line: the recording was not closed normally")
        problems += 1
    elif stop.get("dropped_events"):
        print(f"WARNING: {stop['dropped_events']} events were dropped while recording")
        problems += 1
    if bad:
        print(f"WARNING: {bad} lines are not JSON")
        problems += 1

    books = Books()
    requests, responses, fills = {}, {}, {}
    for e in events:
        kind, data, ms = e.get("event"), e.get("data") or {}, e.get("received_ms")
        if kind == "book" and data.get("venue") == VENUE and data.get("connected"):
            books.add(ms, data)
        elif kind == "limit_request" and data.get("request") is not None:
            requests[data["request"]] = dict(data, received_ms=ms)
        elif kind == "limit_response" and data.get("request") is not None:
            responses[data["request"]] = data
        elif kind == "bingx_order":
            order = data.get("order") or {}
            filled = number(order.get("l")) or 0
            if order.get("x") == "TRADE" or filled > 0:
                fills.setdefault(str(order.get("i")), []).append((ms, order))

    orders = []
    for rid, req in sorted(requests.items()):
        resp = responses.get(rid) or {}
        oid = resp.get("order_id")
        orders.append((rid, req, oid))
        price = number(req.get("price"))
        side = str(req.get("side") or "").upper()
        symbol = req.get("symbol")
        head = f"request {rid} {symbol} {side} {req.get('quantity')} @ {req.get('price')}"
        if not resp.get("accepted"):
            print(f"{head}: not placed")
            continue
        got = fills.get(str(oid))
        if not got or price is None:
            print(f"{head}: order {oid}, no fill recorded")
            continue
        fill_ms = got[0][0]
        touch_ms, beyond = None, 0.0
        for ms, (bid, ask) in books.between(symbol, req["received_ms"], fill_ms):
            opposite = ask if side == "BUY" else bid
            if opposite is None:
                continue
            past = (price - opposite) if side == "BUY" else (opposite - price)
            if past >= 0 and touch_ms is None:
                touch_ms = ms
            beyond = max(beyond, past / price * 1e4)
        touch = f"{fill_ms - touch_ms} ms" if touch_ms is not None else "never touched in the samples"
        print(f"{head}: order {oid}, request to fill {fill_ms - req['received_ms']} ms, "
              f"touch to fill {touch}, beyond the limit {beyond:.1f} bp, {len(got)} fill update(s)")

    for path in args.bingx_web:
        try:
            with open(path, encoding="utf-8") as f:
                web = json.load(f)
        except (OSError, ValueError) as err:
            print(f"{path}: unreadable ({err})")
            problems += 1
            continue
        if web.get("schema") != WEB_SCHEMA or web.get("source") not in WEB_SOURCES:
            print(f"{path}: not a BingX web capture (schema {web.get('schema')!r}, source {web.get('source')!r})")
            problems += 1
            continue
        review_web(path, web, orders, books)
    return 1 if problems else 0


def review_web(path, web, orders, books):
    source = web["source"]
    first_seen, last_seen = {}, {}
    for sample in web.get("samples") or []:
        ms = sample.get("observed_ms")
        for row in sample.get("rows") or []:
            key = json.dumps(row, sort_keys=True)
            first_seen.setdefault(key, (ms, row))
            last_seen[key] = ms
    print(f"{path}: {source}, {len(web.get('samples') or [])} samples, {len(first_seen)} distinct rows")
    for key, (ms, row) in sorted(first_seen.items(), key=lambda kv: kv[1][0]):
        price = number(row.get("fill_price") or row.get("price"))
        side = side_of(row.get("side"))
        match = None
        for rid, req, oid in orders:
            if row.get("order_id") and oid is not None and str(row["order_id"]) == str(oid):
                match = (rid, req)
                break
            if (symbol_key(row.get("symbol")) == symbol_key(req.get("symbol")) and side == req.get("side")
                    and price is not None and number(req.get("price")) is not None
                    and abs(price - number(req["price"])) <= 1e-9 * max(1.0, abs(price))
                    and req["received_ms"] <= ms):
                match = (rid, req)
        near = books.nearest(row.get("symbol"), ms)
        near_text = f", nearest book sample {near} ms away" if near is not None else ""
        what = "left the open orders" if source == "open" else "executed"
        seen = f"seen {ms}" if source != "open" else f"seen {ms} to {last_seen[key]}, {what} after that"
        if match:
            rid, req = match
            print(f"  {row.get('symbol')} {side} {row.get('fill_price') or row.get('price')}: request {rid}, "
                  f"{seen}, {ms - req['received_ms']} ms after the request{near_text}")
        else:
            print(f"  {row.get('symbol')} {side} {row.get('fill_price') or row.get('price')}: no recorded request, "
                  f"{seen}{near_text}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
)VANTREL";

bool kept_as_is(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void percent_encode(std::string& out, std::string_view text, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (kept_as_is(c) || (keep_slash && c == '/')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

std::string status(std::string_view ru, std::string_view arg) {
  return fmt::format(fmt::runtime(tr(ru)), arg);
}

}  // namespace

std::string_view bingx_capture_script() { return kCaptureScript; }
std::string_view review_recording_script() { return kReviewScript; }

std::string bookmarklet_url(std::string_view script) {
  std::string out = "javascript:";
  out.reserve(out.size() + script.size() * 3);
  percent_encode(out, script, false);
  return out;
}

std::string file_url(const fs::path& path) {
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec);
  std::string out = "file://";
  percent_encode(out, (ec ? path : abs).generic_string(), true);
  return out;
}

std::string bingx_futures_url(std::string_view symbol) {
  std::string url = resolve_url(std::string(kBingxWeb) + "/en/perpetual/");
  bool plain = !symbol.empty();
  for (char c : symbol) {
    plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  }
  if (plain) url += symbol;
  return url;
}

std::string bingx_history_url() { return resolve_url(std::string(kBingxWeb) + "/transaction-history/?type=swap"); }

Result<fs::path> write_bingx_setup_files(const fs::path& settings_dir) {
  fs::path dir = settings_dir / "recordings";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error{fmt::format("recordings: {}", ec.message())};

  const std::string bookmarklet = bookmarklet_url(kCaptureScript);
  std::string page;
  std::size_t from = 0;
  for (std::size_t at; (at = kPageTemplate.find(kBookmarkletPlaceholder, from)) != std::string_view::npos;) {
    page.append(kPageTemplate.substr(from, at - from));
    page.append(bookmarklet);
    from = at + kBookmarkletPlaceholder.size();
  }
  page.append(kPageTemplate.substr(from));

  fs::path page_path = dir / "bingx-web-setup.html";
  if (Result<> r = write_file_whole(page_path, page); !r.ok()) return Error{r.error()};
  if (Result<> r = write_file_whole(dir / "review_recording.py", kReviewScript); !r.ok()) return Error{r.error()};
  return page_path;
}

std::string_view recording_menu_label() { return tr("Запись"); }

std::vector<RecordingMenuItem> recording_menu_items(const RecordingState& state) {
  std::vector<RecordingMenuItem> items;
  if (current_recorder(*state.current)) {
    items.push_back({RecordingCommand::stop, tr("Остановить запись")});
  } else {
    items.push_back({RecordingCommand::start, tr("Начать запись")});
  }
  if (state.path) items.push_back({RecordingCommand::copy_path, tr("Копировать путь к записи")});
  items.push_back({RecordingCommand::setup_bingx, tr("Настроить запись ордеров BingX"), true});
  items.push_back({RecordingCommand::open_bingx_futures, tr("Открыть фьючерсы BingX в браузере")});
  items.push_back({RecordingCommand::export_bingx_history, tr("Экспорт истории BingX")});
  return items;
}

std::optional<std::string> check_recording_writer(RecordingState& state) {
  if (!is_writer_finished(state) || !current_recorder(*state.current)) return std::nullopt;
  Result<> r = stop_recording(state);
  if (r.ok()) return std::nullopt;
  return status("Ошибка записи: {}", r.error());
}

RecordingOutcome run_recording_command(RecordingCommand command, RecordingState& state,
                                       const fs::path& settings_dir, std::string_view bingx_swap_symbol) {
  RecordingOutcome out;
  switch (command) {
    case RecordingCommand::start: {
      Result<fs::path> r = start_recording(state, settings_dir);
      if (r.ok()) {
        out.reset_sampling = true;
      } else {
        out.status = status("Ошибка записи: {}", r.error());
      }
      break;
    }
    case RecordingCommand::stop: {
      Result<> r = stop_recording(state);
      if (!r.ok()) {
        out.status = status("Ошибка записи: {}", r.error());
      } else if (state.path) {
        out.status = status("Запись сохранена: {}", state.path->string());
      }
      break;
    }
    case RecordingCommand::copy_path:
      if (state.path) out.clipboard = state.path->string();
      break;
    case RecordingCommand::setup_bingx: {
      Result<fs::path> r = write_bingx_setup_files(settings_dir);
      if (r.ok()) {
        out.open_url = file_url(*r);
      } else {
        out.status = status("Ошибка подготовки записи BingX: {}", r.error());
      }
      break;
    }
    case RecordingCommand::open_bingx_futures:
      out.open_url = bingx_futures_url(bingx_swap_symbol);
      break;
    case RecordingCommand::export_bingx_history:
      out.open_url = bingx_history_url();
      break;
  }
  return out;
}
