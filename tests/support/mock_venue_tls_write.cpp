// The writer of the mock venue's WebSockets over TLS.
#include "support/mock_venue_server.h"

namespace mock::detail {

template net::awaitable<void> WsSession<TlsStream>::write_queue(std::shared_ptr<WsSession<TlsStream>>);

}  // namespace mock::detail
