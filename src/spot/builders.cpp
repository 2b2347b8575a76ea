// Placeholder until its owner lands.
#include "spot/spot_session.h"
Result<HlValue> build_hl_spot_order(const SpotSession&, std::string_view, bool, double, double, std::string_view) { return Error{"not built"}; }
BitgetSpotOrder build_bitget_spot_order(std::uint8_t, bool, std::string_view, std::string_view, std::optional<std::string_view>, std::string_view) { return {}; }
