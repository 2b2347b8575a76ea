// The WebSocket core over TLS. Its members are compiled once, in
// ws_tls_io.cpp; the connect in ws_tls.cpp only refers to them.
#pragma once

#include "net/ws_core.h"

#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace ws_detail {

using TlsNext = beast::ssl_stream<beast::tcp_stream>;
extern template class Core<TlsNext>;

}  // namespace ws_detail
