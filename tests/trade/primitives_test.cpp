#include "trade/sign/primitives.h"

#include "trade/sign/request_text.h"
#include "trade/sign/sign.h"

#include "shell/codec.h"
#include "shell/json_parse.h"
#include "shell/json_writer.h"
#include "shell/text.h"
#include "shell/time.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string_view>;
using Pairs = std::vector<KeyValue>;

TEST(SplitKeyValue, SplitsAtTheFirstEquals) {
  EXPECT_EQ(split_key_value("a=b=c"), (KeyValue{"a", "b=c"}));
  EXPECT_EQ(split_key_value("=x"), (KeyValue{"", "x"}));
  EXPECT_EQ(split_key_value("a="), (KeyValue{"a", ""}));
  EXPECT_EQ(split_key_value("flag"), std::nullopt);
  EXPECT_EQ(split_key_value(""), std::nullopt);
}

TEST(QueryItems, DropEmptyPiecesAndTakeCommandApart) {
  struct Case {
    const char* query;
    Items items, without_command;
    std::string_view command;
    Pairs pairs;
  };
  const Case cases[] = {
      {"", {}, {}, "", {}},
      {"&&", {}, {}, "", {}},
      {"a=1&&b=2&", {"a=1", "b=2"}, {"a=1", "b=2"}, "", {{"a", "1"}, {"b", "2"}}},
      {"&a=1", {"a=1"}, {"a=1"}, "", {{"a", "1"}}},
      // CoinW spot: the command item leads whatever its place, later ones are dropped.
      {"command=doTrade&symbol=X", {"command=doTrade", "symbol=X"}, {"symbol=X"}, "command=doTrade",
       {{"command", "doTrade"}, {"symbol", "X"}}},
      {"symbol=X&command=a&command=b", {"symbol=X", "command=a", "command=b"}, {"symbol=X"}, "command=a",
       {{"symbol", "X"}, {"command", "a"}, {"command", "b"}}},
      {"commandx=1&command", {"commandx=1", "command"}, {"commandx=1", "command"}, "", {{"commandx", "1"}}},
      // An item without "=" has no pair; a value keeps its further "=".
      {"flag&sig=ab==&=v&b=", {"flag", "sig=ab==", "=v", "b="}, {"flag", "sig=ab==", "=v", "b="}, "",
       {{"sig", "ab=="}, {"", "v"}, {"b", ""}}},
  };
  Items reused;
  Pairs reused_pairs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(query_items(c.query), c.items);
    EXPECT_EQ(query_items_without_command(c.query), c.without_command);
    EXPECT_EQ(command_item(c.query), c.command);
    EXPECT_EQ(query_pairs(c.query), c.pairs);
    // The filling forms clear what the last request left.
    query_items(c.query, reused);
    EXPECT_EQ(reused, c.items);
    query_items_without_command(c.query, reused);
    EXPECT_EQ(reused, c.without_command);
    query_pairs(c.query, reused_pairs);
    EXPECT_EQ(reused_pairs, c.pairs);
  }
  // The "&" are found sixteen bytes at a time, the last ones overlapping:
  // every placement of one or two of them in texts around those sizes.
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t a = 0; a < size; ++a) {
      for (std::size_t b = a; b < size; b += 7) {
        std::string query(size, 'x');
        for (std::size_t i = 0; i < size; ++i) query[i] = static_cast<char>('a' + i % 26);
        query[a] = '&';
        query[b] = '&';
        Items want;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= size; ++i) {
          if (i < size && query[i] != '&') continue;
          if (i > start) want.push_back(std::string_view(query).substr(start, i - start));
          start = i + 1;
        }
        EXPECT_EQ(query_items(query), want) << query;
      }
    }
  }
}

