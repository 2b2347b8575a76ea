// What the wire tables of placement, close, cancel and leverage share: a
// request as the mock recorded it, written as a JSON record (method, target,
// headers in the order sent, body), Lighter's signed forms verified and
// shown without their random signature, the vector files' cases, and a
// golden file of such records per case name.
//
// Set the file's environment variable (VANTREL_WRITE_CANCEL_GOLDEN, ...)
// to write it from the run instead of comparing; after a deliberate change
// to the wire, read the diff before committing it.
#pragma once

#include "shell/codec.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "support/mock_venue.h"
#include "trade/sign/lighter/ecgfp5.h"
#include "trade/sign/lighter/schnorr.h"
#include "trade/lighter_verify.h"
#include "trade/orders/placement/order_build.h"
#include "trade/placement_support.h"
#include "trade/wallet_vectors.h"

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace wire_record {

namespace json = boost::json;

// "127.0.0.1:PORT" without its port: the one byte string that differs run to run.
inline std::string host_without_port(std::string host) {
  if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  return host;
}

inline std::string percent_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The record of one request. `shown_body`, when given, stands for a body
// that holds a randomized signature the caller has verified; its length
// then shows as "<body size>" after being checked.
inline json::value record(const mock::Request& r, const std::string* shown_body = nullptr) {
  json::object out;
  out["method"] = r.method;
  out["target"] = r.target;
  json::array headers;
  for (const auto& [name, value] : r.headers) {
    std::string shown = name == "Host" ? host_without_port(value) : value;
    if (shown_body && name == "Content-Length") {
      EXPECT_EQ(shown, std::to_string(r.body.size()));
      shown = "<body size>";
    }
    headers.push_back(json::array{json::value(name), json::value(shown)});
  }
  out["headers"] = std::move(headers);
  out["body"] = shown_body ? *shown_body : r.body;
  return out;
}

// A Lighter transaction form "{prefix}{percent-encoded tx_info}", signed
// under the test key over the digest that `digest_of` makes of its members.
struct LighterForm {
  std::string_view prefix;
  std::function<Quintic(const json::object&)> digest_of;
};

// The form in `body` with its "Sig" verified and shown as "<verified>": the
// other bytes are then compared exactly. The members come back in `tx_info`.
inline std::string verified_lighter_form(const std::string& body, const LighterForm& form, json::object& tx_info) {
  const std::string_view prefix = form.prefix;
  EXPECT_TRUE(body.starts_with(prefix)) << body;
  if (!body.starts_with(prefix)) return body;
  const std::string text = percent_decoded(std::string_view(body).substr(prefix.size()));
  EXPECT_EQ(percent_encode(text), body.substr(prefix.size())) << "the form holds the percent-encoded tx_info";
  boost::system::error_code ec;
  json::value parsed = json::parse(text, ec);
  EXPECT_FALSE(ec) << text;
  if (ec || !parsed.is_object()) return body;
  tx_info = parsed.as_object();
  const json::value* sig_text = tx_info.if_contains("Sig");
  const std::optional<std::string> sig = sig_text && sig_text->is_string() ? base64_decode(sig_text->get_string())
                                                                             : std::nullopt;
  EXPECT_TRUE(sig && sig->size() == 80) << "Sig is the padded base64 of 80 bytes";
  EXPECT_EQ(sig_text ? sig_text->as_string().size() : 0, 108u);
  const Scalar40 key = lighter_verify::reduced_key(wallet_vectors::bytes_of(placement_test::kLighterKey));
  const EcPoint pk = ecgfp5_mul(kEcGenerator, key);
  EXPECT_TRUE(lighter_verify::verifies(pk, form.digest_of(tx_info), sig.value_or(""))) << "Sig verifies under the key";
  json::object shown = tx_info;
  shown["Sig"] = "<verified>";
  return std::string(prefix) + percent_encode(write_json(json::value(shown)));
}

// The create-order transaction of a tx_info's members, for its digest.
inline LighterOrderTx lighter_order_tx_of(const json::object& o) {
  auto n = [&](const char* k) { return o.at(k).to_number<std::int64_t>(); };
  LighterOrderTx tx;
  tx.account_index = n("AccountIndex");
  tx.api_key_index = static_cast<std::uint8_t>(n("ApiKeyIndex"));
  tx.market_index = n("MarketIndex");
  tx.client_order_index = n("ClientOrderIndex");
  tx.base_amount = n("BaseAmount");
  tx.price = n("Price");
  tx.is_ask = n("IsAsk") == 1;
  tx.is_market = n("Type") == 1;
  tx.reduce_only = n("ReduceOnly") == 1;
  tx.trigger_price = n("TriggerPrice");
  tx.order_expiry = n("OrderExpiry");
  tx.expired_at = n("ExpiredAt");
  tx.nonce = n("Nonce");
  return tx;
}

// The create-order submission's form (tx type 14).
inline const LighterForm& lighter_order_form() {
  static const LighterForm kForm{"tx_type=14&tx_info=",
                                 [](const json::object& o) { return lighter_order_digest(lighter_order_tx_of(o)); }};
  return kForm;
}

// The records of the requests from index `from` on. With `lighter`, a
// submission (sendTx) has its form verified and shows it as verified, and
// its length as "<body size>": the signature's base64 takes one or three
// bytes a character once percent-encoded. Its members come back in
// `tx_info`.
inline json::array records_since(const std::vector<mock::Request>& all, std::size_t from,
                                 const LighterForm* lighter = nullptr, json::object* tx_info = nullptr) {
  json::array out;
  for (std::size_t i = from; i < all.size(); ++i) {
    const mock::Request& r = all[i];
    if (!lighter || r.path != "/api/v1/sendTx") {
      out.push_back(record(r));
      continue;
    }
    json::object members;
    const std::string shown = verified_lighter_form(r.body, *lighter, members);
    out.push_back(record(r, &shown));
    if (tx_info) *tx_info = std::move(members);
  }
  return out;
}

// A scripted reply of the mock: method, path without the query, body, status.
struct Script {
  const char* method;
  const char* path;
  std::string body;
  int status = 200;
};

// One request as it must reach the venue: the wire path (with the prefix
// the signer adds), the query we build (a signer may append its own items
// after it) and the body, whole or, where the signer wraps it, the part we
// build.
struct Expect {
  const char* method;
  std::string path;
  std::string query;
  std::string body;
  bool whole = true;
};

// The requests from index `from` on are exactly `want`.
inline void expect_sent(const std::vector<mock::Request>& all, std::size_t from, const std::vector<Expect>& want) {
  ASSERT_EQ(all.size() - from, want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    const mock::Request& r = all[from + i];
    const Expect& e = want[i];
    EXPECT_EQ(r.method, e.method);
    EXPECT_EQ(r.path, e.path);
    EXPECT_TRUE(r.query.starts_with(e.query)) << r.query;
    if (e.whole) EXPECT_EQ(r.body, e.body);
    else EXPECT_THAT(r.body, testing::HasSubstr(e.body));
  }
}

// The case `name` of a vector file, read once per file.
inline const json::object& vector_case(std::string_view file, std::string_view name) {
  static std::map<std::string, json::array, std::less<>> files;
  auto it = files.find(file);
  if (it == files.end()) it = files.emplace(std::string(file), wallet_vectors::vector_file(file)).first;
  for (const json::value& c : it->second)
    if (c.at("name").as_string() == name) return c.as_object();
  ADD_FAILURE() << "no case " << name << " in " << file;
  static const json::object kNone;
  return kNone;
}

// The vector's sorted tx_info with its Sig shown as verified_lighter_form
// shows it, after `prefix`.
inline std::string vector_lighter_form(std::string_view prefix, std::string_view name) {
  json::object members =
      json::parse(vector_case("lighter.json", name).at("expected").at("tx_info_sorted_members").as_string()).as_object();
  members["Sig"] = "<verified>";
  return std::string(prefix) + percent_encode(write_json(json::value(members)));
}

// The five digest elements as the vectors write them, 16 hex digits each.
inline std::string digest_hex(const Quintic& digest) {
  std::string out;
  for (std::uint64_t e : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(e >> shift) & 0xf]);
  }
  return out;
}

