// Which venue family sets up and reads each venue id's private stream.
#include "shell/json.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "trade/streams/families.h"
#include "trade/streams/venue_stream.h"

#include <fmt/format.h>

namespace {

// A venue id is turned into one of these values by family_of, and both prepare_user_stream and
// read_family_message switch on the result. A new value therefore needs a case in all three:
// without the setup case the stream ends in an error, and without the reader case its messages
// give an empty verdict. The value none stands for a venue without a stream here.
enum class Family { none, okx_blofin, bitget, gate, kucoin, phemex, bitunix, htx, mexc, bitfinex, xt, whitebit, kraken, listen_key,
                    weex, coinw, cdc, orangex, hyperliquid, lighter, edgex, grvt, apex };

// The switch has no default label, so a compiler that checks enum switches can point at a Venue
// that was added without a choice here.
Family family_of(Venue venue) {
  switch (venue) {
    case Venue::okx_swap:
    case Venue::okx_spot:
    case Venue::blofin_usdt:
      return Family::okx_blofin;
    case Venue::bitget_usdt:
    case Venue::bitget_spot:
      return Family::bitget;
    case Venue::gate_usdt:
    case Venue::gate_spot:
      return Family::gate;
    case Venue::kucoin_usdt:
    case Venue::kucoin_spot:
      return Family::kucoin;
    case Venue::phemex_usdt:
    case Venue::phemex_spot:
      return Family::phemex;
    case Venue::bitunix_usdt:
      return Family::bitunix;
    case Venue::htx_linear:
    case Venue::htx_spot:
      return Family::htx;
    case Venue::mexc_usdt:
      return Family::mexc;
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot:
      return Family::bitfinex;
    case Venue::xt_usdt:
    case Venue::xt_spot:
      return Family::xt;
    case Venue::whitebit_usdt:
    case Venue::whitebit_spot:
      return Family::whitebit;
    case Venue::kraken_perp:
    case Venue::kraken_spot:
      return Family::kraken;
    case Venue::bingx_swap:
    case Venue::bingx_spot:
    // Grouping goes by how the stream is handled, not by exchange: binance_coinm shares this
    // family with the two BingX ids, while binance_usdm below gives none.
    case Venue::binance_coinm:
      return Family::listen_key;
    case Venue::weex_usdt:
    case Venue::weex_spot:
      return Family::weex;
    case Venue::coinw_usdt:
    case Venue::coinw_spot:
      return Family::coinw;
    case Venue::cdc_perp:
    case Venue::cdc_spot:
      return Family::cdc;
    case Venue::orangex_usdt:
      return Family::orangex;
    case Venue::hyperliquid:
    case Venue::hl_spot:
      return Family::hyperliquid;
    case Venue::lighter_perp:
      return Family::lighter;
    case Venue::edgex_perp:
      return Family::edgex;
    case Venue::grvt_perp:
      return Family::grvt;
    case Venue::apex_usdt:
      return Family::apex;
    // The Binance family and Bybit have streams of their own beside their
    // clients; the others below have no branch here yet and are read by
    // the refreshes.
    case Venue::binance_usdm:
    case Venue::binance_spot:
    case Venue::binance_margin:
    case Venue::aster_usdm:
    case Venue::aster_spot:
    case Venue::bybit_linear:
    case Venue::bybit_spot:
    // An exchange can be split between its markets: mexc_usdt has a family while mexc_spot has
    // none, and the same holds for the two Bitunix ids.
    case Venue::mexc_spot:
    case Venue::upbit_krw:
    case Venue::bithumb_krw:
    case Venue::bitunix_spot:
    case Venue::lbank_usdt:
    case Venue::lbank_spot:
    case Venue::ourbit_usdt:  // no stream of its own: the 30-second refresh reads it
    case Venue::ourbit_spot:
    case Venue::borvex:
      return Family::none;
  }
  // Reached when the value matches no case above, such as an integer cast to Venue; it then counts
  // as having no stream.
  return Family::none;
}

}  // namespace

