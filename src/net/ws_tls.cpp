// The WebSocket over TLS ("wss://"): the client context, SNI and the
// certificate check.
#include "net/ws_tls_core.h"
#include "platform/env.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>

namespace ws_detail {

namespace {

namespace ssl = net::ssl;

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  (void)net::ip::make_address(host, ec);
  return !ec;
}

// One client context for the process (loading the system roots takes
// milliseconds), rebuilt when the extra CA file named by VANTREL_CA_FILE
// changes: the tests trust each mock venue's own certificate that way.
Result<std::shared_ptr<ssl::context>> tls_context() {
  static std::mutex mu;
  static std::string loaded_ca;
  static std::shared_ptr<ssl::context> cached;
  std::string ca = platform::env("VANTREL_CA_FILE").value_or("");
  std::lock_guard lock(mu);
  if (cached && loaded_ca == ca) return cached;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  boost::system::error_code ec;
  ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  ctx->set_default_verify_paths(ec);
  if (ec) return Error{"TLS: cannot load the system certificates: " + ec.message()};
  if (!ca.empty()) {
    ctx->load_verify_file(ca, ec);
    if (ec) return Error{fmt::format("TLS: cannot load the CA file {}: {}", ca, ec.message())};
  }
  ctx->set_verify_mode(ssl::verify_peer);
  cached = ctx;
  loaded_ca = ca;
  return cached;
}

// SNI and the name check for one connection. An address literal is checked
// against the certificate's IP entries and sends no SNI (names only there).
Result<> prepare_tls(SSL* handle, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(handle);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (is_ip_literal(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1) return Error{"TLS: bad address " + host};
    return Result<>{};
  }
  if (X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) != 1) return Error{"TLS: bad host name " + host};
  if (SSL_set_tlsext_host_name(handle, host.c_str()) != 1) return Error{"TLS: cannot set SNI for " + host};
  return Result<>{};
}

// The reason a handshake failed: OpenSSL's verify result says more than
// "certificate verify failed" alone (a name mismatch, an unknown issuer).
std::string tls_failure(SSL* handle, const boost::system::error_code& ec) {
  long verdict = SSL_get_verify_result(handle);
  if (verdict != X509_V_OK) {
    return fmt::format("TLS handshake: certificate verify failed: {}", X509_verify_cert_error_string(verdict));
  }
  return "TLS handshake: " + ec.message();
}

}  // namespace

net::awaitable<Result<std::shared_ptr<WsCore>>> open_tls(const net::any_io_executor& strand,
                                                         beast::tcp_stream& tcp, const WsUrl& url,
                                                         const WsRequest& request, bool add_user_agent,
                                                         Clock::time_point deadline) {
  Result<std::shared_ptr<ssl::context>> ctx = tls_context();
  if (!ctx) co_return Error{ctx.error()};
  ssl::context& context = **ctx;
  auto core = std::make_shared<Core<TlsNext>>(strand, *ctx, std::move(tcp), context);
  SSL* handle = core->ws.next_layer().native_handle();
  Result<> prepared = prepare_tls(handle, url.host);
  if (!prepared) co_return Error{prepared.error()};
  auto [shaken] = co_await core->ws.next_layer().async_handshake(ssl::stream_base::client, step);
  if (shaken) {
    if (shaken == beast::error::timeout || past(deadline)) co_return Error{std::string(kTimedOut)};
    co_return Error{tls_failure(handle, shaken)};
  }
  Result<> up = co_await upgrade(core->ws, url, request, add_user_agent, deadline);
  if (!up) co_return Error{up.error()};
  co_return std::shared_ptr<WsCore>(std::move(core));
}

}  // namespace ws_detail
