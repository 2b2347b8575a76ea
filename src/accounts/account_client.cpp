#include "accounts/account_client.h"

#include <type_traits>

namespace {

template <class Ptr>
const Ptr& held(const AccountClient::Client& client) {
  static const Ptr kNone;
  const Ptr* p = std::get_if<Ptr>(&client);
  return p ? *p : kNone;
}

}  // namespace

ConnectionKind AccountClient::kind() const {
  return std::visit(
      [](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, BinanceClientPtr>) return ConnectionKind::BinanceFutures;
        else if constexpr (std::is_same_v<T, BybitClientPtr>) return ConnectionKind::Bybit;
        else if constexpr (std::is_same_v<T, SessionPtr>) return ConnectionKind::Venue;
        else if constexpr (std::is_same_v<T, SpotSessionPtr>) return ConnectionKind::Spot;
        else {
          static_assert(std::is_same_v<T, LBankSessionPtr>, "a new kind needs its tag");
          return ConnectionKind::LBank;
        }
      },
      client_);
}

const BinanceClientPtr& AccountClient::binance() const { return held<BinanceClientPtr>(client_); }
const BybitClientPtr& AccountClient::bybit() const { return held<BybitClientPtr>(client_); }
const SessionPtr& AccountClient::venue() const { return held<SessionPtr>(client_); }
const SpotSessionPtr& AccountClient::spot() const { return held<SpotSessionPtr>(client_); }
const LBankSessionPtr& AccountClient::lbank() const { return held<LBankSessionPtr>(client_); }
