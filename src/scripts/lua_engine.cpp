#include "scripts/lua_engine.h"

#include "shell/lang.h"
#include "shell/log.h"
#include "shell/text.h"
#include "shell/time.h"

#include <lua.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Lua is linked as C++ (lua5.4-c++): an error raised inside one of our API
// functions is a C++ exception, so the destructors of its locals run. No
// API function may catch (...) around a Lua call: that would swallow it.

namespace {

// The count hook fires every this many instructions; the budget and the
// stop flag are checked there.
constexpr int kHookEvery = 1000;
// Work a C function does outside the VM is charged to the operations
// budget: one operation per this many bytes allocated or scanned, one per
// table element moved.
constexpr std::size_t kBytesPerOperation = 64;
constexpr int kMaxBookLevels = 50;
constexpr int kMaxTrades = 100;
constexpr int kMaxVolumeSeconds = 3600;
constexpr int kDefaultRows = 10;
// A chunk starting with this byte is precompiled bytecode.
constexpr char kBinarySignature = '\x1b';

// Why a start ends before its time.
enum class Halt { none, operations, depth, memory, commands, stopped, script_stop };

struct Sandbox {
  // The allocator's count of the state's bytes, and whether it refused.
  std::size_t used = 0;
  bool counting = false;  // charge allocations to the budget (while a run runs)
  lua_State* L = nullptr;
  Halt halt = Halt::none;
  std::int64_t operations = 0;  // this run's
  int depth = 0;                // an upper bound of the frames on the stack
  int commands = 0;             // this run's
  ScriptRuntime* runtime = nullptr;
  const ScriptRun* run = nullptr;
  bool changed = false;         // this run follows a reference change
};

Sandbox& sandbox(lua_State* L) { return **static_cast<Sandbox**>(lua_getextraspace(L)); }

int kHaltKey;  // its address is the error value of a halt

void hook(lua_State* L, lua_Debug* ar);
constexpr int kHookMask = LUA_MASKCOUNT | LUA_MASKCALL | LUA_MASKRET;

// From here on every instruction raises again, so a pcall in the script
// cannot swallow the halt.
void halt(Sandbox& sb, Halt why) {
  if (sb.halt == Halt::none) sb.halt = why;
  if (sb.L) lua_sethook(sb.L, hook, kHookMask, 1);
}

[[noreturn]] void raise_halt(lua_State* L) {
  lua_pushlightuserdata(L, &kHaltKey);
  lua_error(L);
  std::abort();  // lua_error does not return
}

void charge(lua_State* L, std::int64_t operations) {
  Sandbox& sb = sandbox(L);
  sb.operations += operations;
  if (sb.operations > kScriptOperations) {
    halt(sb, Halt::operations);
    raise_halt(L);
  }
}

int stack_depth(lua_State* L) {
  lua_Debug d;
  int n = 0;
  while (lua_getstack(L, n, &d)) ++n;
  return n;
}

void hook(lua_State* L, lua_Debug* ar) {
  Sandbox& sb = sandbox(L);
  if (sb.halt == Halt::none) {
    switch (ar->event) {
      case LUA_HOOKCOUNT:
        sb.operations += kHookEvery;
        if (sb.runtime->stop->load(std::memory_order_relaxed))
          halt(sb, Halt::stopped);
        else if (sb.operations > kScriptOperations)
          halt(sb, Halt::operations);
        break;
      case LUA_HOOKCALL:
        // An error unwinds frames without their return events, so the
        // count only ever runs high: past the limit the stack is counted.
        if (++sb.depth > kScriptCallDepth) {
          sb.depth = stack_depth(L);
          if (sb.depth > kScriptCallDepth) halt(sb, Halt::depth);
        }
        break;
      case LUA_HOOKRET:
        if (sb.depth > 0) --sb.depth;
        break;
      default:  // a tail call replaces its frame: no new level
        break;
    }
  }
  if (sb.halt != Halt::none) raise_halt(L);
}

void* sandbox_alloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  Sandbox& sb = *static_cast<Sandbox*>(ud);
  const std::size_t old = ptr ? osize : 0;  // without a block, osize names a type
  if (nsize == 0) {
    std::free(ptr);
    sb.used -= old;
    return nullptr;
  }
  // Lua collects garbage fully and asks again before it gives up.
  if (nsize > old && sb.used - old + nsize > kScriptMemoryBytes) return nullptr;
  void* block = std::realloc(ptr, nsize);
  if (!block) return nullptr;
  sb.used = sb.used - old + nsize;
  if (sb.counting && nsize > old) sb.operations += static_cast<std::int64_t>((nsize - old) / kBytesPerOperation);
  return block;
}

// ---- Texts -------------------------------------------------------------------------

std::string halt_text(Halt why) {
  switch (why) {
    case Halt::operations: return tr_format("превышен предел операций: {} за запуск", kScriptOperations);
    case Halt::depth: return tr_format("превышен предел глубины вызовов: {}", kScriptCallDepth);
    case Halt::memory: return tr_format("превышен предел памяти: {} МиБ", kScriptMemoryBytes >> 20);
    case Halt::commands: return tr_format("превышен предел действий: {} за запуск", kScriptCommandsPerRun);
    case Halt::script_stop: return std::string(tr("скрипт вызвал stop()"));
    case Halt::stopped:
    case Halt::none: break;
  }
  return {};
}

