/*
 * Builds and serves the shared state of one spot connection, and checks the texts that go into its
 * requests. A session wraps one of three backends and is shared between tasks, so the watched
 * symbols, the two pair lists and the Bitget mode are each read and written under a mutex of their
 * own. Lookups hand out copies, which stay valid after a setter replaces a list, and find nothing
 * while the list is empty. The text checks use no session state, and the client order number lives
 * in one process-wide atomic.
 */
#include "spot/spot_session.h"

#include "shell/lang.h"
#include "shell/time.h"
#include "venues/venue.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

namespace {

// The venue table keeps its texts for the life of the program; a view the
// caller built from a temporary would dangle, so the table's own text
// replaces it.
std::string_view stable_venue_id(const SpotVenueBackend& backend) {
  // The table is asked first. An id it does not know falls back to the session's own id, and
  // without a session the id is empty.
  if (const VenueInfo* info = venue_info(backend.venue_id)) return info->id;
  if (backend.session) return backend.session->venue_id;
  return {};
}

// Takes an unsigned char because plain char may be signed: a UTF-8 byte such as 0xD0 would then be
// negative and count as a control byte.
bool is_control_or_blank(unsigned char c) { return c <= 0x20 || c == 0x7f; }

}  // namespace

SpotSessionPtr new_spot_session(SpotBackend backend) {
  auto session = std::make_shared<SpotSession>();
  // Must come before the move below, which empties the local backend.
  if (auto* venue = std::get_if<SpotVenueBackend>(&backend)) venue->venue_id = stable_venue_id(*venue);
  session->backend = std::move(backend);
  return session;
}

std::string_view spot_venue_id(const SpotSession& session) {
  struct Visit {
    // A null client gives an empty id. The returned view owns nothing, so the caller keeps the
    // session alive while reading it.
    std::string_view operator()(const BinanceClientPtr& c) const { return c ? std::string_view(c->venue_id) : ""; }
    std::string_view operator()(const BybitClientPtr& c) const { return c ? c->venue_id : std::string_view(); }
    std::string_view operator()(const SpotVenueBackend& v) const { return v.venue_id; }
  };
  return std::visit(Visit{}, session.backend);
}

std::string spot_session_name(const SpotSession& session) {
  struct Visit {
    std::string operator()(const BinanceClientPtr& c) const { return c ? c->display_name : std::string(); }
    std::string operator()(const BybitClientPtr&) const { return "Bybit Spot"; }
    std::string operator()(const SpotVenueBackend& v) const {
      return v.session ? std::string(v.session->display_name) : std::string();
    }
  };
  return std::visit(Visit{}, session.backend);
}

void watch_spot_symbol(SpotSession& session, std::string_view symbol) {
  std::lock_guard lock(session.watched_lock);
  // The screen asks every frame: only a new symbol allocates a node.
  if (!session.watched.contains(std::string(symbol))) session.watched.emplace(symbol);
}

std::vector<std::string> watched_spot_symbols(const SpotSession& session) {
  std::vector<std::string> out;
  {
    std::lock_guard lock(session.watched_lock);
    out.assign(session.watched.begin(), session.watched.end());
  }
  // Sorting works on the private copy, after the lock is released. The set's own order is
  // unspecified and can change as it grows.
  std::sort(out.begin(), out.end());
  return out;
}

void set_spot_pairs(SpotSession& session, std::vector<SpotPair> pairs) {
  std::lock_guard lock(session.pairs_lock);
  // Replaces the whole list: a pair missing from the new one is gone.
  session.pairs = std::move(pairs);
}

void set_hl_spot_pairs(SpotSession& session, std::unordered_map<std::string, HlSpotPair> pairs) {
  std::lock_guard lock(session.hl_pairs_lock);
  session.hl_pairs = std::move(pairs);
}

std::uint8_t bitget_spot_mode(const SpotSession& session) {
  std::lock_guard lock(session.bitget_mode_lock);
  return session.bitget_spot_mode;
}

void set_bitget_spot_mode(SpotSession& session, std::uint8_t mode) {
  std::lock_guard lock(session.bitget_mode_lock);
  session.bitget_spot_mode = mode;
}

Result<std::string> find_kraken_pair(const SpotSession& session, std::string_view symbol) {
  {
    std::lock_guard lock(session.pairs_lock);
    for (const SpotPair& p : session.pairs)
      if (p.symbol == symbol) return p.alt_name;
  }
  return Error{fmt::format(fmt::runtime(tr("Kraken: пара {} не найдена")), symbol)};
}

