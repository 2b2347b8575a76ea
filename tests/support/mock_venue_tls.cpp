// The mock venue's connections over TLS: the handshake and HTTP; the
// WebSocket part is in mock_venue_tls_ws.cpp.
#include "support/mock_venue_server.h"

namespace mock {

template net::awaitable<void> MockVenue::Server::serve<TlsStream>(TlsStream, std::uint64_t);

}  // namespace mock
