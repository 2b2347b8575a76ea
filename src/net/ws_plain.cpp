// The WebSocket over plain TCP ("ws://").
#include "net/ws_core_impl.h"

namespace ws_detail {

net::awaitable<Result<std::shared_ptr<WsCore>>> open_plain(const net::any_io_executor& strand,
                                                           beast::tcp_stream& tcp, const WsUrl& url,
                                                           const WsRequest& request, bool add_user_agent,
                                                           Clock::time_point deadline) {
  auto core = std::make_shared<Core<beast::tcp_stream>>(strand, nullptr, std::move(tcp));
  Result<> up = co_await upgrade(core->ws, url, request, add_user_agent, deadline);
  if (!up) co_return Error{up.error()};
  co_return std::shared_ptr<WsCore>(std::move(core));
}

}  // namespace ws_detail