std::string expression_depth_text() {
  return std::string(tr("превышен предел вложенности выражения: Lua разбирает не больше 200 уровней скобок"));
}

// "script:12: attempt to ..." as "строка 12: attempt to ...".
std::string located_text(std::string_view message) {
  constexpr std::string_view kChunk = "script:";
  if (message.starts_with(kChunk)) {
    std::string_view rest = message.substr(kChunk.size());
    int line = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
    if (ec == std::errc() && end != rest.data() && end < rest.data() + rest.size() && *end == ':') {
      std::string_view text = trim(std::string_view(end + 1, rest.data() + rest.size() - end - 1));
      return tr_format("строка {}: {}", line, text);
    }
  }
  return std::string(message);
}

// The error a failed call left on the stack, as the trader reads it.
std::string failure_text(lua_State* L, int status, const Sandbox& sb, bool compiling) {
  if (sb.halt != Halt::none) return halt_text(sb.halt);
  if (status == LUA_ERRMEM) return halt_text(Halt::memory);
  std::size_t n = 0;
  const char* message = lua_isstring(L, -1) ? lua_tolstring(L, -1, &n) : nullptr;
  if (!message) return std::string(tr("ошибка без текста"));
  std::string_view text(message, n);
  if (text.find("C stack overflow") != std::string_view::npos) {
    return compiling ? expression_depth_text() : halt_text(Halt::depth);
  }
  if (!compiling && text.find("stack overflow") != std::string_view::npos) return halt_text(Halt::depth);
  if (text.find("not enough memory") != std::string_view::npos) return halt_text(Halt::memory);
  return located_text(text);
}

// ---- The sandbox's replacements ----------------------------------------------------

int forbidden_function(lua_State* L) {
  return luaL_error(L, "%s", tr_format("{} недоступна в скриптах", lua_tostring(L, lua_upvalueindex(1))).c_str());
}

int forbidden_module(lua_State* L) {
  // __index(module, key): the module's name is the upvalue.
  const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "?";
  return luaL_error(L, "%s",
                    tr_format("{}.{} недоступна: модуль {} в скриптах не открыт", lua_tostring(L, lua_upvalueindex(1)),
                              key, lua_tostring(L, lua_upvalueindex(1)))
                        .c_str());
}

int forbidden_pattern(lua_State* L) {
  return luaL_error(L, "%s",
                    tr_format("string.{}: поиск по шаблону в скриптах запрещён, string.find ищет простой текст",
                              lua_tostring(L, lua_upvalueindex(1)))
                        .c_str());
}

// string.find as a plain search, whatever its fourth argument says.
int plain_find(lua_State* L) {
  std::size_t ls = 0, lp = 0;
  const char* s = luaL_checklstring(L, 1, &ls);
  const char* p = luaL_checklstring(L, 2, &lp);
  lua_Integer init = luaL_optinteger(L, 3, 1);
  if (init < 0) init = std::max<lua_Integer>(static_cast<lua_Integer>(ls) + init + 1, 1);
  if (init == 0) init = 1;
  if (init > static_cast<lua_Integer>(ls) + 1) {
    lua_pushnil(L);
    return 1;
  }
  const std::string_view hay(s + init - 1, ls - static_cast<std::size_t>(init - 1));
  const std::string_view needle(p, lp);
  charge(L, static_cast<std::int64_t>(hay.size() / kBytesPerOperation));
  std::size_t at = std::string_view::npos;
  // Boyer-Moore keeps a long needle linear; a short one is memchr's.
  if (needle.size() <= 32) {
    at = hay.find(needle);
  } else {
    auto it = std::search(hay.begin(), hay.end(), std::boyer_moore_searcher(needle.begin(), needle.end()));
    if (it != hay.end()) at = static_cast<std::size_t>(it - hay.begin());
  }
  if (at == std::string_view::npos) {
    lua_pushnil(L);
    return 1;
  }
  const lua_Integer start = init + static_cast<lua_Integer>(at);
  lua_pushinteger(L, start);
  lua_pushinteger(L, start + static_cast<lua_Integer>(lp) - 1);
  return 2;
}

int bounded_rep(lua_State* L) {
  std::size_t l = 0, lsep = 0;
  const char* s = luaL_checklstring(L, 1, &l);
  const lua_Integer n = luaL_checkinteger(L, 2);
  const char* sep = luaL_optlstring(L, 3, "", &lsep);
  if (n <= 0 || (l == 0 && lsep == 0)) {
    lua_pushliteral(L, "");
    return 1;
  }
  // In doubles: n may be near 2^63.
  const double total = static_cast<double>(n) * static_cast<double>(l) + static_cast<double>(n - 1) * static_cast<double>(lsep);
  if (total > static_cast<double>(kScriptRepBytes)) {
    return luaL_error(L, "%s",
                      tr_format("превышен предел размера строки: string.rep больше {} КиБ", kScriptRepBytes >> 10).c_str());
  }
  luaL_Buffer b;
  char* out = luaL_buffinitsize(L, &b, static_cast<std::size_t>(total));
  for (lua_Integer i = 0; i < n; ++i) {
    std::memcpy(out, s, l);
    out += l;
    if (i + 1 < n && lsep > 0) {
      std::memcpy(out, sep, lsep);
      out += lsep;
    }
  }
  luaL_pushresultsize(&b, static_cast<std::size_t>(total));
  return 1;
}

