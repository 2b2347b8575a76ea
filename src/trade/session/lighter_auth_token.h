// Lighter's read token, "{expiry}:{account}:{key index}:{160 hex}", sent as
// the "authorization" header of the account reads and as "auth" in the
// private stream's subscriptions.
#pragma once

#include "shell/result.h"

#include <cstdint>
#include <string>

struct FuturesSession;

// Lasts 600 s; reused until 60 s before its expiry, on the session's local
// clock without the server offset.
inline constexpr std::int64_t kLighterTokenLifeS = 600;
inline constexpr std::int64_t kLighterTokenMarginS = 60;

// The cached token while the local time in seconds is below its expiry minus
// 60; otherwise a new one, signed with the session's Lighter keys and stored
// in `lighter_token`. A key that does not read gives the text of
// lighter_keys unchanged, stores nothing and keeps a cached token as it was.
// The slot's lock is held only to read and to store, never while signing: two
// tasks that miss at once both sign, and the later store stays.
Result<std::string> lighter_auth_token(FuturesSession& session);
