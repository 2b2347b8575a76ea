// The line helpers that every family of the private streams shares: the
// members of a message as texts, the error texts of negative
// acknowledgements, and the status lines of a refused login with the
// session's secrets hidden. A leaf: it calls no family and not the
// dispatch (setup.cpp, runner.cpp) that calls the families.
#pragma once

#include "trade/session/session.h"

#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace json = boost::json;

// The text of a member that is a string, else "".
std::string_view stream_text_at(const json::value& v, std::string_view key);
// A member as compact JSON in the venue's own order; "null" when missing.
std::string stream_json_at(const json::value& v, std::string_view key);

// The error texts of negative acknowledgements: none when `failed` is false.
// The json_text readers give "" for a missing member; the compact-JSON ones
// give "null".
std::optional<std::string> ack_data_text(bool failed, const json::value& reply);          // "data"
std::optional<std::string> ack_msg_text(bool failed, const json::value& reply);           // "msg"
std::optional<std::string> ack_code_message_text(bool failed, const json::value& reply);  // "code: message"
std::optional<std::string> ack_error_json_text(bool failed, const json::value& reply);    // JSON of "error"
std::optional<std::string> ack_message_text(bool failed, const json::value& reply);       // "message"
std::optional<std::string> ack_error_text(bool failed, const json::value& reply);         // "error"
std::optional<std::string> ack_err_msg_text(bool failed, const json::value& reply);       // "err-msg"
std::optional<std::string> ack_whole_text(bool failed, const json::value& reply);         // JSON of the reply
std::optional<std::string> ack_ret_msg_text(bool failed, const json::value& reply);       // "ret_msg"

// stream_status_line, also cleaned of the session's cached tokens (OrangeX
// and GRVT logins, Lighter's read token) and of the keys as JSON escapes them.
std::string token_status_line(const FuturesSession& session, std::string_view text);
// A present, non-null "error": its JSON as a token_status_line.
std::optional<std::string> refused_error_line(const FuturesSession& session, const json::value& message);

// The status line of a refused login or subscription: "{venue}: event
// stream: {text}", the session's keys hidden.
std::string stream_status_line(const FuturesSession& session, std::string_view text);

// `text` with the session's credentials replaced by "***": the secret
// always, the key and pass except on Lighter, where they hold the account
// and key index, short public numbers whose hiding would blank every such
// digit run of the text.
std::string hide_session_secrets(std::string text, const FuturesSession& session);
// "event" "error", or "event" "login" whose "code" text is not "0": the
// status line with the text of "msg" (none otherwise).
std::optional<std::string> refused_login_line(const FuturesSession& session, const json::value& message);
