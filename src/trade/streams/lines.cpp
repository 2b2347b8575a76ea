// The private streams' shared line helpers.
#include "trade/streams/lines.h"

#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/session/reply.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include <string>

// Reads members out of stream messages and turns failures into status lines with the session's
// secrets hidden. The ack readers share one contract: nullopt when the reply did not fail,
// otherwise the text of the member that venue uses. The line builders put the venue's name before
// the text and hide secrets last, on the finished line. The view returned here points into the
// message, so it must not outlive it; a missing member or one that is not a string gives an empty
// view.
std::string_view stream_text_at(const json::value& v, std::string_view key) {
  const json::value* m = json_member(v, key);
  const json::string* s = m ? m->if_string() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

// A missing member gives the text null, the same as a member whose value is null.
std::string stream_json_at(const json::value& v, std::string_view key) {
  const json::value* m = json_member(v, key);
  return m ? write_json_in_order(*m) : std::string("null");
}

namespace {

std::optional<std::string> text_reader(bool failed, const json::value& reply, std::string_view key) {
  if (!failed) return std::nullopt;
  return json_text(json_member(reply, key));
}

// Unlike text_reader, this keeps the member as JSON, so an object such as {"code":7} stays whole.
std::optional<std::string> json_reader(bool failed, const json::value& reply, std::string_view key) {
  if (!failed) return std::nullopt;
  return stream_json_at(reply, key);
}

}  // namespace

std::optional<std::string> ack_data_text(bool failed, const json::value& reply) {
  return text_reader(failed, reply, "data");
}
std::optional<std::string> ack_msg_text(bool failed, const json::value& reply) {
  return text_reader(failed, reply, "msg");
}
// Joins two members: code "7" and message "no" give "7: no".
std::optional<std::string> ack_code_message_text(bool failed, const json::value& reply) {
  if (!failed) return std::nullopt;
  return json_text(json_member(reply, "code")) + ": " + json_text(json_member(reply, "message"));
}
// Gives the "error" member as JSON, while ack_error_text reads the same member as text; which one
// fits depends on whether the venue sends an object or a string.
std::optional<std::string> ack_error_json_text(bool failed, const json::value& reply) {
  return json_reader(failed, reply, "error");
}
std::optional<std::string> ack_message_text(bool failed, const json::value& reply) {
  return text_reader(failed, reply, "message");
}
std::optional<std::string> ack_error_text(bool failed, const json::value& reply) {
  return text_reader(failed, reply, "error");
}
std::optional<std::string> ack_err_msg_text(bool failed, const json::value& reply) {
  return text_reader(failed, reply, "err-msg");
}
std::optional<std::string> ack_whole_text(bool failed, const json::value& reply) {
  if (!failed) return std::nullopt;
  return write_json_in_order(reply);
}
std::optional<std::string> ack_ret_msg_text(bool failed, const json::value& reply) {
  return text_reader(failed, reply, "ret_msg");
}

std::string stream_status_line(const FuturesSession& session, std::string_view text) {
  // The format comes from tr at run time, so fmt cannot check it while compiling. A translation
  // may move {venue} and {text}, but an unknown name in it makes fmt throw. Braces inside the text
  // itself are not parsed.
  std::string line = fmt::format(fmt::runtime(tr("{venue}: поток событий: {text}")),
                                 fmt::arg("venue", venue_short_name(session.venue)), fmt::arg("text", text));
  return hide_session_secrets(std::move(line), session);
}

std::string hide_session_secrets(std::string text, const FuturesSession& session) {
  // For Lighter the key and the pass are left showing; token_status_line makes the same exception,
  // so the two must change together.
  if (session.venue == Venue::lighter_perp) return hide_secrets(std::move(text), {session.api_secret});
  return hide_secrets(std::move(text), {session.api_key, session.api_secret, session.api_pass});
}

std::optional<std::string> refused_login_line(const FuturesSession& session, const json::value& message) {
  const std::string_view event = stream_text_at(message, "event");
  // An "error" event is a refusal whatever its code, while a "login" event is one only when its
  // code is not 0. Other events give nullopt.
  const bool refused = event == "error" || (event == "login" && json_text(json_member(message, "code")) != "0");
  if (!refused) return std::nullopt;
  return stream_status_line(session, json_text(json_member(message, "msg")));
}

std::string token_status_line(const FuturesSession& session, std::string_view text) {
  // The tokens first: a key may be a part of one (Lighter's holds the
  // account index), and hiding the part would leave the rest showing.
  const std::string login = session.login_token.read([](const LoginToken& t) { return t.token; });
  const std::string lighter = session.lighter_token.read([](const LighterToken& t) { return t.token; });
  // A secret inside a JSON text is written with its escapes.
  auto escaped = [](std::string_view s) {
    if (s.empty()) return std::string();
    const std::string q = json_quoted(s);
    // Drops the outer quotes that json_quoted adds and keeps the escapes: a"b is quoted as "a\"b"
    // and comes out as a\"b.
    return q.substr(1, q.size() - 2);
  };
  std::string line = fmt::format(fmt::runtime(tr("{venue}: поток событий: {text}")),
                                 fmt::arg("venue", venue_short_name(session.venue)), fmt::arg("text", text));
  // The escaped forms are hidden as well as the plain ones, because a venue's JSON may repeat a
  // token or key with its escapes, and the plain form would not match that.
  line = hide_secrets(std::move(line), {login, lighter, escaped(login), escaped(session.api_secret)});
  if (session.venue != Venue::lighter_perp)
    line = hide_secrets(std::move(line), {escaped(session.api_key), escaped(session.api_pass)});
  // The plain key, secret and pass go last, after every longer text that might contain one of
  // them.
  return hide_session_secrets(std::move(line), session);
}

// An "error" that is missing or null means no refusal. The rest goes through token_status_line, as
// the error JSON may repeat a token.
std::optional<std::string> refused_error_line(const FuturesSession& session, const json::value& message) {
  const json::value* error = json_member(message, "error");
  if (!error || error->is_null()) return std::nullopt;
  // Passing true makes the reader return a value every time, which is why the result is
  // dereferenced without a check.
  return token_status_line(session, *ack_error_json_text(true, message));
}
