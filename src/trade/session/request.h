// The signed request frame: one authenticated private REST request of a
// futures session, signed by the rule of the session's family
// (trade/sign/sign.h), sent through the session's client and read by
// check_venue_reply.
#pragma once

#include "shell/result.h"
#include "trade/session/session.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <string>

namespace net = boost::asio;
namespace json = boost::json;

// One private request of the session: one timestamp, the family's rule, the
// send, and every reply (any status) through check_venue_reply. No retry.
net::awaitable<Result<json::value>> send_venue_request(SessionPtr session, std::string method, std::string path,
                                                       std::string query, std::string body);