int checked_setmetatable(lua_State* L) {
  if (lua_istable(L, 2)) {
    lua_pushliteral(L, "__gc");
    const bool gc = lua_rawget(L, 2) != LUA_TNIL;
    lua_pop(L, 1);
    if (gc) return luaL_error(L, "%s", std::string(tr("setmetatable: метаметод __gc в скриптах запрещён")).c_str());
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// The table and string functions that loop in C without allocating: their
// loops are charged before the original runs (upvalue 1), the cost by
// upvalue 2.
enum class Cost { length, range_2_3, range_opt, sort, string_1 };

std::int64_t whole_arg(lua_State* L, int i, std::int64_t fallback) {
  if (lua_isnoneornil(L, i)) return fallback;
  int ok = 0;
  const lua_Integer v = lua_tointegerx(L, i, &ok);
  return ok ? static_cast<std::int64_t>(v) : fallback;
}

int charged(lua_State* L) {
  const auto cost = static_cast<Cost>(lua_tointeger(L, lua_upvalueindex(2)));
  std::int64_t n = 0;
  const std::int64_t len = lua_type(L, 1) == LUA_TTABLE ? static_cast<std::int64_t>(lua_rawlen(L, 1)) : 0;
  switch (cost) {
    case Cost::length: n = len; break;
    case Cost::range_2_3: n = whole_arg(L, 3, 0) - whole_arg(L, 2, 0); break;  // table.move(a, f, e, t)
    case Cost::range_opt: n = whole_arg(L, 3, len) - whole_arg(L, 2, 1); break;  // concat/unpack's i, j
    case Cost::sort: n = len * static_cast<std::int64_t>(std::log2(static_cast<double>(len) + 2)); break;
    case Cost::string_1: {
      std::size_t l = 0;
      if (lua_type(L, 1) == LUA_TSTRING) lua_tolstring(L, 1, &l);
      n = static_cast<std::int64_t>(l / kBytesPerOperation);
      if (lua_gettop(L) >= 3) n = std::max<std::int64_t>(n, whole_arg(L, 3, 0) - whole_arg(L, 2, 0));
      break;
    }
  }
  if (n > 0) charge(L, n);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void wrap_charged(lua_State* L, int table, const char* name, Cost cost) {
  lua_getfield(L, table, name);
  lua_pushinteger(L, static_cast<lua_Integer>(cost));
  lua_pushcclosure(L, charged, 2);
  lua_setfield(L, table, name);
}

void set_closure(lua_State* L, int table, const char* name, lua_CFunction f, const char* upvalue) {
  lua_pushstring(L, upvalue);
  lua_pushcclosure(L, f, 1);
  lua_setfield(L, table, name);
}

// ---- The API -----------------------------------------------------------------------

const ScriptRun& run_of(lua_State* L) { return *sandbox(L).run; }
ScriptRuntime& runtime_of(lua_State* L) { return *sandbox(L).runtime; }

template <class F>
auto read_book(lua_State* L, F&& read) {
  const ScriptRun& run = run_of(L);
  using R = decltype(read(std::declval<const OrderBook&>()));
  if (!run.book) return R{};
  std::lock_guard lock(run.book->mutex);
  return read(std::as_const(run.book->book));
}

int push_number(lua_State* L, double v) {
  lua_pushnumber(L, std::isfinite(v) ? v : 0);
  return 1;
}

int api_price(lua_State* L) {
  return push_number(L, read_book(L, [](const OrderBook& b) { return b.last_trade ? b.last_trade->first : 0.0; }));
}
int api_bid(lua_State* L) {
  return push_number(L, read_book(L, [](const OrderBook& b) { return b.bids.empty() ? 0.0 : key_price(b.bids.best().first); }));
}
int api_ask(lua_State* L) {
  return push_number(L, read_book(L, [](const OrderBook& b) { return b.asks.empty() ? 0.0 : key_price(b.asks.best().first); }));
}
int api_bid_qty(lua_State* L) {
  return push_number(L, read_book(L, [](const OrderBook& b) { return b.bids.empty() ? 0.0 : b.bids.best().second; }));
}
int api_ask_qty(lua_State* L) {
  return push_number(L, read_book(L, [](const OrderBook& b) { return b.asks.empty() ? 0.0 : b.asks.best().second; }));
}
int api_mark(lua_State* L) {
  return push_number(L, read_book(L, [](const OrderBook& b) { return b.mark_price.value_or(0.0); }));
}

int rows_arg(lua_State* L, int most) {
  const lua_Integer n = luaL_optinteger(L, 1, kDefaultRows);
  return static_cast<int>(std::clamp<lua_Integer>(n, 0, most));
}

void push_level_list(lua_State* L, const std::array<PriceLevel, kMaxBookLevels>& levels, int n) {
  lua_createtable(L, n, 0);
  for (int i = 0; i < n; ++i) {
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, key_price(levels[static_cast<std::size_t>(i)].first));
    lua_setfield(L, -2, "price");
    lua_pushnumber(L, levels[static_cast<std::size_t>(i)].second);
    lua_setfield(L, -2, "qty");
    lua_rawseti(L, -2, i + 1);
  }
}

// book(n): the bids and the asks, each best first, n levels at most 50.
int api_book(lua_State* L) {
  const int n = rows_arg(L, kMaxBookLevels);
  std::array<PriceLevel, kMaxBookLevels> bids{}, asks{};
  int nb = 0, na = 0;
  read_book(L, [&](const OrderBook& b) {
    for (const PriceLevel& l : b.bids.from_best()) {
      if (nb == n) break;
      bids[static_cast<std::size_t>(nb++)] = l;
    }
    for (const PriceLevel& l : b.asks.from_best()) {
      if (na == n) break;
      asks[static_cast<std::size_t>(na++)] = l;
    }
    return 0;
  });
  push_level_list(L, bids, nb);
  push_level_list(L, asks, na);
  return 2;
}

int api_trades(lua_State* L) {
  const int n = rows_arg(L, kMaxTrades);
  std::array<TradePrint, kMaxTrades> rows{};
  int count = 0;
  read_book(L, [&](const OrderBook& b) {
    for (std::size_t i = b.trades.size(); i > 0 && count < n; --i) rows[static_cast<std::size_t>(count++)] = b.trades[i - 1];
    return 0;
  });
  lua_createtable(L, count, 0);
  for (int i = 0; i < count; ++i) {
    const TradePrint& t = rows[static_cast<std::size_t>(i)];
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, t.price);
    lua_setfield(L, -2, "price");
    lua_pushnumber(L, t.qty);
    lua_setfield(L, -2, "qty");
    lua_pushboolean(L, t.is_buy);
    lua_setfield(L, -2, "buy");
    lua_pushinteger(L, t.exchange_ms);
    lua_setfield(L, -2, "time");
    lua_rawseti(L, -2, i + 1);
  }
  return 1;
}

// volume(sec): the coins traded in the last `sec` seconds (at most an hour).
int api_volume(lua_State* L) {
  const lua_Number sec = std::clamp<lua_Number>(luaL_optnumber(L, 1, 60), 0, kMaxVolumeSeconds);
  const std::int64_t since = now_ms() - static_cast<std::int64_t>(sec * 1000);
  return push_number(L, read_book(L, [&](const OrderBook& b) {
                       double sum = 0;
                       for (std::size_t i = b.trades.size(); i > 0; --i) {
                         const TradePrint& t = b.trades[i - 1];
                         if (t.exchange_ms < since) break;
                         sum += t.qty;
                       }
                       return sum;
                     }));
}

int api_online(lua_State* L) {
  lua_pushboolean(L, read_book(L, [](const OrderBook& b) { return b.connected; }));
  return 1;
}

int api_now(lua_State* L) {
  lua_pushinteger(L, now_ms());
  return 1;
}

int api_symbol(lua_State* L) {
  lua_pushstring(L, run_of(L).record.sym.c_str());
  return 1;
}
int api_venue(lua_State* L) {
  lua_pushstring(L, run_of(L).market.venue_id.c_str());
  return 1;
}
int api_tick(lua_State* L) { return push_number(L, run_of(L).market.tick); }
int api_lot(lua_State* L) { return push_number(L, run_of(L).market.lot); }
int api_min_qty(lua_State* L) { return push_number(L, run_of(L).market.min_qty); }
int api_max_qty(lua_State* L) {
  const double most = run_of(L).market.max_order_qty;
  lua_pushnumber(L, std::isfinite(most) ? most : HUGE_VAL);
  return 1;
}
int api_contract(lua_State* L) { return push_number(L, run_of(L).market.contract_size); }

// A multiple of `step`, cut to the step's decimals so 0.1 * 3 reads 0.3.
double on_step(double steps, double step, int decimals) {
  const double v = steps * step;
  const double scale = std::pow(10.0, std::clamp(decimals, 0, 17));
  const double cut = std::round(v * scale) / scale;
  return std::isfinite(cut) ? cut : v;
}

int api_round_price(lua_State* L) {
  const double p = luaL_checknumber(L, 1);
  const ScriptMarket& m = run_of(L).market;
  if (!(m.tick > 0) || !std::isfinite(p)) return push_number(L, p);
  return push_number(L, on_step(std::round(p / m.tick), m.tick, m.tick_decimals));
}

int api_round_qty(lua_State* L) {
  const double q = luaL_checknumber(L, 1);
  const ScriptMarket& m = run_of(L).market;
  if (!(m.lot > 0) || !std::isfinite(q)) return push_number(L, q);
  // The slack keeps 0.3 / 0.1 = 2.9999999999999996 at three lots.
  return push_number(L, on_step(std::floor(q / m.lot + 1e-9), m.lot, m.lot_decimals));
}

int api_orders(lua_State* L) {
  const ScriptRun& run = run_of(L);
  const ScriptRuntime& rt = runtime_of(L);
  std::vector<OpenOrder> mine;
  if (run.open_orders) {
    run.open_orders->read([&](const std::vector<OpenOrder>& list) {
      for (const OpenOrder& o : list)
        if (o.connection == rt.connection && o.symbol == rt.symbol) mine.push_back(o);
      return 0;
    });
  }
  lua_createtable(L, static_cast<int>(mine.size()), 0);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const OpenOrder& o = mine[i];
    double qty = 0;
    std::from_chars(o.quantity.data(), o.quantity.data() + o.quantity.size(), qty);
    lua_createtable(L, 0, 5);
    lua_pushlstring(L, o.id.data(), o.id.size());
    lua_setfield(L, -2, "id");
    lua_pushlstring(L, o.side.data(), o.side.size());
    lua_setfield(L, -2, "side");
    lua_pushnumber(L, o.price);
    lua_setfield(L, -2, "price");
    lua_pushnumber(L, qty);
    lua_setfield(L, -2, "qty");
    // The screen's stand-in until the venue names the order.
    lua_pushboolean(L, o.id.starts_with("pending-"));
    lua_setfield(L, -2, "pending");
    lua_rawseti(L, -2, static_cast<int>(i) + 1);
  }
  return 1;
}

