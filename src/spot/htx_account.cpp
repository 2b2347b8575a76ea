// HTX names the spot account by its numeric id in every private spot
// request; it is asked once per connection and kept in the spot session.
#include "spot/spot_session.h"

#include "shell/json.h"
#include "shell/lang.h"
#include "trade/session/request.h"

#include <boost/json.hpp>

#include <string>

net::awaitable<Result<std::string>> fetch_htx_spot_account_id(SpotSessionPtr spot, SessionPtr session) {
  if (!spot || !session) co_return Error{std::string(tr("HTX: нет спотового счёта"))};
  {
    std::lock_guard lock(spot->htx_account_lock);
    if (!spot->htx_account_id.empty()) co_return spot->htx_account_id;
  }
  // Two tasks that both find the cache empty both ask; the later store
  // wins, and both ids are the same account.
  Result<json::value> data = co_await send_venue_request(session, "GET", "/v1/account/accounts", "", "");
  if (!data.ok()) co_return Error{data.error()};
  std::string id;
  if (const json::array* accounts = data.value().if_array()) {
    for (const json::value& account : *accounts) {
      const json::value* type = json_member(account, "type");
      if (!type || !type->is_string() || type->get_string() != "spot") continue;
      id = json_text(json_member(account, "id"));
      break;
    }
  }
  // An empty id would go on into "/v1/account/accounts//balance"; it also
  // stands for "not fetched", so it is never stored.
  if (id.empty()) co_return Error{std::string(tr("HTX: нет спотового счёта"))};
  {
    std::lock_guard lock(spot->htx_account_lock);
    spot->htx_account_id = id;
  }
  co_return id;
}