TEST(SortOrders, WholeItemBytesOrStableByKey) {
  const Items items = {"b=1", "a=2", "ab=0", "a=10", "a", "A=3", "\xc3\xa9=1", "z=1"};
  // Whole item: "a" < "a=10" < "a=2" < "ab=0"; upper case and then the bytes
  // above 0x7f sort as unsigned.
  EXPECT_EQ(sorted_items(items), (Items{"A=3", "a", "a=10", "a=2", "ab=0", "b=1", "z=1", "\xc3\xa9=1"}));
  // By key: equal keys keep their order, the prefix key "a" before "ab".
  EXPECT_EQ(sorted_by_key(items), (Items{"A=3", "a=2", "a=10", "a", "ab=0", "b=1", "z=1", "\xc3\xa9=1"}));
  EXPECT_EQ(sorted_items({}), Items{});
  EXPECT_EQ(sorted_pairs({{"b", "2"}, {"a", "1"}, {"a", "0"}, {"ab", ""}}),
            (Pairs{{"a", "0"}, {"a", "1"}, {"ab", ""}, {"b", "2"}}));

  // Past the in-place sort's reach the order is the same.
  Items many;
  for (int i = 0; i < 40; ++i) many.push_back(Items{"k=1", "a=2", "k=3", "b", "a=0", "kk=1", "k"}[i % 7]);
  Items stable = many;
  std::stable_sort(stable.begin(), stable.end(), [](std::string_view a, std::string_view b) {
    return a.substr(0, a.find('=')) < b.substr(0, b.find('='));
  });
  EXPECT_EQ(sorted_by_key(many), stable);
  EXPECT_EQ(sorted_by_key(Items(many.begin(), many.begin() + 32)),
            [&] {
              Items first(many.begin(), many.begin() + 32);
              std::stable_sort(first.begin(), first.end(), [](std::string_view a, std::string_view b) {
                return a.substr(0, a.find('=')) < b.substr(0, b.find('='));
              });
              return first;
            }());

  std::string joined = "sign:";
  join_items(sorted_by_key(query_items("b=2&a=1")), '&', joined);
  EXPECT_EQ(joined, "sign:a=1&b=2");
  std::string none;
  join_items(Items{}, '&', none);
  EXPECT_EQ(none, "");
}

json::object built_in_order(std::initializer_list<std::pair<std::string_view, json::value>> members) {
  json::object o;
  for (const auto& [k, v] : members) o[k] = v;
  return o;
}

TEST(JsonBodyPairs, KeyOrderAndTextsOfValues) {
  const json::object body = built_in_order({{"market", "KRW-BTC"},
                                            {"side", "bid"},
                                            {"volume", "0.01"},
                                            {"price", 100},
                                            {"ord_type", "limit"},
                                            {"x", 1.0},
                                            {"n", nullptr},
                                            {"t", true}});
  EXPECT_EQ(json_body_pairs(body), (std::vector<std::string>{"market=KRW-BTC", "n=", "ord_type=limit", "price=100",
                                                             "side=bid", "t=", "volume=0.01", "x=1.0"}));
  EXPECT_TRUE(json_body_pairs(json::object{}).empty());
}

TEST(EdgexParamText, SortsMembersAtEveryDepth) {
  json::value nested = built_in_order({{"y", true}, {"b", json::array{1, "x", nullptr}}});
  json::value v = built_in_order({{"z", 1}, {"a", nested}, {"m", nullptr}, {"d", 2.5}, {"w", 2.0}, {"f", false}});
  EXPECT_EQ(edgex_param_text(v), "a=b=1&x&&y=true&d=2.5&f=false&m=&w=2.0&z=1");
  EXPECT_EQ(edgex_param_text(json::object{}), "");
  EXPECT_EQ(edgex_param_text(nullptr), "");
  EXPECT_EQ(edgex_param_text(json::array{}), "");
  EXPECT_EQ(edgex_param_text(json::value("a&b")), "a&b");
  EXPECT_EQ(edgex_param_text(json::value(-7)), "-7");
  EXPECT_EQ(edgex_param_text(json::value(18446744073709551615ull)), "18446744073709551615");
}

TEST(SigningTextOfJson, FlattensWithoutSeparators) {
  // b before a as built: the text follows the key order.
  json::value example = built_in_order({{"b", json::array{1, "x"}}, {"a", nullptr}});
  EXPECT_EQ(signing_text_of_json(example), "anullb1x");

  json::value mixed = built_in_order({{"u", 18446744073709551615ull},
                                      {"s", "a\"b"},
                                      {"nest", built_in_order({{"z", json::array{}}, {"y", json::object{}}})},
                                      {"q", -0.5},
                                      {"p", 2.0},
                                      {"i", -3},
                                      {"t", true},
                                      {"f", false}});
  EXPECT_EQ(signing_text_of_json(mixed), "ffalsei-3nestyzp2.0q-0.5sa\"bttrueu18446744073709551615");

  // A number signs exactly as the body writer sent it.
  for (double d : {2.0, 0.1, 1e21, 1e-7, -0.0, 123456789.125, 1e16}) {
    SCOPED_TRACE(d);
    EXPECT_EQ(signing_text_of_json(json::value(d)), write_json(json::value(d)));
  }
  std::string out = "prefix:";
  signing_text_of_json_to(out, json::value(nullptr));
  EXPECT_EQ(out, "prefix:null");
}

