// Placeholder until its owner lands the real code in this file.
#include "trade/cancel.h"

net::awaitable<Result<CancelOutcome>> cancel_venue_order(SessionPtr, std::string, std::string) {
  co_return Error{"cancel: not built yet"};
}
net::awaitable<Result<json::value>> cancel_bitget_uta_order(std::string, std::string, SessionPtr) {
  co_return Error{"cancel: not built yet"};
}
