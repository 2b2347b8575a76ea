// Bybit position modes: a contract runs one-way or hedged, and an order must
// carry the index of that mode or Bybit refuses it with 10001. The client
// learns each symbol's mode from every position list it reads, asks for one
// contract's mode when an order needs it, and resends an order once when
// the fresh mode gives another index.
#include "accounts/bybit_client.h"

#include "accounts/direct_reply.h"
#include "shell/json_writer.h"
#include "shell/lang.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <utility>

namespace {

constexpr std::string_view kPositionList = "/v5/position/list";
constexpr std::string_view kOrderCreate = "/v5/order/create";
constexpr std::string_view kMismatchCode = "10001:";
constexpr std::string_view kNoModeRu = "Bybit {}: биржа не вернула режим позиции; ордер не отправлен";

const json::string* symbol_of(const json::value& row) {
  const json::object* o = row.if_object();
  const json::value* s = o ? o->if_contains("symbol") : nullptr;
  return s ? s->if_string() : nullptr;
}

bool is_plain_symbol(std::string_view symbol) {
  if (symbol.empty()) return false;
  for (char c : symbol) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

void forget_mode(BybitClient& client, std::string_view symbol) {
  client.position_modes.edit([&](TextMap<PositionMode>& modes) {
    if (auto it = modes.find(symbol); it != modes.end()) modes.erase(it);
  });
}

void store_mode(BybitClient& client, std::string_view symbol, PositionMode mode) {
  client.position_modes.edit([&](TextMap<PositionMode>& modes) { modes.insert_or_assign(std::string(symbol), mode); });
}

const json::value& list_member(const json::value& result) {
  static const json::value kNone;
  const json::object* o = result.if_object();
  const json::value* list = o ? o->if_contains("list") : nullptr;
  return list ? *list : kNone;
}

}  // namespace

PositionMode bybit_position_mode(const BybitClient& client, std::string_view symbol) {
  return client.position_modes.read([&](const TextMap<PositionMode>& modes) {
    auto it = modes.find(symbol);
    return it == modes.end() ? PositionMode::unknown : it->second;
  });
}

std::set<std::string, std::less<>> collect_row_symbols(const json::value& rows) {
  std::set<std::string, std::less<>> out;
  if (const json::array* list = rows.if_array())
    for (const json::value& row : *list)
      if (const json::string* s = symbol_of(row)) out.emplace(*s);
  return out;
}

Result<PositionMode> position_mode_from_rows(const json::value& rows, std::string_view symbol) {
  std::optional<PositionMode> held;
  if (const json::array* list = rows.if_array()) {
    for (const json::value& row : *list) {
      const json::string* s = symbol_of(row);
      if (!s || std::string_view(*s) != symbol) continue;
      const json::value* idx = row.get_object().if_contains("positionIdx");
      // Only the integers 0, 1 and 2: the text "1" or 1.0 is not Bybit's form.
      if (!idx || !idx->is_int64() || idx->get_int64() < 0 || idx->get_int64() > 2)
        return Error{fmt::format("Bybit {}: invalid/missing positionIdx", symbol)};
      const PositionMode mode = idx->get_int64() == 0 ? PositionMode::one_way : PositionMode::hedge;
      if (held && *held != mode) return Error{fmt::format("Bybit {}: conflicting position modes", symbol)};
      held = mode;
    }
  }
  if (!held) return Error{fmt::format(fmt::runtime(tr(kNoModeRu)), symbol)};
  return *held;
}

void update_bybit_position_modes(BybitClient& client, const json::value& rows) {
  // One pass over the rows, as position_mode_from_rows reads each symbol:
  // a row with an unusable index or a second mode makes the symbol's mode
  // unknown. A list of 30 000 rows must not cost 30 000 passes.
  std::map<std::string_view, std::optional<PositionMode>, std::less<>> seen;
  if (const json::array* list = rows.if_array()) {
    for (const json::value& row : *list) {
      const json::string* s = symbol_of(row);
      if (!s) continue;
      const json::value* idx = row.get_object().if_contains("positionIdx");
      std::optional<PositionMode> mode;
      if (idx && idx->is_int64() && idx->get_int64() >= 0 && idx->get_int64() <= 2)
        mode = idx->get_int64() == 0 ? PositionMode::one_way : PositionMode::hedge;
      auto [at, fresh] = seen.try_emplace(std::string_view(*s), mode);
      if (!fresh && at->second != mode) at->second.reset();
    }
  }
  // One lock for the whole list: a reader never sees half of it applied.
  client.position_modes.edit([&](TextMap<PositionMode>& modes) {
    for (const auto& [symbol, mode] : seen) {
      if (mode) modes.insert_or_assign(std::string(symbol), *mode);
      else if (auto it = modes.find(symbol); it != modes.end()) modes.erase(it);
    }
  });
}

net::awaitable<Result<PositionMode>> fetch_bybit_position(BybitClientPtr client, std::string symbol) {
  if (!is_plain_symbol(symbol)) co_return Error{"Bybit: invalid symbol"};
  std::string path(kPositionList);
  std::string query = "category=linear&symbol=" + symbol;
  Result<json::value> result = co_await send_bybit_request(client, std::move(path), std::move(query), false);
  if (!result) co_return Error{result.error()};
  Result<PositionMode> mode = position_mode_from_rows(list_member(result.value()), symbol);
  if (!mode) co_return mode;
  store_mode(*client, symbol, *mode);
  co_return mode;
}

net::awaitable<Result<json::value>> fetch_bybit_linear_positions(BybitClientPtr client) {
  std::string path(kPositionList);
  std::string query = "category=linear&settleCoin=USDT&limit=200";
  Result<json::value> result = co_await send_bybit_request(client, std::move(path), std::move(query), false);
  if (!result) co_return result;
  update_bybit_position_modes(*client, list_member(result.value()));
  co_return result;
}

bool is_position_mode_mismatch(std::string_view error) {
  return error.size() >= kMismatchCode.size() && error.starts_with(kMismatchCode) &&
         contains_ascii_lowered(error, kBybitModeMismatch);
}

int position_index(PositionMode mode, bool is_buy, bool reduce_only) {
  if (mode != PositionMode::hedge) return 0;
  // A buy opens the long (1) and a reduce-only buy closes the short (2); a
  // sell the other way round.
  return is_buy != reduce_only ? 1 : 2;
}

net::awaitable<Result<json::value>> place_bybit_order(BybitClientPtr client, json::object body) {
  const json::value* symbol_value = body.if_contains("symbol");
  const json::string* symbol_text = symbol_value ? symbol_value->if_string() : nullptr;
  if (!symbol_text) co_return Error{"Bybit: missing symbol"};
  const std::string symbol(*symbol_text);
  const json::value* side = body.if_contains("side");
  const bool is_buy = side && side->is_string() && side->get_string() == "Buy";
  const json::value* reduce = body.if_contains("reduceOnly");
  const bool reduce_only = reduce && reduce->is_bool() && reduce->get_bool();

  PositionMode mode = bybit_position_mode(*client, symbol);
  if (mode == PositionMode::unknown) {
    Result<PositionMode> fetched = co_await fetch_bybit_position(client, symbol);
    if (!fetched) co_return Error{fetched.error()};
    mode = *fetched;
  }
  const int sent_index = position_index(mode, is_buy, reduce_only);
  body.insert_or_assign("positionIdx", sent_index);
  std::string path(kOrderCreate);
  std::string text = write_json(body);
  Result<json::value> first = co_await send_bybit_request(client, path, std::move(text), true);
  if (first || !is_position_mode_mismatch(first.error())) co_return first;

  // Refused for its index: the stored mode was stale. Ask again, and resend
  // only when the fresh mode gives another index.
  forget_mode(*client, symbol);
  Result<PositionMode> fresh = co_await fetch_bybit_position(client, symbol);
  if (!fresh) co_return Error{fresh.error()};
  const int fresh_index = position_index(*fresh, is_buy, reduce_only);
  if (fresh_index == sent_index) co_return first;
  body.insert_or_assign("positionIdx", fresh_index);
  std::string again = write_json(body);
  Result<json::value> second = co_await send_bybit_request(client, path, std::move(again), true);
  if (!second && is_position_mode_mismatch(second.error())) forget_mode(*client, symbol);
  co_return second;
}