// position(): signed coins (+ long, − short), entry price, liquidation price.
int api_position(lua_State* L) {
  const ScriptRun& run = run_of(L);
  const ScriptRuntime& rt = runtime_of(L);
  double qty = 0, entry = 0, liquidation = 0;
  if (run.positions) {
    run.positions->read([&](const std::vector<Position>& list) {
      for (const Position& p : list) {
        if (p.connection != rt.connection || p.symbol != rt.symbol || !(p.quantity_coins > 0)) continue;
        qty += p.is_long ? p.quantity_coins : -p.quantity_coins;
        if (entry == 0) {
          entry = p.entry_price;
          liquidation = p.liquidation_price;
        }
      }
      return 0;
    });
  }
  push_number(L, qty);
  push_number(L, entry);
  push_number(L, liquidation);
  return 3;
}

int api_binance_bid(lua_State* L) {
  const ScriptRun& run = run_of(L);
  return push_number(L, run.reference ? run.reference->get().bid : 0.0);
}
int api_binance_ask(lua_State* L) {
  const ScriptRun& run = run_of(L);
  return push_number(L, run.reference ? run.reference->get().ask : 0.0);
}
int api_binance_age(lua_State* L) {
  const ScriptRun& run = run_of(L);
  const std::int64_t at = run.reference ? run.reference->get().changed_ms : -1;
  if (at < 0) {
    lua_pushinteger(L, -1);
    return 1;
  }
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  lua_pushinteger(L, std::max<std::int64_t>(0, now - at));
  return 1;
}
int api_binance_changed(lua_State* L) {
  lua_pushboolean(L, sandbox(L).changed);
  return 1;
}