inline std::string vector_digest_hex(const json::object& vector_case) {
  std::string out;
  for (const json::value& e : vector_case.at("expected").at("digest_elements").as_array())
    out += std::string(e.as_string());
  return out;
}

// The same of the golden row's named vector.
inline std::string vector_digest_hex(std::string_view name) { return vector_digest_hex(vector_case("lighter.json", name)); }

// The vector's signature: the 80 bytes of its "sig_hex".
inline LighterSignature vector_signature(const json::object& expected) {
  LighterSignature sig{};
  const std::string bytes = wallet_vectors::bytes_of(expected.at("sig_hex").as_string());
  EXPECT_EQ(bytes.size(), sig.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), sig.size()), sig.begin());
  return sig;
}

// tests/trade/{file} under VANTREL_SOURCE: compared case by case, or
// written whole when the test ends if `write_variable` is set.
class Golden {
 public:
  Golden(std::string file, const char* write_variable)
      : path_(std::string(std::getenv("VANTREL_SOURCE") ? std::getenv("VANTREL_SOURCE") : ".") + "/tests/trade/" +
              std::move(file)),
        write_(std::getenv(write_variable) != nullptr) {
    if (write_) return;
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    json::value v = json::parse(text.str(), ec);
    EXPECT_FALSE(ec) << "no golden file at " << path_;
    if (!ec && v.is_object()) golden_ = v.as_object();
  }
  ~Golden() {
    if (!write_) return;
    std::ofstream out(path_, std::ios::binary);
    out << write_json(json::value(written_), JsonStyle::pretty) << '\n';
  }
  Golden(const Golden&) = delete;
  Golden& operator=(const Golden&) = delete;

