// The trading client of one connection, as every account operation takes
// it: one of five kinds, each holding one shared client. Copies share that
// client, so the screen keeps one per running connection and every task of
// the connection takes its own copy.
//
// The account operations (orders, cancel, close, leverage, the connection
// check and the reads) each switch on kind() once; the Binance-family, Bybit
// and LBank kinds build their requests on their direct client, the Venue
// kind hands over to the futures session's operations, the Spot kind to the
// spot layer.
#pragma once

#include "trade/session/direct/binance_client.h"
#include "trade/session/direct/bybit_client.h"
#include "trade/session/direct/lbank_session.h"
#include "spot/spot_session.h"
#include "trade/session/session.h"

#include <cstdint>
#include <variant>

// The tag of an AccountClient, numbered as the connection layer and the
// scripts know it.
enum class ConnectionKind : std::uint8_t {
  BinanceFutures = 0,  // binance_usdm, aster_usdm
  Bybit = 1,           // bybit_linear
  Venue = 2,           // every other futures id: a FuturesSession
  Spot = 3,            // the spot ids: a spot session, with the spot layer
  LBank = 4,           // lbank_usdt: the web session
};

class AccountClient {
 public:
  // In tag order: the variant's index is the kind's number.
  using Client = std::variant<BinanceClientPtr, BybitClientPtr, SessionPtr, SpotSessionPtr, LBankSessionPtr>;

  explicit AccountClient(BinanceClientPtr client) : client_(std::move(client)) {}
  explicit AccountClient(BybitClientPtr client) : client_(std::move(client)) {}
  explicit AccountClient(SessionPtr session) : client_(std::move(session)) {}
  explicit AccountClient(SpotSessionPtr session) : client_(std::move(session)) {}
  explicit AccountClient(LBankSessionPtr session) : client_(std::move(session)) {}

  ConnectionKind kind() const;

  // The client of that kind, or null for another kind.
  const BinanceClientPtr& binance() const;
  const BybitClientPtr& bybit() const;
  const SessionPtr& venue() const;
  const SpotSessionPtr& spot() const;
  const LBankSessionPtr& lbank() const;

  const Client& client() const { return client_; }

 private:
  Client client_;
};