Result<HlSpotPair> find_hl_spot_pair(const SpotSession& session, std::string_view symbol) {
  {
    std::lock_guard lock(session.hl_pairs_lock);
    auto it = session.hl_pairs.find(std::string(symbol));
    if (it != session.hl_pairs.end()) return it->second;
  }
  return Error{fmt::format(fmt::runtime(tr("HyperLiquid: пара {} не найдена")), symbol)};
}

std::string kraken_asset_to_coin(std::string_view asset, const std::vector<SpotPair>& pairs) {
  // The pair list wins over the letter rules below, which only see codes that no pair names as its
  // base.
  for (const SpotPair& p : pairs)
    if (p.base == asset) return p.coin;
  // Kraken's own codes: three letters for the newer assets, four with an
  // X (crypto) or Z (fiat) class letter for the old ones.
  if (asset.size() == 3) {
    if (asset == "XBT") return "BTC";
    if (asset == "XDG") return "DOGE";
    return std::string(asset);
  }
  if (asset.size() == 4) {
    if (asset == "ZUSD") return "USD";
    // Tested before the class-letter rule, which would turn XXBT into XBT. That rule gives ETH for
    // XETH and EUR for ZEUR.
    if (asset == "XXBT") return "BTC";
    if (asset == "XXDG") return "DOGE";
    if (asset[0] == 'X' || asset[0] == 'Z') return std::string(asset.substr(1));
  }
  return std::string(asset);
}

std::string split_symbol_underscore(std::string_view symbol) {
  const std::size_t at = symbol.find('_');
  if (at == std::string_view::npos) return std::string(symbol);
  // For "BTC_USDT" the split is at 3 and gives "USDT-BTC". Later underscores stay in the first
  // part: "A_B_C" gives "B_C-A".
  return fmt::format("{}-{}", symbol.substr(at + 1), symbol.substr(0, at));
}

std::optional<SpotPair> find_spot_pair_by_venue_name(const SpotSession& session, std::string_view name) {
  // Kraken's open orders name the pair by its alternate name ("XBTUSDT"),
  // not by the key of the pair list ("XXBTZUSD").
  std::lock_guard lock(session.pairs_lock);
  for (const SpotPair& p : session.pairs)
    if (p.alt_name == name) return p;
  return std::nullopt;
}

std::optional<SpotPair> find_spot_pair_by_symbol(const SpotSession& session, std::string_view symbol) {
  std::lock_guard lock(session.pairs_lock);
  for (const SpotPair& p : session.pairs)
    if (p.symbol == symbol) return p;
  return std::nullopt;
}

bool is_plain_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  // Counting is enough, nothing is converted: "5." and "-.5" pass, while ".", "1e5", "+1" and
  // "1.2.3" fail.
  std::size_t digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else return false;
  }
  return digits > 0 && points <= 1;
}

bool is_safe_order_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_safe_spot_symbol(std::string_view symbol, bool in_path) {
  if (symbol.empty()) return false;
  for (char ch : symbol) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_control_or_blank(c)) return false;
    // These characters have a meaning of their own in a URL or query: "BTC&side=SELL" would add a
    // second parameter instead of naming a pair.
    if (c == '&' || c == '=' || c == '?' || c == '#' || c == '%') return false;
    if (in_path && c == '/') return false;
  }
  // "BTC..USDT" in a path would climb out of the venue's route.
  if (in_path && symbol.find("..") != std::string_view::npos) return false;
  return true;
}

std::string unsafe_value_text(std::string_view what) {
  return fmt::format(fmt::runtime(tr("{}: недопустимое значение")), what);
}

std::int64_t next_client_order_ms() {
  static std::atomic<std::int64_t> last{0};
  std::int64_t prev = last.load(std::memory_order_relaxed);
  for (;;) {
    // With the last number at 1000 and the clock at 1000 or 990 this gives 1001, so a clock that
    // steps back cannot repeat a number.
    const std::int64_t next = std::max(now_ms(), prev + 1);
    // A failed exchange loads the current number into prev, and the loop computes again from it.
    // Relaxed order is enough because the number guards no other data.
    if (last.compare_exchange_weak(prev, next, std::memory_order_relaxed)) return next;
  }
}
