/*
 * Drives the reply checker with fixed bodies and compares each outcome, payload or failure text,
 * character by character. One table of rows feeds two tests: the first checks each row exactly,
 * and the fuzz at the end cuts, mutates and corrupts the same bodies and checks only general
 * rules. Between them stand tests of the Binance reading, the Bitget hint, the status helpers, the
 * session form and the debug dump with its masking. The language and the REVIDE_DEBUG variable
 * belong to the whole process, so the fixture clears the variable on both sides of a test and puts
 * Russian back after it. Expected texts in the tables are therefore the Russian ones, unless a
 * test switches first.
 */
#include "trade/session/reply.h"

#include "net/http_client.h"
#include "shell/json_writer.h"
#include "shell/lang.h"
#include "shell/text.h"
#include "trade/session/session.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the table. The fields are filled by position, so a new field in the middle shifts the
// meaning of the existing rows.
struct ReplyCase {
  const char* name;
  // Used twice for a row: as the id handed to the checker and, through family_of, as the enum
  // value that selects the rule.
  const char* family;  // the family id (a spot id here reads by its family's rule too)
  int status;
  std::string body;
  // Written with sorted keys, because write_json sorts them: a body of {"orderId":"1","code":"0"}
  // is expected here as {"code":"0","orderId":"1"}.
  const char* payload;  // write_json of the payload, or nullptr when it fails
  // Left empty beside a null payload, it marks a third kind of row: the reply must pass, and the
  // payload must be written back exactly as the body came.
  std::string error;    // the exact failure text
};

// Gives a balanced body of the asked depth: 3 gives [[[]]]. The table uses 127, which must parse,
// and 128, which must be refused and quoted. The refused one is 256 characters long, so it stays
// under the 300-character limit of a quote and is expected whole.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The rows that use this page build their expected text from the same constant, so the body and
// its quote cannot drift apart when the page is edited.
const std::string kLongHtml = "<html><head><title>520: Web server is returning an unknown error</title></head><body>" +
                              std::string(200, 'x') + "</body></html>";

