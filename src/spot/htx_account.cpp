// Placeholder until its owner lands.
#include "spot/spot_session.h"
net::awaitable<Result<std::string>> fetch_htx_spot_account_id(SpotSessionPtr, SessionPtr) { co_return Error{"not built"}; }