int api_balance(lua_State* L) {
  const ScriptRuntime& rt = runtime_of(L);
  const std::optional<double> b = rt.balance ? rt.balance->get() : std::nullopt;
  lua_pushnumber(L, b && std::isfinite(*b) ? *b : -1.0);
  return 1;
}
int api_leverage(lua_State* L) {
  lua_pushinteger(L, runtime_of(L).leverage.load());
  return 1;
}
int api_max_leverage(lua_State* L) {
  lua_pushinteger(L, run_of(L).market.max_leverage);
  return 1;
}

// A double holds 17 significant digits at best: more decimals than that
// would only ask fmt for a longer text.
constexpr int kMaxOrderDecimals = 17;

// A Borvex script's order while its direct path is open: it leaves from
// the script's thread, with the lines the queue would have written, and
// the queue never sees it. False while the path is closed.
bool send_direct(const Sandbox& sb, const ScriptOrder& o) {
  ScriptRuntime& rt = *sb.runtime;
  if (!rt.borvex_context) return false;
  // A copy: the slot's lock is not held while the task starts.
  const std::optional<ScriptBorvexContext> context = rt.borvex_context->get();
  if (!context || !context->send) return false;
  const ScriptMarket& m = sb.run->market;
  const char* side = o.buy ? "BUY" : "SELL";
  const char* tif = o.ioc ? "IOC" : "GTC";
  std::string price = fmt::format("{:.{}f}", o.price, std::clamp(m.tick_decimals, 0, kMaxOrderDecimals));
  std::string size = fmt::format("{:.{}f}", o.size, std::clamp(m.lot_decimals, 0, kMaxOrderDecimals));
  rt.log->append(fmt::format("{} {} {} x {}", side, tif, price, size), now_ms(), sb.run->tz_hours);
  const std::string line =
      tr_format("скрипт «{}»: {} {} {} {} x {}", sb.run->record.name, rt.symbol, side, tif, price, size);
  if (context->log)
    log_line(*context->log, line);
  else
    log_line(line);
  context->send(rt.symbol, std::move(price), std::move(size), rt.leverage.load(), tif, o.buy);
  return true;
}

void send(lua_State* L, ScriptCommand command) {
  Sandbox& sb = sandbox(L);
  if (++sb.commands > kScriptCommandsPerRun) {
    halt(sb, Halt::commands);
    raise_halt(L);
  }
  if (sb.run->dry_command) {
    sb.run->dry_command(command);
    return;
  }
  if (const ScriptOrder* o = std::get_if<ScriptOrder>(&command); o && send_direct(sb, *o)) return;
  sb.runtime->push(std::move(command));
}

double positive_arg(lua_State* L, int i, const char* name, std::string_view what) {
  const lua_Number v = luaL_checknumber(L, i);
  if (!std::isfinite(v) || !(v > 0)) {
    luaL_error(L, "%s", tr_format("{}: {} должна быть конечным числом больше 0", name, what).c_str());
  }
  return v;
}

