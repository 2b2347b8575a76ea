#include "cli/probe_credentials.h"

#include <algorithm>
#include <atomic>

namespace probe_keys {

std::string lighter_test_key() {
  std::string key;
  key.reserve(80);
  for (int i = 0; i < 40; ++i) key += "01";
  return key;
}

void wipe_key(std::string& key) {
  std::fill(key.begin(), key.end(), '\0');
  // Keep the stores: the buffer is released right after.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  key.clear();
  key.shrink_to_fit();
}

ProbeCredentials stream_probe_credentials(std::string_view venue_id) {
  static const std::string lighter_key = lighter_test_key();
  if (venue_id == "lighter_perp") return {kLighterAccount, lighter_key, kLighterKeyIndex};
  if (venue_id == "edgex_perp") return {kStreamKey, kStreamSecret, kStreamEdgexPass};
  if (venue_id == "apex_usdt") return {kStreamKey, kStreamSecret, kStreamApexPass};
  if (venue_id == "grvt_perp") return {kStreamKey, kStreamSecret, kStreamGrvtPass};
  return {kStreamKey, kStreamSecret, kPassword};
}

}  // namespace probe_keys
