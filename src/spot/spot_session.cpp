// Placeholder until its owner lands.
#include "spot/spot_session.h"
SpotSessionPtr new_spot_session(SpotBackend backend) { auto s = std::make_shared<SpotSession>(); s->backend = std::move(backend); return s; }
std::string_view spot_venue_id(const SpotSession&) { return {}; }
std::string spot_session_name(const SpotSession&) { return {}; }
void watch_spot_symbol(SpotSession&, std::string_view) {}
std::vector<std::string> watched_spot_symbols(const SpotSession&) { return {}; }
void set_spot_pairs(SpotSession&, std::vector<SpotPair>) {}
void set_hl_spot_pairs(SpotSession&, std::unordered_map<std::string, HlSpotPair>) {}
std::uint8_t bitget_spot_mode(const SpotSession&) { return 2; }
void set_bitget_spot_mode(SpotSession&, std::uint8_t) {}
Result<std::string> find_kraken_pair(const SpotSession&, std::string_view) { return Error{"not built"}; }
Result<HlSpotPair> find_hl_spot_pair(const SpotSession&, std::string_view) { return Error{"not built"}; }
std::string kraken_asset_to_coin(std::string_view a, const std::vector<SpotPair>&) { return std::string(a); }
std::string split_symbol_underscore(std::string_view s) { return std::string(s); }
std::optional<SpotPair> find_spot_pair_by_venue_name(const SpotSession&, std::string_view) { return {}; }
std::optional<SpotPair> find_spot_pair_by_symbol(const SpotSession&, std::string_view) { return {}; }
bool is_plain_decimal(std::string_view) { return false; }
bool is_safe_order_id(std::string_view) { return false; }
bool is_safe_spot_symbol(std::string_view, bool) { return false; }
std::string unsafe_value_text(std::string_view w) { return std::string(w); }
std::int64_t next_client_order_ms() { return 0; }
