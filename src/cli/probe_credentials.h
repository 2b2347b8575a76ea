// The fake keys of the --sprobe and --vprobe consoles. Each is an obvious
// pattern (a marker text, one hex pair repeated, the Base64 of a fixed
// phrase) of the length a venue expects, so that the requests form and get
// refused like a real user's, while no reader, scanner or venue can take
// them for a user's keys. Nothing of the user's is ever read by the probes.
#pragma once

#include <string>
#include <string_view>

namespace probe_keys {

// The private key of every wallet-signed row: "0x" and the byte 0x01 32
// times. Non-zero and below the order of every curve that reads it
// (secp256k1, the Stark curve, ed25519), so each signer accepts it.
inline constexpr std::string_view kPrivateKey =
    "0x0101010101010101010101010101010101010101010101010101010101010101";

// --sprobe, the common row: a 26-character key, a 36-character Base64 secret
// ("vantrel probe secret, fake!"), a 9-character password.
inline constexpr std::string_view kStreamKey = "VANTRELSTREAMPROBEKEY00000";
inline constexpr std::string_view kStreamSecret = "dmFudHJlbCBwcm9iZSBzZWNyZXQsIGZha2Uh";
inline constexpr std::string_view kPassword = "PROBEPASS";
// --sprobe lighter_perp: account and key index one digit each, the key 80
// hex digits.
inline constexpr std::string_view kLighterAccount = "1";
inline constexpr std::string_view kLighterKeyIndex = "3";
// --sprobe edgex_perp: "p|", an 18-digit account number, "|", the private key.
inline constexpr std::string_view kStreamEdgexPass =
    "p|900000000000000009|0x0101010101010101010101010101010101010101010101010101010101010101";
// --sprobe apex_usdt: four characters beginning with "p|".
inline constexpr std::string_view kStreamApexPass = "p|00";
// --sprobe grvt_perp: one digit.
inline constexpr std::string_view kStreamGrvtPass = "9";

// --vprobe, the client list: 15, 18 and 9 characters.
inline constexpr std::string_view kClientKey = "VANTRELPROBEKEY";
inline constexpr std::string_view kClientSecret = "VANTRELPROBESECRET";
// --vprobe, the session list: 26 and 27 characters, and kPassword.
inline constexpr std::string_view kSessionKey = "VANTRELPROBESESSIONKEY0000";
inline constexpr std::string_view kSessionSecret = "VANTRELPROBESESSIONSECRET00";
// --vprobe, the wallet rows: a 12-character key, an 11-character secret, a
// 9-character passphrase, an 18-digit and a 5-digit account id.
inline constexpr std::string_view kFakeKey = "PROBEFAKEKEY";
inline constexpr std::string_view kFakeSecret = "PROBESECRET";
inline constexpr std::string_view kFakePassphrase = "PROBEFAKE";
inline constexpr std::string_view kAccountId18 = "900000000000000009";
inline constexpr std::string_view kGrvtAccountId = "90009";
// edgex_perp: passphrase|account|private key; apex_usdt: passphrase|private key.
inline constexpr std::string_view kEdgexPass =
    "PROBEFAKE|900000000000000009|0x0101010101010101010101010101010101010101010101010101010101010101";
inline constexpr std::string_view kApexPass =
    "PROBEFAKE|0x0101010101010101010101010101010101010101010101010101010101010101";
// hyperliquid: the wallet address 0x…01.
inline constexpr std::string_view kHlWallet = "0x0000000000000000000000000000000000000001";

static_assert(kPrivateKey.size() == 66);
static_assert(kStreamKey.size() == 26 && kStreamSecret.size() == 36 && kPassword.size() == 9);
static_assert(kStreamEdgexPass.size() == 87 && kStreamApexPass.size() == 4);
static_assert(kStreamEdgexPass.ends_with(kPrivateKey) && kEdgexPass.ends_with(kPrivateKey) &&
              kApexPass.ends_with(kPrivateKey));
static_assert(kClientKey.size() == 15 && kClientSecret.size() == 18);
static_assert(kSessionKey.size() == 26 && kSessionSecret.size() == 27);
static_assert(kFakeKey.size() == 12 && kFakeSecret.size() == 11 && kFakePassphrase.size() == 9);
static_assert(kAccountId18.size() == 18 && kGrvtAccountId.size() == 5 && kHlWallet.size() == 42);

// The Lighter API key: 80 hex digits, "01" forty times (below the scalar
// order Lighter's signer checks). A fresh buffer for the step that needs it;
// wipe_key clears it when the step ends.
std::string lighter_test_key();
void wipe_key(std::string& key);

// An API key, secret and passphrase.
struct ProbeCredentials {
  std::string_view key;
  std::string_view secret;
  std::string_view pass;
};

// The --sprobe row of `venue_id`. The Lighter secret points into a static
// copy of lighter_test_key(), held for the process.
ProbeCredentials stream_probe_credentials(std::string_view venue_id);

}  // namespace probe_keys