TEST(ErrorText, IsTheParsersComplaintWithoutTheBody) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"{}", ""},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{}\n x", "trailing characters at line 2 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_text(c.text), c.error);
    // The same words and place the network reader reports, there followed by the body.
    Result<json::value> body = parse_json_body(c.text);
    if (*c.error) {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error(), std::string(c.error) + ": " + truncate_chars(utf8_lossy(c.text), 120));
    }
  }
  // The OrangeX login body carries the api-secret: a broken one is not quoted.
  Result<json::value> login = parse_json_request(R"({"params":{"client_secret":"SECRET-5e1f","grant_type")");
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error().find("SECRET-5e1f"), std::string::npos) << login.error();
  EXPECT_EQ(login.error(), error_text(R"({"params":{"client_secret":"SECRET-5e1f","grant_type")"));
  Result<json::value> good = parse_json_request(R"({"a":[1,2]})");
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(write_json(*good), R"({"a":[1,2]})");
}

TEST(UpperHex, IsLowerHexInCapitals) {
  EXPECT_EQ(upper_hex(std::string("\x00\x0f\xab\xff", 4)), "000FABFF");
  EXPECT_EQ(upper_hex(""), "");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string lower = to_hex(all);
  for (char& c : lower) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(upper_hex(all), lower);
  std::string out = "D=";
  upper_hex_to(out, digest_bytes(md5("abc")));
  EXPECT_EQ(out, "D=900150983CD24FB0D6963F7D28E17F72");
}

// The rules parse into the stack and write with their own writer: the
// verdict, the error text and every byte written must be those of the reader
// and of write_json.
TEST(StackJson, ParsesAsTheReaderAndWritesAsTheBodyWriter) {
  const std::string long_text(3000, 'q');  // past the arena and past several sink steps
  const std::vector<std::string> bodies = {
      R"({"instId":"BTC-USDT-SWAP","tdMode":"cross","px":"43567.5","sz":"1","reduceOnly":false})",
      R"({"z":{"y":[1,-2,3.5,2.0,1e2,-0.0,null,true,{}],"x":[]},"a":"\u00e9\/\"\\\n\t\b\f\r\u0001\u001f\u007f"})",
      R"({"u":18446744073709551615,"i":-9223372036854775808,"d":1e21,"e":1e-7,"k":"Ã©â¬"})",
      R"({"a":1,"a":2,"b":{"b":1,"b":[2]}})",
      "{\"long\":\"" + long_text + "\"}",
      " {\"a\" : [ 1 , 2 ] } \n",
      std::string(127, '[') + std::string(127, ']'),
      std::string(128, '[') + std::string(128, ']'),
      "", "x", "{\"a\":1", "[1,]", "{}\n x", "{\"a\":\"\x01\"}", "\"\xff\"", "1e400",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 80));
    Result<json::value> heap = parse_json_request(body);
    JsonArena arena;
    Result<json::value> stack = parse_json_request(body, arena);
    ASSERT_EQ(stack.ok(), heap.ok());
    if (!heap.ok()) {
      EXPECT_EQ(stack.error(), heap.error());
      continue;
    }
    std::string written = "pre:";
    write_sorted_json_to(written, *stack);
    EXPECT_EQ(written, "pre:" + write_json(*heap));
    std::string flat = "pre:";
    signing_text_of_json_to(flat, *stack);
    EXPECT_EQ(flat, "pre:" + signing_text_of_json(*heap));
    // Crypto.com's one walk gives both texts.
    std::string both_flat = "pre:", both_json = "pre:";
    {
      TextSink flat_sink(both_flat), json_sink(both_json);
      put_signing_text_and_json(flat_sink, json_sink, *stack);
    }
    EXPECT_EQ(both_flat, flat);
    EXPECT_EQ(both_json, written);
    std::string params;
    edgex_param_text_to(params, *stack);
    EXPECT_EQ(params, edgex_param_text(*heap));
    if (heap->is_object()) {
      std::string pairs = "pre:";
      json_body_pairs_to(pairs, stack->get_object());
      std::string joined = "pre:";
      for (const std::string& item : json_body_pairs(heap->get_object())) {
        if (joined.size() > 4) joined.push_back('&');
        joined.append(item);
      }
      EXPECT_EQ(pairs, joined);
    }
  }
  // A refused body leaves nothing behind for the next one.
  JsonArena arena;
  ASSERT_FALSE(parse_json_request("{\"a\":[1,", arena).ok());
  Result<json::value> next = parse_json_request("[2]", arena);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(write_json(*next), "[2]");
}