// Every row of the reply rules, their edge cases, and the bodies that are not JSON.
const std::vector<ReplyCase>& reply_cases() {
  // Built at the first call and shared by both tests that walk it. Most failure texts have the
  // form code, colon, space, message, then the status part. A missing message leaves its place
  // empty, so {"code":0} refused at 200 reads "0:  (HTTP 200 OK)" with two spaces, and a reply
  // with neither part reads ":  (HTTP 200 OK)". Those doubled spaces are part of the exact text
  // and must survive reformatting. Adding a row also adds seeds to the fuzz and shifts the random
  // draws made after it.
  static const std::vector<ReplyCase> cases = {
      // apex_usdt: data decides first; without it a 2xx JSON body with no "code" at all passes.
      {"apex data present beats code and status", "apex_usdt", 400, R"({"data":{"id":"1"},"code":"x"})", R"({"id":"1"})", ""},
      {"apex no data, no code", "apex_usdt", 200, R"({"timeCost":5})", "null", ""},
      {"apex code null counts as present", "apex_usdt", 200, R"({"code":null,"msg":"m"})", nullptr, ": m (HTTP 200 OK)"},
      {"apex refused", "apex_usdt", 200, R"({"code":3,"msg":"bad"})", nullptr, "3: bad (HTTP 200 OK)"},
      {"apex data null", "apex_usdt", 200, R"({"data":null,"code":0})", nullptr, "0:  (HTTP 200 OK)"},
      {"apex 500 without code", "apex_usdt", 500, "{}", nullptr, ":  (HTTP 500 Internal Server Error)"},
      {"apex page", "apex_usdt", 200, "<html></html>", nullptr, "<html></html> (HTTP 200 OK)"},

      // binance_coinm: the status, then the family's verdict: a 2xx page is no
      // reply of the venue, a code beside a 2xx status a refusal.
      {"coinm accepted", "binance_coinm", 200, R"({"orderId":5,"status":"NEW"})", R"({"orderId":5,"status":"NEW"})", ""},
      {"coinm refused", "binance_coinm", 400, R"({"code":-2019,"msg":"Margin is insufficient."})", nullptr,
       "-2019: Margin is insufficient. (HTTP 400 Bad Request)"},
      {"coinm empty 200", "binance_coinm", 200, "", "null", ""},
      {"coinm blank 204", "binance_coinm", 204, " \r\n", "null", ""},
      {"coinm proxy page at 200", "binance_coinm", 200, "<html>proxy login</html>", nullptr,
       "<html>proxy login</html> (HTTP 200 OK)"},
      {"coinm refused at 200", "binance_coinm", 200, R"({"code":-2019,"msg":"Margin is insufficient."})", nullptr,
       "-2019: Margin is insufficient. (HTTP 200 OK)"},
      {"coinm code 200 beside a good answer", "binance_coinm", 200, R"({"code":200,"msg":"done"})",
       R"({"code":200,"msg":"done"})", ""},
      {"coinm cut short at 200", "binance_coinm", 200, R"({"orderId":5,"stat)", nullptr,
       R"({"orderId":5,"stat (HTTP 200 OK))"},
      {"coinm literal null at 200", "binance_coinm", 200, "null", nullptr, "null (HTTP 200 OK)"},

      // bingx_swap: code numerically 0; the listen-key reply has no code and passes.
      {"bingx accepted", "bingx_swap", 200, R"({"code":0,"msg":"","data":{"orderId":1}})", R"({"orderId":1})", ""},
      {"bingx refused", "bingx_swap", 200, R"({"code":80012,"msg":"service unavailable"})", nullptr,
       "80012: service unavailable (HTTP 200 OK)"},
      {"bingx without code", "bingx_swap", 200, R"({"data":{"x":1}})", R"({"x":1})", ""},
      {"bingx listen key", "bingx_spot", 200, R"({"listenKey":"a8ea75681542e66f1a50a1616dd06ed77dab61baa0c296bca03a9b13ee5f2dd7"})",
       "null", ""},
      {"bingx text 0 at 500", "bingx_swap", 500, R"({"code":"0","data":[1]})", "[1]", ""},
      {"bingx page", "bingx_swap", 200, "oops", nullptr, "oops (HTTP 200 OK)"},
      {"bingx literal null", "bingx_swap", 200, "null", nullptr, "null (HTTP 200 OK)"},

      // bitfinex_perp: an ["error", code, text] row, else the status.
      {"bitfinex accepted", "bitfinex_perp", 200, "[[1,2]]", "[[1,2]]", ""},
      {"bitfinex error row", "bitfinex_spot", 500, R"(["error",10020,"price: invalid"])", nullptr,
       "10020: price: invalid (HTTP 500 Internal Server Error)"},
      {"bitfinex error row at 200", "bitfinex_perp", 200, R"(["error",10001,"x"])", nullptr, "10001: x (HTTP 200 OK)"},
      {"bitfinex 400 short array", "bitfinex_perp", 400, "[1]", nullptr, ":  (HTTP 400 Bad Request)"},
      {"bitfinex page at 200", "bitfinex_perp", 200, "<html></html>", nullptr, "<html></html> (HTTP 200 OK)"},
      {"bitfinex empty 200", "bitfinex_perp", 200, "", "null", ""},

      // bitget_usdt: only the text "00000" (the 40084 hint has its own test).
      {"bitget accepted", "bitget_usdt", 200, R"({"code":"00000","msg":"success","data":{"orderId":"1"}})",
       R"({"orderId":"1"})", ""},
      {"bitget refused", "bitget_spot", 400, R"({"code":"40762","msg":"The order amount exceeds the balance"})", nullptr,
       "40762: The order amount exceeds the balance (HTTP 400 Bad Request)"},
      {"bitget number 0", "bitget_usdt", 200, R"({"code":0,"data":1})", nullptr, "0:  (HTTP 200 OK)"},
      {"bitget body beats 500", "bitget_usdt", 500, R"({"code":"00000","data":[]})", "[]", ""},
      {"bitget bad UTF-8 in msg", "bitget_usdt", 400, "{\"code\":\"40762\",\"msg\":\"bad \xff\"}", nullptr,
       "40762: bad \xEF\xBF\xBD (HTTP 400 Bad Request)"},

      // bitunix_usdt.
      {"bitunix accepted", "bitunix_usdt", 200, R"({"code":0,"data":{"orderId":"1"}})", R"({"orderId":"1"})", ""},
      {"bitunix refused", "bitunix_spot", 200, R"({"code":10003,"msg":"param error"})", nullptr, "10003: param error (HTTP 200 OK)"},
      {"bitunix empty", "bitunix_usdt", 200, "", nullptr, ":  (HTTP 200 OK)"},

      // blofin_usdt: "0" envelope, and the first row's own code.
      {"blofin accepted", "blofin_usdt", 200, R"({"code":"0","msg":"","data":[{"orderId":"1","code":"0","msg":""}]})",
       R"([{"code":"0","msg":"","orderId":"1"}])", ""},
      {"blofin row refused", "blofin_usdt", 200, R"({"code":"0","data":[{"code":"102015","msg":"Insufficient"}]})", nullptr,
       "102015: Insufficient (HTTP 200 OK)"},
      {"blofin refused", "blofin_usdt", 401, R"({"code":"152409","msg":"bad sign"})", nullptr,
       "152409: bad sign (HTTP 401 Unauthorized)"},
      {"blofin row code a number", "blofin_usdt", 200, R"({"code":"0","data":[{"code":0}]})", R"([{"code":0}])", ""},
      {"blofin data an object", "blofin_usdt", 200, R"({"code":"0","data":{}})", "{}", ""},

      // cdc_perp: the integer 0 only.
      {"cdc accepted", "cdc_perp", 200, R"({"id":1,"method":"private/create-order","code":0,"result":{"order_id":"1"}})",
       R"({"order_id":"1"})", ""},
      {"cdc text 0", "cdc_spot", 200, R"({"code":"0","result":{}})", nullptr, "0:  (HTTP 200 OK)"},
      {"cdc float 0", "cdc_perp", 200, R"({"code":0.0,"result":{}})", nullptr, "0.0:  (HTTP 200 OK)"},
      {"cdc refused", "cdc_perp", 401, R"({"code":40101,"message":"Authentication failure"})", nullptr,
       "40101: Authentication failure (HTTP 401 Unauthorized)"},

      // coinw_spot: the text of code is "200".
      {"coinw spot text 200", "coinw_spot", 200, R"({"code":"200","data":{"id":1}})", R"({"id":1})", ""},
      {"coinw spot number 200", "coinw_spot", 200, R"({"code":200,"data":[]})", "[]", ""},
      {"coinw spot refused", "coinw_spot", 200, R"({"code":500,"msg":"fail"})", nullptr, "500: fail (HTTP 200 OK)"},
      {"coinw spot msg not a text", "coinw_spot", 200, R"({"code":"5001","msg":7,"message":"balance"})", nullptr,
       "5001: balance (HTTP 200 OK)"},

      // coinw_usdt: "code" must be there.
      {"coinw accepted", "coinw_usdt", 200, R"({"code":0,"data":{"value":"1"}})", R"({"value":"1"})", ""},
      {"coinw without code", "coinw_usdt", 200, R"({"data":{}})", nullptr, ":  (HTTP 200 OK)"},
      {"coinw refused", "coinw_usdt", 200, R"({"code":9002,"msg":"param error"})", nullptr, "9002: param error (HTTP 200 OK)"},
      {"coinw code null is present", "coinw_usdt", 200, R"({"code":null,"data":1})", "1", ""},

      // edgex_perp: "SUCCESS"; errorParam written key-sorted.
      {"edgex accepted", "edgex_perp", 200, R"({"code":"SUCCESS","data":{"orderId":"1"}})", R"({"orderId":"1"})", ""},
      {"edgex refused", "edgex_perp", 200, R"({"code":"INVALID_PARAM","msg":"bad","errorParam":{}})", nullptr,
       "INVALID_PARAM: bad (HTTP 200 OK)"},
      {"edgex errorParam sorted", "edgex_perp", 200, R"({"code":"ORDER_FAILED","errorParam":{"z":1,"a":"x"}})", nullptr,
       R"(ORDER_FAILED: {"a":"x","z":1} (HTTP 200 OK))"},
      {"edgex page", "edgex_perp", 502, "<html>Bad Gateway</html>", nullptr,
       "<html>Bad Gateway</html> (HTTP 502 Bad Gateway)"},

      // gate_usdt: the status decides.
      {"gate empty 201", "gate_usdt", 201, "", "null", ""},
      {"gate accepted", "gate_spot", 200, R"({"id":1})", R"({"id":1})", ""},
      // gate_spot: its refusal may come with a 2xx status; its spot API
      // always answers with JSON.
      {"gate spot label inside a 200", "gate_spot", 200, R"({"label":"BALANCE_NOT_ENOUGH","message":"Not enough balance"})",
       nullptr, "BALANCE_NOT_ENOUGH: Not enough balance (HTTP 200 OK)"},
      {"gate spot empty 200", "gate_spot", 200, "", nullptr, "пустой ответ (HTTP 200 OK)"},
      {"gate spot page inside a 200", "gate_spot", 200, "<html>portal</html>", nullptr,
       "<html>portal</html> (HTTP 200 OK)"},
      {"gate refused", "gate_usdt", 400, R"({"label":"INVALID_PARAM_VALUE","message":"invalid argument"})", nullptr,
       "INVALID_PARAM_VALUE: invalid argument (HTTP 400 Bad Request)"},
      {"gate page at 200", "gate_usdt", 200, "<html>captive portal</html>", nullptr,
       "<html>captive portal</html> (HTTP 200 OK)"},
      {"gate list", "gate_usdt", 200, "[]", "[]", ""},
      {"gate 127 levels deep", "gate_usdt", 200, nested_arrays(127), nullptr, ""},  // payload checked apart
      {"gate past the parser's depth", "gate_usdt", 200, nested_arrays(128), nullptr,
       nested_arrays(128) + " (HTTP 200 OK)"},

      // grvt_perp: 2xx and a result.
      {"grvt accepted", "grvt_perp", 200, R"({"result":{"order_id":"1"}})", R"({"order_id":"1"})", ""},
      {"grvt result null", "grvt_perp", 200, R"({"result":null})", nullptr, ":  (HTTP 200 OK)"},
      {"grvt refused", "grvt_perp", 401, R"({"code":1000,"message":"You need to authenticate","status":401})", nullptr,
       "1000: You need to authenticate (HTTP 401 Unauthorized)"},
      {"grvt error member", "grvt_perp", 400, R"({"code":2000,"error":"bad"})", nullptr, "2000: bad (HTTP 400 Bad Request)"},
      {"grvt result at 500", "grvt_perp", 500, R"({"result":{"x":1}})", nullptr, ":  (HTTP 500 Internal Server Error)"},

      // htx_linear: "ok" or the integer 200; either spelling of the error members.
      {"htx ok", "htx_linear", 200, R"({"status":"ok","data":{"order_id":1}})", R"({"order_id":1})", ""},
      {"htx code 200", "htx_spot", 200, R"({"code":200,"data":[1]})", "[1]", ""},
      {"htx refused", "htx_linear", 200, R"({"status":"error","err_code":1047,"err_msg":"Insufficient margin available."})",
       nullptr, "1047: Insufficient margin available. (HTTP 200 OK)"},
      {"htx spot spelling", "htx_spot", 200,
       R"({"status":"error","err-code":"api-signature-not-valid","err-msg":"Signature not valid"})", nullptr,
       "api-signature-not-valid: Signature not valid (HTTP 200 OK)"},
      {"htx null first spelling", "htx_linear", 200, R"({"status":"error","err_code":null,"err-code":"x","err_msg":"m"})",
       nullptr, "x: m (HTTP 200 OK)"},
      {"htx code text 200", "htx_linear", 200, R"({"code":"200"})", nullptr, ":  (HTTP 200 OK)"},

      // kraken_perp: the message alone.
      {"kraken futures accepted", "kraken_perp", 200, R"({"result":"success","sendStatus":{"status":"placed"}})",
       R"({"result":"success","sendStatus":{"status":"placed"}})", ""},
      {"kraken futures refused", "kraken_perp", 200, R"({"result":"error","error":"apiLimitExceeded"})", nullptr,
       "apiLimitExceeded (HTTP 200 OK)"},
      {"kraken futures page", "kraken_perp", 502, "<html></html>", nullptr, "<html></html> (HTTP 502 Bad Gateway)"},

      // kraken_spot: the error list, or the first 200 characters of a JSON body
      // without one (a page is quoted to 300, as for every family).
      {"kraken spot empty errors at 500", "kraken_spot", 500, R"({"error":[],"result":{"txid":["A"]}})", R"({"txid":["A"]})", ""},
      {"kraken spot two errors", "kraken_spot", 200, R"({"error":["EOrder:Insufficient funds","EGeneral:Invalid arguments"]})",
       nullptr, "EOrder:Insufficient funds, EGeneral:Invalid arguments (HTTP 200 OK)"},
      {"kraken spot page at 520", "kraken_spot", 520, kLongHtml, nullptr,
       kLongHtml.substr(0, 300) + " (HTTP 520 <unknown status code>)"},
      {"kraken spot no error member", "kraken_spot", 200, R"({"result":{}})", nullptr, R"({"result":{}} (HTTP 200 OK))"},
      {"kraken spot bad bytes", "kraken_spot", 520, "\xff\xfe" "abc", nullptr,
       "\xEF\xBF\xBD\xEF\xBF\xBD" "abc (HTTP 520 <unknown status code>)"},

      // lbank_spot: true or "true".
      {"lbank true", "lbank_spot", 200, R"({"result":true,"data":{"order_id":"1"},"error_code":0})", R"({"order_id":"1"})", ""},
      {"lbank text true", "lbank_spot", 200, R"({"result":"true","data":[]})", "[]", ""},
      {"lbank refused", "lbank_spot", 200, R"({"result":false,"error_code":10008,"msg":"insufficient"})", nullptr,
       "10008: insufficient (HTTP 200 OK)"},
      {"lbank text false", "lbank_spot", 200, R"({"result":"false","error_code":10022})", nullptr, "10022:  (HTTP 200 OK)"},

      // lighter_perp: an integer code other than 0 and 200 fails; a text code passes.
      {"lighter code 200", "lighter_perp", 200, R"({"code":200,"message":"ok","x":1})", R"({"code":200,"message":"ok","x":1})", ""},
      {"lighter refused", "lighter_perp", 200, R"({"code":21000,"message":"bad nonce"})", nullptr, "21000: bad nonce (HTTP 200 OK)"},
      {"lighter code as text", "lighter_perp", 200, R"({"code":"21000","message":"m"})", R"({"code":"21000","message":"m"})", ""},
      {"lighter code 0", "lighter_perp", 200, R"({"code":0})", R"({"code":0})", ""},
      {"lighter float code", "lighter_perp", 200, R"({"code":1.0})", R"({"code":1.0})", ""},
      {"lighter 400", "lighter_perp", 400, R"({"code":200})", nullptr, "200:  (HTTP 400 Bad Request)"},
      {"lighter empty", "lighter_perp", 200, "", nullptr, ":  (HTTP 200 OK)"},
      {"lighter without code", "lighter_perp", 200, R"({"accounts":[]})", R"({"accounts":[]})", ""},

      // mexc_usdt: the boolean true.
      {"mexc accepted", "mexc_usdt", 200, R"({"success":true,"code":0,"data":"7"})", R"("7")", ""},
      {"mexc refused", "mexc_usdt", 200, R"({"success":false,"code":2009,"message":"position not exist"})", nullptr,
       "2009: position not exist (HTTP 200 OK)"},
      {"mexc text true", "mexc_usdt", 200, R"({"success":"true","data":1})", nullptr, ":  (HTTP 200 OK)"},

      // okx_swap: "0" envelope and the first row's sCode.
      {"okx accepted", "okx_swap", 200, R"({"code":"0","msg":"","data":[{"ordId":"1","sCode":"0","sMsg":""}]})",
       R"([{"ordId":"1","sCode":"0","sMsg":""}])", ""},
      {"okx row refused", "okx_spot", 200,
       R"({"code":"0","data":[{"sCode":"51008","sMsg":"Order failed. Insufficient USDT balance in account."}]})", nullptr,
       "51008: Order failed. Insufficient USDT balance in account. (HTTP 200 OK)"},
      {"okx row without sCode", "okx_swap", 200, R"({"code":"0","data":[{"ordId":"1"}]})", R"([{"ordId":"1"}])", ""},
      {"okx row sCode a number", "okx_swap", 200, R"({"code":"0","data":[{"sCode":51008,"sMsg":"M"}]})",
       R"([{"sCode":51008,"sMsg":"M"}])", ""},
      {"okx code number 0", "okx_swap", 200, R"({"code":0,"data":[]})", nullptr, "0:  (HTTP 200 OK)"},
      {"okx batch refused names the row", "okx_swap", 200,
       R"({"code":"1","msg":"Operation failed.","data":[{"sCode":"51000","sMsg":"Parameter error"}]})", nullptr,
       "51000: Parameter error (HTTP 200 OK)"},
      {"okx refused", "okx_swap", 401, R"({"code":"50113","msg":"Invalid Sign","data":[]})", nullptr,
       "50113: Invalid Sign (HTTP 401 Unauthorized)"},
      // A page that is not the venue's is quoted, cut at 300 characters.
      {"okx portal page at 200", "okx_swap", 200, kLongHtml, nullptr, kLongHtml.substr(0, 300) + " (HTTP 200 OK)"},
      {"okx cut short at 200", "okx_swap", 200, R"({"code":"0","data":[{"ordId")", nullptr,
       R"({"code":"0","data":[{"ordId" (HTTP 200 OK))"},

      // orangex_usdt: no error member, and JSON.
      {"orangex accepted", "orangex_usdt", 200, R"({"jsonrpc":"2.0","id":1,"result":{"order":{}}})", R"({"order":{}})", ""},
      {"orangex refused", "orangex_usdt", 200, R"({"jsonrpc":"2.0","id":1,"error":{"code":10001,"message":"bad"}})", nullptr,
       "10001: bad (HTTP 200 OK)"},
      {"orangex error null", "orangex_usdt", 200, R"({"error":null,"result":5})", "5", ""},
      {"orangex empty", "orangex_usdt", 200, "", nullptr, ":  (HTTP 200 OK)"},

      // phemex_usdt: numerically 0, which a text that is no number also is.
      {"phemex accepted", "phemex_usdt", 200, R"({"code":0,"msg":"","data":{"orderID":"1"}})", R"({"orderID":"1"})", ""},
      {"phemex refused", "phemex_spot", 200, R"({"code":10500,"msg":"TE_NO_ENOUGH_AVAILABLE_BALANCE"})", nullptr,
       "10500: TE_NO_ENOUGH_AVAILABLE_BALANCE (HTTP 200 OK)"},
      {"phemex code not a number", "phemex_usdt", 200, R"({"code":"abc"})", "null", ""},

      // upbit_krw: 2xx without error; a 2xx page is no reply of the venue.
      {"upbit accepted", "upbit_krw", 201, R"({"uuid":"1"})", R"({"uuid":"1"})", ""},
      {"upbit refused", "bithumb_krw", 400,
       R"({"error":{"name":"insufficient_funds_bid","message":"주문가능한 금액(KRW)이 부족합니다."}})", nullptr,
       "insufficient_funds_bid: 주문가능한 금액(KRW)이 부족합니다. (HTTP 400 Bad Request)"},
      {"upbit error at 200", "upbit_krw", 200, R"({"error":{"name":"x","message":"y"}})", nullptr, "x: y (HTTP 200 OK)"},
      {"upbit page at 200", "upbit_krw", 200, "<html></html>", nullptr, "<html></html> (HTTP 200 OK)"},
      {"upbit empty 200", "upbit_krw", 200, "", "null", ""},
      {"upbit error null", "upbit_krw", 200, R"({"error":null,"a":1})", R"({"a":1,"error":null})", ""},

      // weex_usdt: 2xx JSON whose success is not false.
      {"weex accepted", "weex_usdt", 200, R"({"orderId":"1"})", R"({"orderId":"1"})", ""},
      {"weex success false", "weex_spot", 200, R"({"success":false,"errorCode":"40001","errorMessage":"bad"})", nullptr,
       "40001: bad (HTTP 200 OK)"},
      {"weex 400", "weex_usdt", 400, R"({"code":"40017","msg":"Parameter verification failed"})", nullptr,
       "40017: Parameter verification failed (HTTP 400 Bad Request)"},
      {"weex empty", "weex_usdt", 200, "", nullptr, ":  (HTTP 200 OK)"},
      {"weex 400 success false", "weex_usdt", 400, R"({"success":false,"errorCode":"1"})", nullptr,
       ":  (HTTP 400 Bad Request)"},
      {"weex success true", "weex_usdt", 200, R"({"success":true})", R"({"success":true})", ""},

      // whitebit_usdt: errors written key-sorted when message is null.
      {"whitebit accepted", "whitebit_usdt", 200, R"({"orderId":1})", R"({"orderId":1})", ""},
      {"whitebit errors sorted", "whitebit_spot", 422,
       R"({"code":30,"message":null,"errors":{"market":["Market is not available"],"amount":["Amount must be greater than 0.001"]}})",
       nullptr,
       R"(30: {"amount":["Amount must be greater than 0.001"],"market":["Market is not available"]} (HTTP 422 Unprocessable Entity))"},
      {"whitebit code 0", "whitebit_usdt", 200, R"({"code":0,"x":1})", R"({"code":0,"x":1})", ""},
      {"whitebit refused", "whitebit_usdt", 200, R"({"code":1,"message":"Validation failed"})", nullptr,
       "1: Validation failed (HTTP 200 OK)"},
      {"whitebit page", "whitebit_usdt", 502, "<html></html>", nullptr, "<html></html> (HTTP 502 Bad Gateway)"},
      {"whitebit code text 0", "whitebit_usdt", 200, R"({"code":"0"})", R"({"code":"0"})", ""},

      // xt_spot: rc and the first of ma.
      {"xt spot accepted", "xt_spot", 200, R"({"rc":0,"mc":"SUCCESS","ma":[],"result":{"orderId":"1"}})", R"({"orderId":"1"})", ""},
      {"xt spot refused", "xt_spot", 200, R"({"rc":1,"mc":"AUTH_104","ma":["sign error","x"]})", nullptr,
       "AUTH_104: sign error (HTTP 200 OK)"},
      {"xt spot without rc", "xt_spot", 401, R"({"code":"401","msg":"denied"})", nullptr, ":  (HTTP 401 Unauthorized)"},
      {"xt spot ma not a list", "xt_spot", 200, R"({"rc":1,"mc":"X","ma":"notarray"})", nullptr, "X:  (HTTP 200 OK)"},

      // xt_usdt: error.code and error.msg, else msgInfo.
      {"xt accepted", "xt_usdt", 200, R"({"returnCode":0,"msgInfo":"success","error":null,"result":"1"})", R"("1")", ""},
      {"xt refused", "xt_usdt", 200,
       R"({"returnCode":1,"msgInfo":"failure","error":{"code":"invalid_symbol","msg":"invalid symbol"}})", nullptr,
       "invalid_symbol: invalid symbol (HTTP 200 OK)"},
      {"xt without returnCode", "xt_usdt", 200, R"({"result":"1"})", nullptr, ":  (HTTP 200 OK)"},
      {"xt error null", "xt_usdt", 200, R"({"returnCode":1,"msgInfo":"failure","error":null})", nullptr,
       ": failure (HTTP 200 OK)"},
      {"xt error msg null", "xt_usdt", 200, R"({"returnCode":1,"msgInfo":"failure","error":{"code":"c","msg":null}})", nullptr,
       "c: failure (HTTP 200 OK)"},

      // The default: KuCoin's envelope, and the families without a rule of their own.
      {"kucoin accepted", "kucoin_usdt", 200, R"({"code":"200000","data":{"orderId":"1"}})", R"({"orderId":"1"})", ""},
      {"kucoin spot page at 502", "kucoin_spot", 502, "<html><body>502 Bad Gateway</body></html>", nullptr,
       "<html><body>502 Bad Gateway</body></html> (HTTP 502 Bad Gateway)"},
      {"kucoin code a number", "kucoin_usdt", 200, R"({"code":200000})", nullptr, "200000:  (HTTP 200 OK)"},
      {"kucoin refused", "kucoin_usdt", 200, R"({"code":"400100","msg":"Balance insufficient!"})", nullptr,
       "400100: Balance insufficient! (HTTP 200 OK)"},
      {"hyperliquid reads as the default", "hyperliquid", 200, R"({"code":"200000","data":1})", "1", ""},
      {"reason phrase of 429", "kucoin_usdt", 429, R"({"code":"429000","msg":"Too many requests"})", nullptr,
       "429000: Too many requests (HTTP 429 Too Many Requests)"},
  };
  // A reference to the static table: callers may keep references to its rows, as the loops below
  // do, without copying the bodies.
  return cases;
}

