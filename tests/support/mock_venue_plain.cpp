// The mock venue's connections over plain TCP: HTTP and WebSocket.
#include "support/mock_venue_server.h"

namespace mock {

template net::awaitable<void> MockVenue::Server::serve<beast::tcp_stream>(beast::tcp_stream, std::uint64_t);

}  // namespace mock
