// The read half of the mock venue's WebSockets over TLS.
#include "support/mock_venue_server.h"

namespace mock {

template net::awaitable<void> MockVenue::Server::read_ws<TlsStream>(detail::WsSession<TlsStream>&,
                                                                  const std::string&, const WsScript&);

}  // namespace mock