TEST(AppendedTexts, AreTheWholeFormsAfterWhatWasThere) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string out = "x";
    append_json_string(out, one);
    std::string expected = "x";
    write_json_string(expected, one);
    EXPECT_EQ(out, expected) << b;
  }
  // One byte of each kind at every place of a longer text (the writer reads
  // eight bytes at a time where nothing needs an escape).
  for (char special : {'"', '\\', '\n', '\x1f', '\x20', '\x7f', '\x80', '\xff', '!'}) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(19, 'a');
      text.insert(at, 1, special);
      std::string out = "x";
      append_json_string(out, text);
      EXPECT_EQ(out, "x" + json_quoted(text)) << int(special) << " at " << at;
    }
  }

  for (std::string_view bytes : {std::string_view(""), std::string_view("\xfb"), std::string_view("\xfb\xff"),
                                 std::string_view("\xfb\xff\xfe"), std::string_view("hello world")}) {
    SCOPED_TRACE(to_hex(bytes));
    std::string url = "p.";
    append_base64url(url, bytes);
    EXPECT_EQ(url, "p." + to_base64url(bytes));
    EXPECT_EQ(base64_text(bytes), base64_encode(bytes));
    std::string sign = "s=";
    append_base64(sign, bytes);
    EXPECT_EQ(sign, "s=" + base64_encode(bytes));
    std::string hex = "h:";
    append_hex(hex, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(hex, "h:" + to_hex(bytes));
  }

  // The Kraken rules decode their secret this way: the same bytes and the
  // same refusals as base64_decode.
  for (std::string_view text : {"", "QQ", "QQ==", "QUI=", "QUJD", "QUJD====", "=", "Q", "QQ=x", "QU JD", "QUJD\n",
                                "-_-_", "kQH5HW/8p1uGOVjbgWA7FunAmGO8lsSUXNsu3eow76sz84Q18fWxnyRzBHCd3pd5nE9qa99HAZtuZuj6F1huXg=="}) {
    SCOPED_TRACE(text);
    std::string decoded = "k";
    const bool ok = base64_decode_to(decoded, text);
    const std::optional<std::string> expected = base64_decode(text);
    ASSERT_EQ(ok, expected.has_value());
    if (ok) {
      EXPECT_EQ(decoded, "k" + *expected);
    }
  }

  // A sink's text grows past its steps whole.
  std::string long_text = "start";
  std::string expected = "start";
  {
    TextSink sink(long_text);
    for (int i = 0; i < 500; ++i) {
      sink.put(static_cast<char>('a' + i % 26));
      sink.put("0123456789");
      put_decimal(sink, -i);
      expected.push_back(static_cast<char>('a' + i % 26));
      expected += "0123456789" + std::to_string(-i);
    }
  }
  EXPECT_EQ(long_text, expected);
}

}  // namespace

// The stamps every rule writes: Decimal at each change of length and both
// ends of the range, and the ISO time a thread writes from its kept date
// beside the one written whole, across midnight and back.
TEST(StampTexts, AreTheWholeForms) {
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{9}, std::int64_t{10}, std::int64_t{99}, std::int64_t{100},
                         std::int64_t{99999999}, std::int64_t{100000000}, std::int64_t{1700000000123},
                         std::int64_t{-1}, std::int64_t{-100000000}, std::numeric_limits<std::int64_t>::max(),
                         std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(Decimal(v).view(), std::to_string(v));
  }
  for (std::int64_t ms : {std::int64_t{1700000000123}, std::int64_t{1700006399999}, std::int64_t{1700006400000},
                          std::int64_t{1700000000000}, std::int64_t{1700092799001}, std::int64_t{0},
                          std::int64_t{86399999}, std::int64_t{-1}, std::int64_t{253402300800000},
                          std::int64_t{1700000000123}}) {
    char kept[32], whole[32];
    EXPECT_EQ(std::string_view(kept, iso8601_ms_cached(ms, kept)), std::string_view(whole, iso8601_ms_to(ms, whole)))
        << ms;
  }
}