// Turns a row's id into the enum value. An unknown id records a failure but does not stop the
// test; the fallback only gives the caller a valid value to go on with, so the remaining rows are
// still run and the id is named in the output.
Venue family_of(const char* id) {
  std::optional<Venue> v = venue_from_id(id);
  EXPECT_TRUE(v) << id;
  return v.value_or(Venue::kucoin_usdt);
}

// Holds the process-wide state the checker reads. A test here may set the variable or switch the
// language and leave early through a fatal assertion, since TearDown still runs afterwards.
class VenueReply : public testing::Test {
 protected:
  // A REVIDE_DEBUG inherited from the shell that started the tests would otherwise make each reply
  // print a dump, and the test that expects silence at first would fail.
  void SetUp() override { ::unsetenv("REVIDE_DEBUG"); }
  void TearDown() override {
    ::unsetenv("REVIDE_DEBUG");
    // Rows such as the empty gate_spot reply expect Russian text, and SetUp does not choose a
    // language. A test that left English on would break whichever of these ran next.
    set_english(false);
  }
};

// A row with the wrong outcome ends the whole test through a fatal assertion, because reading a
// payload or an error that is not there makes no sense. A row with the right outcome but the wrong
// text is only recorded, and the next rows still run.
TEST_F(VenueReply, EveryFamilyRuleGivesPayloadOrExactText) {
  for (const ReplyCase& c : reply_cases()) {
    SCOPED_TRACE(c.name);
    Result<json::value> r = check_venue_reply(c.family, family_of(c.family), c.status, c.body);
    // Separates the three kinds of row. A payload means success; no payload and no error text also
    // means success, compared with the body itself; no payload with an error text means failure. A
    // row meant to fail but given an empty error would therefore be tested as one that must pass.
    if (c.payload || c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      if (c.payload) {
        EXPECT_EQ(write_json(*r), c.payload);
      } else {
        // Reached by the row nested 127 levels deep. Empty nested arrays have one compact
        // spelling, so the body can serve as its own expected output. A body with unsorted object
        // keys or extra spaces would not match here.
        EXPECT_EQ(write_json(*r), c.body);
      }
    } else {
      ASSERT_FALSE(r.ok()) << write_json(*r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// The one reading of every Binance-signed road (USD-M, COIN-M, AsterDex, the
// spot ids): a 2xx says nothing until the body is read.
TEST_F(VenueReply, BinanceFamilyReadsTheBodyOfA2xx) {
  // 200,000 characters that must come back as an ordinary failure. The expected text keeps only
  // the first 300 of them, so the size of the body does not reach the error.
  const std::string deep = std::string(100000, '{') + std::string(100000, '}');
  // Shows that the key is masked before the page is cut. After masking, the text begins with 20
  // characters, "<html><body>key *** ", and 280 dots fill it up to 300. Cutting first would keep
  // 31 characters with the full key and 269 dots, and masking after that would leave only 289
  // characters, so the expected text would not match.
  const std::string page = "<html><body>key KEY-0123456789 " + std::string(400, '.') + "</body></html>";
  // One body read at status 200. The needs field says how much the caller requires of it: with
  // verdict, a reply without a refusing code is enough; with order, the reply must also carry an
  // id and a status that is not empty.
  struct Case {
    const char* name;
    std::string body;
    BinanceNeeds needs;
    std::string error;  // empty: accepted
  };
  // The same leverage body appears under both needs, accepted as a verdict and refused as an
  // order. An id with a status outranks a code beside them, so the row with code -1 passes.
  // Refusals found inside the JSON carry no status part, while a body that cannot be read is
  // quoted after "HTTP 200 OK: ", unlike the texts of check_venue_reply, which put the status
  // last.
  const Case cases[] = {
      {"an order", R"({"orderId":5,"status":"NEW"})", BinanceNeeds::order, ""},
      {"an order with a text id", R"({"orderId":"5","status":"FILLED"})", BinanceNeeds::order, ""},
      {"a refusal beside a 200", R"({"code":-2019,"msg":"Margin is insufficient."})", BinanceNeeds::verdict,
       "-2019: Margin is insufficient."},
      {"MEXC's positive code", R"({"code":30004,"msg":"Insufficient position"})", BinanceNeeds::verdict,
       "30004: Insufficient position"},
      {"the codes beside a good answer", R"({"code":200,"msg":"ok"})", BinanceNeeds::verdict, ""},
      {"code 0", R"({"code":0,"leverage":5})", BinanceNeeds::verdict, ""},
      {"a code beside the order is the order's", R"({"orderId":5,"status":"NEW","code":-1})", BinanceNeeds::order, ""},
      {"a code written as a text is no verdict", R"({"code":"-2019"})", BinanceNeeds::verdict, ""},
      {"a leverage reply", R"({"leverage":5,"symbol":"BTCUSDT"})", BinanceNeeds::verdict, ""},
      {"a leverage reply is no order", R"({"leverage":5,"symbol":"BTCUSDT"})", BinanceNeeds::order,
       R"(в ответе биржи нет orderId/status: {"leverage":5,"symbol":"BTCUSDT"})"},
      {"an order without a status", R"({"orderId":5})", BinanceNeeds::order,
       R"(в ответе биржи нет orderId/status: {"orderId":5})"},
      {"an empty status", R"({"orderId":5,"status":""})", BinanceNeeds::order,
       R"(в ответе биржи нет orderId/status: {"orderId":5,"status":""})"},
      {"a null id", R"({"orderId":null,"status":"NEW"})", BinanceNeeds::order,
       R"(в ответе биржи нет orderId/status: {"orderId":null,"status":"NEW"})"},
      {"a list is no order", "[]", BinanceNeeds::order, "в ответе биржи нет orderId/status: []"},
      {"an empty body", "", BinanceNeeds::verdict, "HTTP 200 OK: "},
      {"a cut body", R"({"orderId":5,"sta)", BinanceNeeds::order, R"(HTTP 200 OK: {"orderId":5,"sta)"},
      {"a page, the key masked and the page cut", page, BinanceNeeds::verdict,
       "HTTP 200 OK: " + std::string("<html><body>key *** ") + std::string(300 - 20, '.')},
      {"100 000 levels deep", deep, BinanceNeeds::order, "HTTP 200 OK: " + std::string(300, '{')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument lists the texts to hide. Only the page row contains this one, so the other
    // rows also show that a quote is left alone when nothing in it matches.
    Result<json::value> r = read_binance_reply(200, c.body, c.needs, {"KEY-0123456789"});
    if (c.error.empty()) {
      // Accepted rows are checked for acceptance only; the value that comes back is not compared.
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // The table above expects Russian, so the switch comes after the loop. The check is called here
  // directly on a parsed value, without status or secrets, and must produce the same sentence in
  // the other language.
  set_english(true);
  Result<> en = check_binance_reply(json::parse("{}"), BinanceNeeds::order);
  ASSERT_FALSE(en.ok());
  EXPECT_EQ(en.error(), "no orderId/status in the venue's reply: {}");
}

TEST_F(VenueReply, BitgetClassicHintInTheCurrentLanguage) {
  // The code counts both as a text and as a number, and both spellings must give the same
  // sentence.
  for (const char* body : {R"({"code":"40084","msg":"M"})", R"({"code":40084,"msg":"M"})"}) {
    SCOPED_TRACE(body);
    set_english(true);
    // The language is switched before each call and not between a call and its comparison, because
    // the hint is built into the error text when the reply is read.
    Result<json::value> en = check_venue_reply("bitget_usdt", Venue::bitget_usdt, 400, body);
    ASSERT_FALSE(en.ok());
    EXPECT_EQ(en.error(),
              "40084: M. For a Classic account, select Classic in the Bitget connection settings. (HTTP 400 Bad Request)");
    set_english(false);
    // The id names the spot venue while the family stays bitget_usdt. The hint must appear all the
    // same, so it follows the family and not the id.
    Result<json::value> ru = check_venue_reply("bitget_spot", Venue::bitget_usdt, 400, body);
    ASSERT_FALSE(ru.ok());
    EXPECT_EQ(ru.error(),
              "40084: M. Для аккаунта Classic выбери Classic в настройках подключения Bitget. (HTTP 400 Bad Request)");
  }
  // Another code, or the hint's code in another family, gets no hint.
  set_english(true);
  // The hint needs both the code and the family. A neighbouring code in the same family gets the
  // plain text, and the next check sends the very same code and message through KuCoin's rule and
  // also gets the plain text.
  EXPECT_EQ(check_venue_reply("bitget_usdt", Venue::bitget_usdt, 400, R"({"code":"40085","msg":"M"})").error(),
            "40085: M (HTTP 400 Bad Request)");
  EXPECT_EQ(check_venue_reply("kucoin_usdt", Venue::kucoin_usdt, 400, R"({"code":"40084","msg":"M"})").error(),
            "40084: M (HTTP 400 Bad Request)");
}

TEST_F(VenueReply, StatusTextsAndHelpers) {
  EXPECT_EQ(http_status_text(200), "200 OK");
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  // A status without a known phrase keeps its number, so error texts built from it still tell such
  // replies apart. Zero is treated the same way below.
  EXPECT_EQ(http_status_text(520), "520 <unknown status code>");
  EXPECT_EQ(http_status_text(0), "0 <unknown status code>");
  EXPECT_EQ(venue_http_error(503, "x: y").text, "x: y (HTTP 503 Service Unavailable)");
  // With an empty text the separating space stays, so the result begins with a space. This helper
  // adds the status part whatever the status is, 200 included.
  EXPECT_EQ(venue_http_error(200, "").text, " (HTTP 200 OK)");

  // One member of each kind that matters to the lookup: null, a number, a text and an array. The
  // lookup takes the first name that is present and not null, and gives an empty text when neither
  // name qualifies.
  json::value v = json::parse(R"({"a":null,"b":7,"c":"t","d":[1]})");
  EXPECT_EQ(field_or(v, "a", "b"), "7");  // null falls through
  EXPECT_EQ(field_or(v, "c", "b"), "t");
  EXPECT_EQ(field_or(v, "x", "y"), "");
  EXPECT_EQ(field_or(v, "d", "b"), "");  // present and not null: its text, empty for an array
  // A value that is not an object has no members to look up, so the answer is empty and nothing is
  // thrown. Callers can pass any JSON value without checking its kind first.
  EXPECT_EQ(field_or(json::value(3), "a", "b"), "");
}

// The reader's session form: the family comes from the session, a reply that
// never arrived is the client's own text, with no dump.
TEST_F(VenueReply, SessionFormPassesTransportTextsUnchanged) {
  // Filled by hand with a venue that differs from its family, as with a spot id read by the swap
  // rule.
  FuturesSession session;
  session.venue = Venue::okx_spot;
  session.family = Venue::okx_swap;
  session.venue_id = "okx_spot";
  session.family_id = "okx_swap";

  HttpResponse reply;
  reply.status = 200;
  reply.reason = "OK";
  // The row has no sCode, which the OKX rule accepts, so the call returns the data member and not
  // the whole envelope.
  reply.body = R"({"code":"0","data":[{"ordId":"9"}]})";
  Result<json::value> ok = check_venue_reply(session, Result<HttpResponse>(reply));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(write_json(*ok), R"([{"ordId":"9"}])");

  ::setenv("REVIDE_DEBUG", "", 1);
  // The variable has just been set, so the silence checked below means that no dump was made for
  // this case and not that dumping was off. GoogleTest allows one stderr capture at a time, so
  // each capture must be collected before the next one starts.
  testing::internal::CaptureStderr();
  Result<json::value> lost =
      check_venue_reply(session, Result<HttpResponse>(Error{"Failed to connect to 127.0.0.1 port 9: Connection refused"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(lost.ok());
  // No status part is added, because there was no reply to take a status from. Code that looks for
  // "(HTTP" at the end of an error cannot count on finding it for transport failures.
  EXPECT_EQ(lost.error(), "Failed to connect to 127.0.0.1 port 9: Connection refused");
}

TEST_F(VenueReply, DumpIsOneLinePerReplyWhileTheVariableIsSet) {
  // The members are deliberately unsorted for the comparison further down: the dump must show the
  // text in the order it arrived, not as write_json would write it.
  const std::string body = R"({"code":"0","msg":"","data":[{"ordId":"1","sCode":"0"}]})";

  // The variable is unset at this point, so a successful reply must print nothing. The same call
  // is repeated with it set and again after it is removed.
  testing::internal::CaptureStderr();
  (void)check_venue_reply("okx_spot", Venue::okx_swap, 200, body);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Set empty: present all the same; looked up at each reply.
  ::setenv("REVIDE_DEBUG", "", 1);
  testing::internal::CaptureStderr();
  (void)check_venue_reply("okx_spot", Venue::okx_swap, 200, body);
  // The bracket shows the id that was passed, okx_spot, although the rule applied is the one of
  // okx_swap. The line ends with one newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[okx_spot] HTTP 200 OK: " + body + "\n");

  // Failed replies are dumped alike, bad bytes already replaced.
  testing::internal::CaptureStderr();
  (void)check_venue_reply("kraken_spot", Venue::kraken_spot, 520, "\xff<html>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kraken_spot] HTTP 520 <unknown status code>: \xEF\xBF\xBD<html>\n");

  // 400 characters, not 400 bytes.
  std::string cyrillic;
  // Each of these letters takes two bytes in UTF-8, so 1000 of them are 2000 bytes and the 400
  // that may be shown are 800. A cut by bytes would show only 200 letters.
  for (int i = 0; i < 1000; ++i) cyrillic += "д";
  std::string shown;
  for (int i = 0; i < 400; ++i) shown += "д";
  testing::internal::CaptureStderr();
  (void)check_venue_reply("kucoin_spot", Venue::kucoin_usdt, 502, cyrillic);
  // The text stops at the 400th character with no mark that more followed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[kucoin_spot] HTTP 502 Bad Gateway: " + shown + "\n");
  // The same inside one JSON text.
  testing::internal::CaptureStderr();
  (void)check_venue_reply("kucoin_spot", Venue::kucoin_usdt, 200, R"({"msg":")" + cyrillic + R"("})");
  // The opening {"msg":" takes 8 of the 400 characters at one byte each, which leaves 392 letters
  // of two bytes: 8 + 392 * 2 = 792 bytes. The substr trims the 400 letters in the prepared text
  // to that length and ends exactly on a letter boundary.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[kucoin_spot] HTTP 200 OK: " + (R"({"msg":")" + shown).substr(0, 8 + 392 * 2) + "\n");

  ::unsetenv("REVIDE_DEBUG");
  // The variable was present a moment ago in the same process. Silence here shows that its value
  // is not remembered from an earlier reply.
  testing::internal::CaptureStderr();
  (void)check_venue_reply("okx_spot", Venue::okx_swap, 200, body);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(VenueReply, DumpMasksTokensBeforeTheCut) {
  ::setenv("REVIDE_DEBUG", "1", 1);
  // The OrangeX login reply: the caller gets the token, the dump does not.
  const std::string login =
      R"({"jsonrpc":"2.0","id":7,"result":{"access_token":"AT-5f2c9e0b","refresh_token":"RT-81d0aa4c",)"
      R"("expires_in":3600,"scope":"session:x","token_type":"bearer"}})";
  testing::internal::CaptureStderr();
  Result<json::value> token = check_venue_reply("orangex_usdt", Venue::orangex_usdt, 200, login);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(token.ok()) << token.error();
  // Masking works on the dumped text only. The payload must still hold the real token, since the
  // login that asked for it needs it.
  EXPECT_EQ(write_json(token->at("access_token")), R"("AT-5f2c9e0b")");
  // Only the two secret values change; their names, the order of the members and the harmless
  // members, token_type among them, stay as received.
  EXPECT_EQ(err, "[orangex_usdt] HTTP 200 OK: "
                 R"({"jsonrpc":"2.0","id":7,"result":{"access_token":"***","refresh_token":"***",)"
                 R"("expires_in":3600,"scope":"session:x","token_type":"bearer"}})"
                 "\n");

  // A token that starts just before the 400th character and runs past it:
  // cut first, a mask would find no closing quote to stop at.
  const std::string secret = "SECRET" + std::string(500, 's');
  // The opening takes 8 characters, the padding 360 and the text up to the token's opening quote
  // 18, so the token begins after 386 characters. A cut at 400 made first would leave 14
  // characters of it, "SECRET" and eight more. Masked first, the whole body shrinks to 391
  // characters and fits. Changing the padding or the member name moves this point and may stop the
  // case from testing the order of the two steps.
  const std::string near_cut = R"({"pad":")" + std::string(360, 'x') + R"(","access_token":")" + secret + R"("})";
  testing::internal::CaptureStderr();
  (void)check_venue_reply("orangex_usdt", Venue::orangex_usdt, 200, near_cut);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("SECRET"), std::string::npos) << err;
  // The check before this one would also pass on an empty dump. This one shows that the line was
  // written and that the member is still there with its value replaced.
  EXPECT_NE(err.find(R"("access_token":"***")"), std::string::npos) << err;
}

// Calls the masking function directly, without the fixture, since it involves neither the debug
// variable nor the language.
TEST(MaskSecretMembers, MasksValuesOfSecretNamesWhateverTheirShape) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"access_token" : "a\"b","n":1})", R"({"access_token" : "***","n":1})"},
      {R"({"access\u005ftoken":"x"})", R"({"access\u005ftoken":"***"})"},
      {R"({"accessToken":123,"b":2})", R"({"accessToken":"***","b":2})"},
      {R"({"api_secret":{"k":"v","n":[1,"]}"]},"b":2})", R"({"api_secret":"***","b":2})"},
      {R"({"refresh_token":"cut short)", R"({"refresh_token":"***")"},
      {R"({"refresh_token":)", R"({"refresh_token":"***")"},
      {R"({"listenKey":"abc","password":"p","passphrase":"q","token_type":"bearer","tokens":5})",
       R"({"listenKey":"***","password":"***","passphrase":"***","token_type":"bearer","tokens":5})"},
      // A secret name as a value, not a member name, stays.
      {R"({"note":"access_token","x":["refresh_token",1]})", R"({"note":"access_token","x":["refresh_token",1]})"},
      {"<html>token</html>", "<html>token</html>"},
      {"", ""},
  };
  for (const auto& [body, shown] : cases) {
    SCOPED_TRACE(body);
    EXPECT_EQ(mask_secret_members(body), shown);
  }
}

// --- the fuzz -------------------------------------------------------------

// Every value of the enum: each family's rule, the families without one and
// the ids without a session.
std::vector<Venue> all_venues() {
  std::vector<Venue> out;
  // Relies on the enum values running from 0 to kVenueCount - 1 without gaps, since each index is
  // cast straight to a Venue.
  for (std::size_t i = 0; i < kVenueCount; ++i) out.push_back(static_cast<Venue>(i));
  return out;
}

// The families that accept an empty 2xx body as a reply without payload.
bool takes_empty_body(Venue v) {
  // The fuzz uses this list to judge a passed empty body, so it has to be extended together with
  // the rules: a family newly allowed to accept an empty body would otherwise be reported as a
  // fault.
  switch (v) {
    case Venue::binance_coinm:
    case Venue::gate_usdt:
    case Venue::gate_spot:
    case Venue::bitfinex_perp:
    case Venue::bitfinex_spot:
    case Venue::upbit_krw:
    case Venue::bithumb_krw: return true;
    default: return false;
  }
}

// Collects a pointer to the value itself and then to each value below it, parents before children.
// The list always holds at least the root. The pointers lead into the caller's tree and stay
// usable only until something in it is replaced or erased.
void collect_nodes(json::value& v, std::vector<json::value*>& out) {
  out.push_back(&v);
  if (json::object* o = v.if_object()) {
    for (auto& kv : *o) collect_nodes(kv.value(), out);
  } else if (json::array* a = v.if_array()) {
    for (json::value& item : *a) collect_nodes(item, out);
  }
}

// One node of the fixture replaced by a value that rules look for (or that
// breaks them): a code of another type, a "success" text, an empty list.
std::string mutate_one_node(const std::string& body, std::mt19937& rng) {
  Result<json::value> parsed = parse_json_text(body);
  // A fixture that is not JSON, such as a page or a cut body, has no nodes to change. It is
  // returned as it is and uses no random draws.
  if (!parsed.ok()) return body;
  json::value v = std::move(parsed).value();
  std::vector<json::value*> nodes;
  collect_nodes(v, nodes);
  // Mixes success marks of several families with values of the wrong type or size, including
  // integers beyond the signed 64-bit range and a double far past any integer. Putting one
  // family's mark where another family's is expected shows whether a rule compares types as
  // strictly as it should.
  const json::value replacements[] = {nullptr, true, false, 0, 200, -1, 0.0, 1.5, 1e300,
                                      18446744073709551615ull, "", "0", "200", "00000", "200000", "SUCCESS", "ok",
                                      "true", "success", "error", "40084", json::array{}, json::object{},
                                      json::array{"error", 1, "x"}, json::array{nullptr}};
  // The root can be picked too, which turns the whole body into a bare value. For
  // {"code":"0","data":[]} there are three nodes: the object, "0" and the list. Picking the second
  // and the replacement 200 gives {"code":200,"data":[]}. The division is valid because the list
  // is never empty.
  json::value* node = nodes[rng() % nodes.size()];
  // About one time in four a member is removed instead, which covers rules that ask whether a
  // member exists. A node that is not an object, or is an empty one, cannot lose a member and
  // falls through to the replacement.
  if (rng() % 4 == 0) {
    if (json::object* o = node->if_object(); o && !o->empty()) {
      // Erasing may move other members, so the collected pointers must not be used afterwards; the
      // function returns at once.
      o->erase(std::next(o->begin(), static_cast<std::ptrdiff_t>(rng() % o->size())));
      return write_json(v);
    }
  }
  *node = replacements[rng() % std::size(replacements)];
  return write_json(v);
}

// Gives 0 to 47 bytes. About one in three is any byte at all; the rest come from JSON punctuation,
// digits, the letters of its literals and pieces of UTF-8 sequences, so the noise gets further
// into a parser than uniform bytes would.
std::string random_bytes(std::mt19937& rng) {
  static const std::string alphabet = "{}[]\":,0123456789.-eE truefalsnl\\u\"abc\xff\xfe\xc3\xa9\xe2\x82\xed\xa0\x80\x00";
  std::string s(rng() % 48, '\0');
  for (char& c : s) c = rng() % 3 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
  return s;
}

// Exact texts cannot be predicted for changed bodies, so three rules are checked instead: a body
// that is not JSON does not pass, an empty one passes only where that is allowed, and a failure is
// valid UTF-8 ending with the status.
TEST_F(VenueReply, FuzzedBodiesGivePayloadOrText) {
  // The fixed seed and the plain remainders, used in place of the library's distributions, give
  // the same bodies on each run and platform, so a reported failure can be repeated.
  std::mt19937 rng(20240613);
  std::vector<std::string> bodies;
  for (const ReplyCase& c : reply_cases()) {
    bodies.push_back(c.body);
    // The length is drawn from 0 to one less than the full size, so the copy is always shorter and
    // may be empty. The test for an empty body in the loop condition also keeps the remainder from
    // dividing by zero.
    for (int k = 0; k < 4 && !c.body.empty(); ++k) bodies.push_back(c.body.substr(0, rng() % c.body.size()));
    for (int k = 0; k < 6; ++k) bodies.push_back(mutate_one_node(c.body, rng));
    std::string flipped = c.body;
    // The new byte lies between 0x80 and 0xBF, the range of UTF-8 continuation bytes. Placed in
    // plain ASCII text it makes the body invalid UTF-8, which must not leak into an error text.
    if (!flipped.empty()) flipped[rng() % flipped.size()] = static_cast<char>(0x80 | (rng() % 64));
    bodies.push_back(flipped);
  }
  for (int k = 0; k < 5000; ++k) bodies.push_back(random_bytes(rng));

  // 299 and 300 stand on the two sides of the 2xx limit, and 0 and 999 have no known phrase.
  const int statuses[] = {200, 201, 204, 299, 300, 400, 401, 403, 429, 500, 502, 520, 0, 999};
  const std::vector<Venue> venues = all_venues();
  std::size_t failures = 0, payloads = 0, complaints = 0;
  for (const std::string& body : bodies) {
    // The body is judged after bad bytes are replaced, in the same form the failure texts quote
    // it. A stray byte inside a string therefore does not by itself make the body count as broken
    // JSON.
    const std::string text = utf8_lossy(body);
    Result<json::value> parsed = parse_json_text(text);
    // A bare null parses but is not counted as a reply, in line with the table rows where a
    // literal null at 200 is refused.
    const bool json_body = parsed.ok() && !parsed->is_null();
    // Whitespace alone counts as empty, as in the blank 204 row.
    const bool empty = trim(text).empty();
    for (Venue family : venues) {
      // One status is drawn for each pair of body and family, so a body meets different statuses
      // across the families and not all of them with each family.
      const int status = statuses[rng() % std::size(statuses)];
      Result<json::value> r = check_venue_reply(venue_id(family), family, status, body);
      const std::string tail = " (HTTP " + http_status_text(status) + ")";
      std::string fault;
      if (r.ok()) {
        ++payloads;
        if (!json_body && !empty) fault = "a body that is not JSON passed";
        // Checked in one direction: passing where it is not allowed is a fault, while refusing an
        // empty body is not. The status matters as well, so a family on the list must still refuse
        // an empty body at 300 or 500.
        if (empty && !(takes_empty_body(family) && status >= 200 && status <= 299)) fault = "an empty body passed";
      } else {
        ++failures;
        // Built from the same http_status_text as the reply under test, so this checks that the
        // part is there and stands last, not how the phrase is spelled.
        if (!r.error().ends_with(tail)) fault = "no status part: " + r.error();
        if (!is_valid_utf8(r.error())) fault = "text is not UTF-8";
      }
      // The count goes up only when there is a fault, because the right side is not evaluated
      // otherwise. Only the first ten are printed in full, which keeps one broken rule from
      // flooding the output with thousands of bodies.
      if (!fault.empty() && ++complaints <= 10) {
        ADD_FAILURE() << fault << "\nfamily " << venue_id(family) << " status " << status << " body " << text;
      }
    }
  }
  // Reports the full number of faults, including those past the ten that were printed.
  EXPECT_EQ(complaints, 0u);
  // Keeps the loop from passing without testing anything: if nearly all bodies were refused, the
  // rules for successful replies would go unchecked, and the other way round for the next line. A
  // change to the table or the mutations that makes one side rare shows up here.
  EXPECT_GT(payloads, 1000u);  // the mutations reach the success paths too
  EXPECT_GT(failures, 1000u);
}

}  // namespace