int order(lua_State* L, const char* name, bool buy, bool ioc) {
  const double price = positive_arg(L, 1, name, tr("цена"));
  const double size = positive_arg(L, 2, name, tr("величина"));
  send(L, ScriptOrder{.buy = buy, .ioc = ioc, .price = price, .size = size});
  return 0;
}
int api_buy(lua_State* L) { return order(L, "buy", true, false); }
int api_sell(lua_State* L) { return order(L, "sell", false, false); }
int api_buy_ioc(lua_State* L) { return order(L, "buy_ioc", true, true); }
int api_sell_ioc(lua_State* L) { return order(L, "sell_ioc", false, true); }

int api_cancel(lua_State* L) {
  std::size_t n = 0;
  const char* id = luaL_checklstring(L, 1, &n);
  send(L, ScriptCancel{std::string(id, n)});
  return 0;
}
int api_cancel_all(lua_State* L) {
  send(L, ScriptCancelAll{});
  return 0;
}
int api_close(lua_State* L) {
  send(L, ScriptClose{});
  return 0;
}

int api_set_leverage(lua_State* L) {
  const std::uint32_t most = std::max<std::uint32_t>(1, run_of(L).market.max_leverage);
  int whole = 0;
  const lua_Integer n = lua_tointegerx(L, 1, &whole);
  if (!whole || n < 1 || n > static_cast<lua_Integer>(most))
    return luaL_error(L, "%s", tr_format("set_leverage: плечо — целое число от 1 до {}", most).c_str());
  send(L, ScriptSetLeverage{static_cast<std::int32_t>(n)});
  return 0;
}

int api_alert(lua_State* L) {
  std::size_t n = 0;
  const char* text = luaL_tolstring(L, 1, &n);
  send(L, ScriptAlert{truncate_chars(std::string_view(text, n), kScriptAlertChars)});
  return 0;
}

// log(...) and print(...): the arguments as tostring gives them, one blank
// between two, cut to 300 characters.
int api_log(lua_State* L) {
  const int n = lua_gettop(L);
  std::string line;
  for (int i = 1; i <= n; ++i) {
    std::size_t len = 0;
    const char* s = luaL_tolstring(L, i, &len);
    if (i > 1) line += ' ';
    line.append(s, std::min(len, kScriptLogChars * 4));
    lua_pop(L, 1);
    if (line.size() > kScriptLogChars * 4) break;  // 4 bytes a character at most
  }
  line = truncate_chars(line, kScriptLogChars);
  const Sandbox& sb = sandbox(L);
  if (sb.run->dry_log)
    sb.run->dry_log(line);
  else
    sb.runtime->log->append(line, now_ms(), sb.run->tz_hours);
  return 0;
}

int api_stop(lua_State* L) {
  Sandbox& sb = sandbox(L);
  halt(sb, Halt::script_stop);
  raise_halt(L);
}

struct ApiFunction {
  std::string_view name;
  lua_CFunction f;
};
// In the order of the help.
constexpr ApiFunction kApi[] = {
    {"price", api_price},
    {"bid", api_bid},
    {"ask", api_ask},
    {"bid_qty", api_bid_qty},
    {"ask_qty", api_ask_qty},
    {"mark", api_mark},
    {"book", api_book},
    {"trades", api_trades},
    {"volume", api_volume},
    {"online", api_online},
    {"now", api_now},
    {"symbol", api_symbol},
    {"venue", api_venue},
    {"tick", api_tick},
    {"lot", api_lot},
    {"min_qty", api_min_qty},
    {"max_qty", api_max_qty},
    {"contract", api_contract},
    {"round_price", api_round_price},
    {"round_qty", api_round_qty},
    {"orders", api_orders},
    {"position", api_position},
    {"binance_bid", api_binance_bid},
    {"binance_ask", api_binance_ask},
    {"binance_age", api_binance_age},
    {"binance_changed", api_binance_changed},
    {"balance", api_balance},
    {"leverage", api_leverage},
    {"max_leverage", api_max_leverage},
    {"set_leverage", api_set_leverage},
    {"buy", api_buy},
    {"sell", api_sell},
    {"buy_ioc", api_buy_ioc},
    {"sell_ioc", api_sell_ioc},
    {"cancel", api_cancel},
    {"cancel_all", api_cancel_all},
    {"close", api_close},
    {"alert", api_alert},
    {"log", api_log},
    {"stop", api_stop},
};

constexpr auto kApiNames = [] {
  std::array<std::string_view, std::size(kApi)> names{};
  for (std::size_t i = 0; i < std::size(kApi); ++i) names[i] = kApi[i].name;
  return names;
}();

// ---- The state ---------------------------------------------------------------------

// The registry keys of what lives for the whole start.
constexpr const char* kChunkKey = "vantrel.chunk";
constexpr const char* kStateKey = "vantrel.state";
constexpr const char* kEnvMetaKey = "vantrel.envmeta";