// Looks at the venue id alone; whether a given session should run its stream is settled by
// runs_user_stream.
bool has_user_stream_branch(Venue venue) { return family_of(venue) != Family::none; }

// A session must pass three gates. The Bitget unified check comes first because bitget_usdt and
// bitget_spot do have a family and would otherwise pass the last gate. Then one of the two
// has_user_stream checks must hold, and finally the venue needs a family here.
bool runs_user_stream(const FuturesSession& session) {
  if (uses_bitget_unified(session)) return false;
  if (!has_user_stream(session) && !has_user_stream_extra(session.venue_id)) return false;
  return has_user_stream_branch(session.venue);
}

// A clock given in the options replaces the session's own. The result is local time, without the
// venue's offset; prepare_user_stream adds that itself.
std::int64_t stream_local_ms(const FuturesSession& session, const AccountStreamOptions& options) {
  return options.clock ? options.clock() : session.local_ms();
}

// The session pointer and the options are taken by value, so the coroutine frame holds its own
// copies while a family's setup is suspended; references could dangle by then.
net::awaitable<Result<UserStreamSetup>> prepare_user_stream(SessionPtr session, AccountStreamOptions options) {
  const std::int64_t local = stream_local_ms(*session, options);
  // The time sent to the venue is the local one shifted by the stored offset: local 1000000 with
  // an offset of -250 gives 999750. Relaxed order is enough, since just this one number is read
  // and no other data depends on it.
  const std::int64_t ts_ms = local + session->time_offset_ms.load(std::memory_order_relaxed);
  switch (family_of(session->venue)) {
    case Family::okx_blofin:
      co_return okx_blofin_user_stream(*session, ts_ms);
    case Family::bitget:
      co_return bitget_user_stream(*session);
    case Family::gate:
      co_return gate_user_stream(*session, ts_ms);
    case Family::kucoin:
      // This setup gets the uncorrected local time, unlike the families that are handed ts_ms.
      // Swapping the two would shift its times by the venue offset.
      co_return co_await kucoin_user_stream(session, local);
    case Family::phemex:
      co_return phemex_user_stream(*session, ts_ms);
    case Family::bitunix:
      co_return bitunix_user_stream(*session, ts_ms);
    case Family::htx:
      co_return htx_user_stream(*session, ts_ms);
    case Family::mexc:
      co_return mexc_user_stream(*session, ts_ms);
    case Family::bitfinex:
      co_return bitfinex_user_stream(*session);
    case Family::xt:
      co_return co_await xt_user_stream(session);
    case Family::whitebit:
      co_return co_await whitebit_user_stream(session);
    case Family::kraken:
      co_return co_await kraken_user_stream(session);
    case Family::listen_key:
      co_return co_await listen_key_user_stream(session);
    case Family::weex:
      co_return weex_user_stream(*session, ts_ms);
    case Family::coinw:
      co_return coinw_user_stream(*session);
    case Family::cdc:
      co_return cdc_user_stream(*session, ts_ms);
    case Family::orangex:
      co_return co_await orangex_user_stream(session);
    case Family::hyperliquid:
      co_return hyperliquid_user_stream(*session);
    case Family::lighter:
      co_return lighter_user_stream(*session);
    case Family::edgex:
      co_return edgex_user_stream(*session, ts_ms);
    case Family::grvt:
      co_return co_await grvt_user_stream(session);
    case Family::apex:
      co_return apex_user_stream(*session, ts_ms);
    case Family::none:
      break;
  }
  // Family::none leaves the switch and ends here, so a caller that skipped runs_user_stream gets
  // an error naming the venue, not an empty setup.
  co_return Error{fmt::format("{}: no private stream", session->venue_id)};
}

