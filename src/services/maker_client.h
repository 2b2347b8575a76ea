// The client of the maker's own server: the account, the community board,
// the support chat, the notices and the version check all talk to it through
// maker_request. No object and no state: every attempt builds its own direct
// HTTP client (never a user's proxy), sends no User-Agent, and only https
// leaves the machine, since sign-ins carry the password and the token.
//
// Threads: every operation is a coroutine for the shared runtime; any number
// may run at once. Nothing here writes to the terminal log.
#pragma once

#include "net/http_client.h"
#include "shell/result.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace net = boost::asio;
namespace json = boost::json;

// A reply body past this ends its transfer (no reply from that base).
inline constexpr std::size_t kMakerReplyCap = std::size_t{16} << 20;
// A body past this is read as not JSON: the server's replies are far smaller.
inline constexpr std::size_t kMakerJsonMax = std::size_t{4} << 20;

// The failure of an account request: the HTTP status (0 when no server
// answered) and the message, ready to show.
struct MakerError {
  std::uint16_t status = 0;
  std::string message;
  bool operator==(const MakerError&) const = default;
};

// account_error's outcome: the reply's JSON value or the failure.
using AccountReply = std::variant<json::value, MakerError>;

// The PEM file the maker's clients trust besides the system roots: the
// options' ca_file, else VANTREL_CA_FILE; "" for the system roots alone.
std::string maker_ca_file();

// The base addresses of the options, a fresh copy each call, every trailing
// "/" removed.
std::vector<std::string> maker_base_url();

// `method` `path` at the first base that answers, whatever the status. Each
// attempt: a fresh client, the options' time-out for the whole exchange, the
// body (when given) as compact JSON with sorted keys and "Content-Type:
// application/json", "Authorization: Bearer <token>" only for a non-empty
// token. A transport failure moves on to the next base; a base that is not
// https once resolve_url has rewritten it is passed over undialled. None
// when no base answered.
net::awaitable<std::optional<HttpResponse>> maker_request(std::string method, std::string path,
                                                          std::optional<json::value> body,
                                                          std::optional<std::string> token);

// A reply body as JSON: the text read as UTF-8 (invalid sequences replaced)
// and parsed; none when it is not JSON, too deep, or longer than
// kMakerJsonMax. Never throws.
std::optional<json::value> read_maker_json(std::string_view body);

// The three readers of the account, support-chat and community services. A
// 2xx gives the parsed body (JSON null when it is not JSON); any other status
// the reply's "error" when it is a string, else "ошибка", passed through tr.
// No reply: "сервер Vantrel недоступен" (status 0), "нет связи с поддержкой",
// "нет связи с сервером", through tr.
net::awaitable<AccountReply> account_error(std::string method, std::string path, std::optional<json::value> body,
                                           std::optional<std::string> token);
// Always POST with a body, never a token.
net::awaitable<Result<json::value>> support_chat_error(std::string path, json::value body);
// Always POST with a body; the token when the caller gives one.
net::awaitable<Result<json::value>> community_error(std::string path, json::value body,
                                                    std::optional<std::string> token);