// Opens the trimmed libraries into the global table, which becomes the API
// table every run's environment falls through to. Protected: the caller
// runs it under lua_pcall.
int open_sandbox(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  luaL_requiref(L, LUA_UTF8LIBNAME, luaopen_utf8, 1);
  lua_settop(L, 0);
  lua_pushglobaltable(L);
  const int g = lua_gettop(L);

  for (const char* name : {"dofile", "loadfile", "load", "collectgarbage", "require"})
    set_closure(L, g, name, forbidden_function, name);
  // _G would let a run write into the API table, and so into the next run.
  lua_pushnil(L);
  lua_setfield(L, g, LUA_GNAME);
  lua_pushnil(L);
  lua_setfield(L, g, "warn");  // writes to the terminal's error stream
  lua_pushcfunction(L, api_log);
  lua_setfield(L, g, "print");
  lua_getfield(L, g, "setmetatable");
  lua_pushcclosure(L, checked_setmetatable, 1);
  lua_setfield(L, g, "setmetatable");

  // Never opened: each a table whose every field says so.
  for (const char* module : {"io", "os", "package", "debug", "coroutine"}) {
    lua_newtable(L);
    lua_createtable(L, 0, 2);
    lua_pushstring(L, module);
    lua_pushcclosure(L, forbidden_module, 1);
    lua_setfield(L, -2, "__index");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_setfield(L, g, module);
  }

  lua_getfield(L, g, LUA_STRLIBNAME);
  const int str = lua_gettop(L);
  set_closure(L, str, "dump", forbidden_function, "string.dump");
  for (const char* name : {"match", "gmatch", "gsub"}) set_closure(L, str, name, forbidden_pattern, name);
  lua_pushcfunction(L, plain_find);
  lua_setfield(L, str, "find");
  lua_pushcfunction(L, bounded_rep);
  lua_setfield(L, str, "rep");
  wrap_charged(L, str, "byte", Cost::string_1);
  lua_pop(L, 1);

  lua_getfield(L, g, LUA_TABLIBNAME);
  const int tab = lua_gettop(L);
  wrap_charged(L, tab, "insert", Cost::length);
  wrap_charged(L, tab, "remove", Cost::length);
  wrap_charged(L, tab, "move", Cost::range_2_3);
  wrap_charged(L, tab, "concat", Cost::range_opt);
  wrap_charged(L, tab, "unpack", Cost::range_opt);
  wrap_charged(L, tab, "sort", Cost::sort);
  lua_pop(L, 1);

  lua_getfield(L, g, LUA_UTF8LIBNAME);
  const int utf = lua_gettop(L);
  for (const char* name : {"len", "codepoint", "offset"}) wrap_charged(L, utf, name, Cost::string_1);
  lua_pop(L, 1);

  for (const ApiFunction& api : kApi) {
    lua_pushcfunction(L, api.f);
    lua_setfield(L, g, std::string(api.name).c_str());
  }

  // The run's environment: its own globals, lookups through to here. The
  // metatable is hidden, so a script cannot reach the API table through it.
  lua_createtable(L, 0, 2);
  lua_pushvalue(L, g);
  lua_setfield(L, -2, "__index");
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  lua_setfield(L, LUA_REGISTRYINDEX, kEnvMetaKey);
  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kStateKey);
  return 0;
}

// One run: a fresh environment as the chunk's _ENV, `state` and `first` in
// it, then the chunk. Protected by the caller.
int run_chunk(lua_State* L) {
  const bool first = lua_toboolean(L, 1);
  lua_settop(L, 0);
  lua_getfield(L, LUA_REGISTRYINDEX, kChunkKey);
  lua_createtable(L, 0, 4);
  lua_getfield(L, LUA_REGISTRYINDEX, kStateKey);
  lua_setfield(L, -2, "state");
  lua_pushboolean(L, first);
  lua_setfield(L, -2, "first");
  lua_getfield(L, LUA_REGISTRYINDEX, kEnvMetaKey);
  lua_setmetatable(L, -2);
  lua_setupvalue(L, 1, 1);  // a main chunk's one upvalue is _ENV
  lua_call(L, 0, 0);
  return 0;
}

struct StateClose {
  void operator()(lua_State* L) const { lua_close(L); }
};
using StatePtr = std::unique_ptr<lua_State, StateClose>;

// A state in the sandbox's allocator with `code` loaded as its chunk (left
// on the stack), or the text that refuses it.
Result<StatePtr> load_state(Sandbox& sb, std::string_view code) {
  if (code.size() > kScriptCodeBytes)
    return Error{tr_format("превышен предел размера кода: {} байт, можно не больше {} КиБ", code.size(),
                           kScriptCodeBytes >> 10)};
  if (!code.empty() && code.front() == kBinarySignature)
    return Error{std::string(tr("двоичный код не принимается: скрипт загружается только как текст"))};
  StatePtr L(lua_newstate(sandbox_alloc, &sb));
  if (!L) return Error{halt_text(Halt::memory)};
  sb.L = L.get();
  *static_cast<Sandbox**>(lua_getextraspace(L.get())) = &sb;
  lua_pushcfunction(L.get(), open_sandbox);
  if (int st = lua_pcall(L.get(), 0, 0, 0); st != LUA_OK) return Error{failure_text(L.get(), st, sb, true)};
  // "=script" names the chunk in messages: "script:12: ...".
  if (int st = luaL_loadbufferx(L.get(), code.data(), code.size(), "=script", "t"); st != LUA_OK)
    return Error{failure_text(L.get(), st, sb, true)};
  return L;
}

// The loaded chunk kept for every run, and the hook that counts them.
void arm_state(lua_State* L) {
  lua_setfield(L, LUA_REGISTRYINDEX, kChunkKey);
  lua_sethook(L, hook, kHookMask, kHookEvery);
}

