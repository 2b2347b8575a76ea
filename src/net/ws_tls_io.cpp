// Reading, writing, pings and the close of a TLS WebSocket.
#include "net/ws_core_impl.h"
#include "net/ws_tls_core.h"

namespace ws_detail {

template class Core<TlsNext>;

}  // namespace ws_detail