  void check(const std::string& name, json::array requests) {
    if (write_) {
      written_[name] = std::move(requests);
      return;
    }
    const json::value* want = golden_.if_contains(name);
    ASSERT_TRUE(want && want->is_array()) << "no golden row " << name;
    ASSERT_EQ(want->as_array().size(), requests.size()) << name;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(name + ", request " + std::to_string(i));
      const json::object& w = want->as_array()[i].as_object();
      const json::object& g = requests[i].as_object();
      EXPECT_EQ(g.at("method"), w.at("method"));
      EXPECT_EQ(g.at("target"), w.at("target"));
      EXPECT_EQ(write_json(g.at("headers")), write_json(w.at("headers")));
      EXPECT_EQ(g.at("body"), w.at("body"));
    }
  }

 private:
  std::string path_;
  bool write_;
  json::object golden_;
  json::object written_;
};

// A wire table of one operation (cancel, leverage): each row's replies
// scripted at `hosts`, a session of its venue at its clock with its `setup`,
// then `act(session, row)` runs the operation and checks its outcome (false:
// it failed, and the table stops there, as an ASSERT would stop it). What
// reached the mock must be the row's `sent` and the golden record of its
// `name` (the venue id when none); a Lighter submission's form is verified
// and its digest is the vector `lighter_vector`'s. The rows' venue ids go to
// `venues`.
template <class Row, class Act>
void run_wire_table(placement_test::OrderHosts& hosts, const std::vector<Row>& rows, Golden& golden,
                    const LighterForm& lighter, std::string_view lighter_vector, Act act,
                    std::set<std::string>& venues) {
  for (const Row& row : rows) {
    const std::string name = row.name ? row.name : row.venue;
    SCOPED_TRACE(name);
    venues.insert(row.venue);
    for (const Script& s : row.replies) hosts.venue.on(s.method, s.path, placement_test::json_reply(s.body, s.status));
    SessionPtr session = placement_test::order_session(row.venue, row.symbol, row.clock);
    ASSERT_TRUE(session);
    if (row.setup) row.setup(*session);
    const std::size_t before = hosts.venue.requests().size();
    if (!act(session, row)) return;

    std::vector<mock::Request> all = hosts.venue.requests();
    json::object tx_info;
    json::array records = records_since(all, before, &lighter, &tx_info);
    if (!tx_info.empty()) {
      EXPECT_EQ(digest_hex(lighter.digest_of(tx_info)), vector_digest_hex(lighter_vector));
    }
    // The rows write a submission's form as recorded, its Sig verified.
    for (std::size_t i = before; i < all.size(); ++i) all[i].body = records[i - before].at("body").as_string();
    expect_sent(all, before, row.sent);
    golden.check(name, std::move(records));
  }
}

}  // namespace wire_record