// One run of the chunk with this run's budgets; the status of lua_pcall.
int run_once(lua_State* L, Sandbox& sb, bool first) {
  sb.operations = 0;
  sb.commands = 0;
  sb.depth = 0;
  sb.counting = true;
  lua_settop(L, 0);
  lua_pushcfunction(L, run_chunk);
  lua_pushboolean(L, first);
  const int status = lua_pcall(L, 1, 0, 0);
  sb.counting = false;
  return status;
}

class LuaScript final : public CompiledScript {
 public:
  explicit LuaScript(std::string code) : code_(std::move(code)) {}
  void run(ScriptRuntime& runtime, const ScriptRun& run) override;

 private:
  std::string code_;
};

void finish(ScriptRuntime& rt, const ScriptRun& run, ScriptState state, const std::string& reason) {
  rt.status->set(ScriptStatus{state, state == ScriptState::failed ? reason : std::string()});
  if (state == ScriptState::failed) rt.end_reason->set(reason);
  if (!reason.empty()) rt.log->append(tr_format("скрипт остановлен: {}", reason), now_ms(), run.tz_hours);
  if (state == ScriptState::failed && run.log)
    log_line(*run.log, tr_format("скрипт «{}» остановлен: {}", run.record.name, reason));
  rt.stop->store(true);
}

void LuaScript::run(ScriptRuntime& rt, const ScriptRun& run) {
  using clock = std::chrono::steady_clock;
  Sandbox sb;
  sb.runtime = &rt;
  sb.run = &run;
  Result<StatePtr> loaded = load_state(sb, code_);
  if (!loaded.ok()) {
    finish(rt, run, ScriptState::failed, loaded.error());
    return;
  }
  lua_State* L = loaded.value().get();
  arm_state(L);

  const clock::duration interval = std::chrono::milliseconds(std::max(run.interval_ms, kMinScriptIntervalMs));
  const clock::time_point start = clock::now();
  std::uint64_t seen_changes = run.reference ? run.reference->get().changes : 0;
  bool first = true;
  while (!rt.stop->load()) {
    const std::uint64_t changes = run.reference ? run.reference->get().changes : 0;
    sb.changed = changes != seen_changes;
    seen_changes = changes;
    const int status = run_once(L, sb, first);
    first = false;
    if (status != LUA_OK) {
      if (sb.halt == Halt::stopped) break;
      if (sb.halt == Halt::script_stop) {
        rt.runs.fetch_add(1);
        finish(rt, run, ScriptState::ended, halt_text(Halt::script_stop));
        return;
      }
      const std::string reason = failure_text(L, status, sb, false);
      rt.runs.fetch_add(1);
      finish(rt, run, ScriptState::failed, reason);
      return;
    }
    rt.runs.fetch_add(1);
    // The next tick on the grid, never one already past: a late run does
    // not make a burst. A reference change (or a stop) wakes it earlier;
    // changes during a run leave one notice, so they coalesce into one run.
    const clock::time_point now = clock::now();
    const auto ticks = (now - start) / interval + 1;
    const clock::time_point next = start + ticks * interval;
    while (!rt.stop->load() && clock::now() < next) {
      // A stop flag set without request_stop is still seen within a slice.
      const clock::time_point slice = std::min(next, clock::now() + std::chrono::milliseconds(25));
      if (rt.wake->wait_until(slice)) break;
    }
  }
  finish(rt, run, ScriptState::stopped, {});
}

}  // namespace

Result<std::shared_ptr<CompiledScript>> LuaScriptEngine::compile(const ScriptRecord& record) {
  Sandbox sb;
  Result<StatePtr> loaded = load_state(sb, record.code);
  if (!loaded.ok()) return Error{loaded.error()};
  return std::shared_ptr<CompiledScript>(std::make_shared<LuaScript>(record.code));
}

struct LuaScriptSteps::Impl {
  Sandbox sb;
  StatePtr state;
  bool first = true;
};

Result<std::unique_ptr<LuaScriptSteps>> LuaScriptSteps::open(std::string_view code, ScriptRuntime& runtime,
                                                           const ScriptRun& run) {
  std::unique_ptr<LuaScriptSteps> steps(new LuaScriptSteps);
  Impl& impl = *steps->impl_;
  impl.sb.runtime = &runtime;
  impl.sb.run = &run;
  Result<StatePtr> loaded = load_state(impl.sb, code);
  if (!loaded.ok()) return Error{loaded.error()};
  impl.state = std::move(loaded).value();
  arm_state(impl.state.get());
  return steps;
}

LuaScriptSteps::LuaScriptSteps() : impl_(std::make_unique<Impl>()) {}
LuaScriptSteps::~LuaScriptSteps() = default;

Result<> LuaScriptSteps::step(bool changed) {
  Impl& impl = *impl_;
  if (impl.sb.halt != Halt::none) return Error{halt_text(impl.sb.halt)};
  impl.sb.changed = changed;
  lua_State* L = impl.state.get();
  const int status = run_once(L, impl.sb, std::exchange(impl.first, false));
  if (status != LUA_OK) return Error{failure_text(L, status, impl.sb, false)};
  return {};
}

std::span<const std::string_view> script_api_names() { return kApiNames; }