// A flat order body read without a tree writes what the parser's value
// writes, in each of the forms the rules sign; anything the reader is not
// sure of is left to the parser.
TEST(FlatObject, WritesWhatTheParsersValueWritesOrDeclines) {
  const char* accepted[] = {
      "{}",
      " { } ",
      R"({"b":"2","a":1,"c":true,"d":false,"e":null})",
      "{\n\t\"instId\" : \"BTC-USDT\" ,\r\n \"sz\":-12 , \"px\":0}",
      R"({"ab":"x","a":"y","a-b":"z","A":"w","":"empty key"})",
      R"({"n":123456789012345678,"m":-123456789012345678,"s":"~!@#$%^&*()_+{}[]:;'<>,.?/|`"})",
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    FlatObject flat;
    ASSERT_TRUE(read_flat_object(text, flat));
    Result<json::value> v = parse_json_request(text);
    ASSERT_TRUE(v.ok()) << v.error();
    std::string written;
    {
      TextSink sink(written);
      write_flat_json(sink, flat);
    }
    EXPECT_EQ(written, write_json(*v));
    std::string flattened;
    for (const FlatMember& m : flat.all()) flattened.append(m.key()).append(m.value());
    EXPECT_EQ(flattened, signing_text_of_json(*v));

    // The rules that read such a body sign and send what the value gives.
    SignInput in;
    in.api_key = "K";
    in.api_secret = "S";
    in.method = "POST";
    in.path = "/p";
    in.body = text;
    in.ts = 1700000000123;
    in.nonce_ms = 1700000000999;
    in.seq_id = 7;
    std::string exposed;
    in.signed_text = &exposed;
    in.venue = in.family = Venue::edgex_perp;
    ASSERT_TRUE(sign_request(in).ok());
    EXPECT_EQ(exposed, "1700000000123POST/p" + edgex_param_text(*v));
    in.venue = in.family = Venue::cdc_perp;
    in.path = "private/create-order";
    Result<HttpRequest> cdc = sign_request(in);
    ASSERT_TRUE(cdc.ok());
    EXPECT_EQ(exposed, "private/create-order7K" + signing_text_of_json(*v) + "1700000000123");
    EXPECT_NE(cdc->body.find(R"("params":)" + write_json(*v) + R"(,"sig")"), std::string::npos) << cdc->body;
    in.venue = in.family = Venue::whitebit_usdt;
    in.path = "/api/v4/order/new";
    json::object with = v->as_object();
    with["request"] = "/api/v4/order/new";
    with["nonce"] = 1700000000999;
    Result<HttpRequest> whitebit = sign_request(in);
    ASSERT_TRUE(whitebit.ok());
    EXPECT_EQ(whitebit->body, write_json(json::value(with)));
  }
  const char* declined[] = {
      "", "[]", "{", "{}x", R"({"a":1,})", R"({"a":1 "b":2})", R"({"a":1.5})", R"({"a":1e3})", R"({"a":-0})",
      R"({"a":01})", R"({"a":1234567890123456789})", R"({"a":"x\"y"})", R"({"a\n":1})", "{\"a\":\"\xc3\xa9\"}",
      R"({"a":{"b":1}})", R"({"a":[1]})", R"({"a":1,"a":2})", R"({"a":tru})", R"({"a":-})", "{\"a\":\"x\x01\"}",
  };
  for (const char* text : declined) {
    SCOPED_TRACE(text);
    FlatObject flat;
    EXPECT_FALSE(read_flat_object(text, flat));
  }
  // A member the rule adds with escapes (WhiteBIT's request path) is written
  // by the escaping writer, in its sorted place.
  FlatObject flat;
  ASSERT_TRUE(read_flat_object(R"({"z":1,"a":"x"})", flat));
  ASSERT_TRUE(flat.add("m", "p\"q", FlatMember::string));
  ASSERT_TRUE(flat.sort());
  std::string written;
  {
    TextSink sink(written);
    write_flat_json(sink, flat);
  }
  EXPECT_EQ(written, R"({"a":"x","m":"p\"q","z":1})");
  EXPECT_FALSE(flat.add("a", "again", FlatMember::plain) && flat.sort()) << "a key twice";
}

// The kept request's texts are assigned within their room: shorter, longer
// within the capacity, past it, and from a part of the text itself.
TEST(AssignText, IsAssignWhateverTheRoom) {
  std::string text(40, 'x');
  text.reserve(100);
  const std::string values[] = {"short", std::string(90, 'a'), "", std::string(300, 'b')};
  for (const std::string& want : values) {
    assign_text(text, want);
    EXPECT_EQ(text, want);
  }
  text = "0123456789abcdefghij";
  assign_text(text, std::string_view(text).substr(5, 10));
  EXPECT_EQ(text, "56789abcde");
  assign_text(text, std::string_view(text));
  EXPECT_EQ(text, "56789abcde");
}
