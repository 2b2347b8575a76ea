// The mock venue's WebSockets over TLS.
#include "support/mock_venue_server.h"

namespace mock {

template net::awaitable<void> MockVenue::Server::serve_ws<TlsStream>(TlsStream, Conn&,
                                                                  http::request<http::string_body>,
                                                                  std::string, WsScript);

}  // namespace mock