namespace {

// Picks the reader by the same family_of that chose the setup, so a venue's messages are read by
// the family that opened its stream.
UserStreamVerdict read_family_message(const FuturesSession& session, const json::value& message) {
  switch (family_of(session.venue)) {
    case Family::okx_blofin:
      return read_okx_blofin_message(session, message);
    case Family::bitget:
      return read_bitget_message(session, message);
    case Family::gate:
      return read_gate_message(session, message);
    case Family::kucoin:
      return read_kucoin_message(session, message);
    case Family::phemex:
      return read_phemex_message(session, message);
    case Family::bitunix:
      return read_bitunix_message(session, message);
    case Family::htx:
      return read_htx_message(session, message);
    case Family::mexc:
      return read_mexc_message(session, message);
    case Family::bitfinex:
      return read_bitfinex_message(session, message);
    case Family::xt:
      return read_xt_message(session, message);
    case Family::whitebit:
      return read_whitebit_message(session, message);
    case Family::kraken:
      return read_kraken_message(session, message);
    case Family::listen_key:
      return read_listen_key_message(session, message);
    case Family::weex:
      return read_weex_message(session, message);
    case Family::coinw:
      return read_coinw_message(session, message);
    case Family::cdc:
      return read_cdc_message(session, message);
    case Family::orangex:
      return read_orangex_message(session, message);
    case Family::hyperliquid:
      return read_hyperliquid_message(session, message);
    case Family::lighter:
      return read_lighter_message(session, message);
    case Family::edgex:
      return read_edgex_message(session, message);
    case Family::grvt:
      return read_grvt_message(session, message);
    case Family::apex:
      return read_apex_message(session, message);
    case Family::none:
      break;
  }
  // A venue without a family gives a default verdict.
  return {};
}

// The refusal of the families that name none of their own: an "event",
// "type" or "channel" of "error" (its "msg", "message" or "data"), a
// non-zero "code" beside a "msg" (XT), or a non-null "error" object.
std::optional<std::string> plain_refusal(const FuturesSession& session, const json::value& message) {
  // The keys are tried in this order and the first that says "error" settles the answer, before
  // the code or the error object is looked at.
  for (std::string_view key : {"event", "type", "channel"}) {
    if (stream_text_at(message, key) != "error") continue;
    // When none of the three keys gives a text, the whole message is written out, so the line
    // still shows what the venue sent.
    std::string text = json_first_text(message, {"msg", "message", "data"});
    return stream_status_line(session, !text.empty() ? text : write_json_in_order(message));
  }
  const json::value* code = json_member(message, "code");
  const json::value* msg = json_member(message, "msg");
  // The code is compared as text, and "0" or an empty text is no refusal. The msg must be a string
  // but may be empty: code "401" with an empty msg still returns a line, which ends the run.
  if (code && msg && msg->is_string() && json_text(code) != "0" && !json_text(code).empty())
    return stream_status_line(session, std::string(msg->get_string()));
  const json::value* error = json_member(message, "error");
  if (error && error->is_object()) return stream_status_line(session, write_json_in_order(*error));
  return std::nullopt;
}

// Lists the families whose messages also go through plain_refusal. The default label answers
// false, so a family added later gets no such check until it is named here.
bool names_no_refusal(Family family) {
  switch (family) {
    case Family::xt:
    case Family::listen_key:
    case Family::weex:
    case Family::hyperliquid:
    case Family::edgex:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Lets the family reader judge first, then adds the general refusal check, then turns a status
// line into the end of the run.
UserStreamVerdict read_user_stream_message(const FuturesSession& session, const json::value& message) {
  UserStreamVerdict v = read_family_message(session, message);
  // A status line from the family reader is kept; the general check runs just when there is none,
  // so it can't replace a more exact text.
  if (!v.status_line && names_no_refusal(family_of(session.venue))) v.status_line = plain_refusal(session, message);
  // A refused login or subscription leaves the socket open and subscribed
  // to nothing: the run ends so that the supervisor starts a fresh one.
  if (v.status_line && !v.end) {
    // This applies to status lines from the family readers too. An end the reader set itself keeps
    // its own reason, and its account_event stays as it was.
    v.end = "login or subscription refused";
    v.account_event = false;
  }
  return v;
}
