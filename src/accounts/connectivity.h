// The periodic connectivity check of a running trading client: the
// client's clock offset measured again against the venue's server time,
// which is also the proof that the venue answers. LBank's web session keeps
// no offset; its check is the tags request the website itself sends.
#pragma once

#include "accounts/account_client.h"

#include <boost/asio/awaitable.hpp>

namespace net = boost::asio;

// By kind: BinanceFutures and the Binance-family spot clients the
// Binance server time, Bybit and Bybit spot the Bybit server time, the
// Venue kind and the spot venues their session's resync, LBank the tags
// request. Never fails and never logs; a failed request keeps the old
// offset.
net::awaitable<void> check_client_connectivity(ConnectionKind kind, AccountClient client);
