#include "trade/sign/edgex/edgex_sign.h"

#include "shell/codec.h"
#include "shell/lang.h"
#include "shell/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>

namespace {

using u128 = unsigned __int128;

constexpr u128 kInt128Max = (static_cast<u128>(1) << 127) - 1;

// 10^d fits a signed 128-bit integer up to d = 38; beyond it a scaled amount
// would have no valid divisor.
constexpr std::uint32_t kMaxDecimals = 38;

constexpr std::array<__int128, kMaxDecimals + 1> kPow10 = [] {
  std::array<__int128, kMaxDecimals + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal text taken apart: the sign, the digits before and after the
// first ".", and whether these are digits at all.
struct DecimalParts {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
  bool readable = false;
};

DecimalParts split_decimal(std::string_view text) {
  text = trim(text);
  DecimalParts p;
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  p.fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (!whole.empty() && (whole.front() == '+' || whole.front() == '-')) {
    p.negative = whole.front() == '-';
    whole.remove_prefix(1);
  }
  p.whole = whole;
  p.readable = !(whole.empty() && p.fraction.empty()) && all_digits(whole) && all_digits(p.fraction);
  return p;
}

// The magnitude of the digits of `runs`, or none past the limit (2^127 for
// a negative number, 2^127 - 1 otherwise).
std::optional<u128> read_magnitude(std::initializer_list<std::string_view> runs, bool negative) {
  const u128 limit = negative ? kInt128Max + 1 : kInt128Max;
  u128 mag = 0;
  for (std::string_view run : runs) {
    for (char c : run) {
      const unsigned digit = static_cast<unsigned>(c - '0');
      if (mag > (limit - digit) / 10) return std::nullopt;
      mag = mag * 10 + digit;
    }
  }
  return mag;
}

__int128 signed_of(u128 mag, bool negative) {
  // Two's complement through the unsigned type: -2^127 has no positive twin.
  return static_cast<__int128>(negative ? ~mag + 1 : mag);
}

// A whole decimal with an optional sign and nothing else, untrimmed (the
// asset ids).
std::optional<__int128> read_int128(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !all_digits(text)) return std::nullopt;
  std::optional<u128> mag = read_magnitude({text}, negative);
  if (!mag) return std::nullopt;
  return signed_of(*mag, negative);
}

// The decimal digits of a magnitude into `buf` (40 bytes), without leading
// zeros ("0" for zero).
std::string_view magnitude_digits(u128 v, char* buf) {
  char* end = buf + 40;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<unsigned>(v % 10));
    v /= 10;
  } while (v != 0);
  return {p, static_cast<std::size_t>(end - p)};
}

// The value text of a product given by its digits and its count of fraction
// digits: at least d + 1 digits, trailing fraction zeros dropped, no "." when
// none remains, "-" only before a non-zero value.
void write_scaled(std::string& out, bool negative, std::string_view digits, std::uint64_t d) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits == "0") negative = false;
  out.clear();
  if (negative) out.push_back('-');
  if (d == 0) {
    out.append(digits);
    return;
  }
  const std::size_t pad = digits.size() < d + 1 ? d + 1 - digits.size() : 0;
  const std::size_t total = digits.size() + pad;
  const std::size_t whole_len = total - d;
  // Fraction digits left after the trailing zeros go.
  std::size_t frac_len = d;
  while (frac_len > 0) {
    const std::size_t i = whole_len + frac_len - 1;  // index into the padded digits
    const char c = i < pad ? '0' : digits[i - pad];
    if (c != '0') break;
    --frac_len;
  }
  auto digit_at = [&](std::size_t i) { return i < pad ? '0' : digits[i - pad]; };
  out.reserve(out.size() + whole_len + 1 + frac_len);
  for (std::size_t i = 0; i < whole_len; ++i) out.push_back(digit_at(i));
  if (frac_len > 0) {
    out.push_back('.');
    for (std::size_t i = whole_len; i < whole_len + frac_len; ++i) out.push_back(digit_at(i));
  }
}

// The exact product of two digit sequences, schoolbook. Only for operands
// whose product leaves the 128-bit range: the order is refused then, and
// the value text says by how much.
std::string exact_product_digits(const DecimalParts& a, const DecimalParts& b) {
  std::string x(a.whole);
  x.append(a.fraction);
  std::string y(b.whole);
  y.append(b.fraction);
  std::string acc(x.size() + y.size(), 0);  // digit values, most significant first
  for (std::size_t i = x.size(); i-- > 0;) {
    unsigned carry = 0;
    for (std::size_t j = y.size(); j-- > 0;) {
      const std::size_t k = i + j + 1;
      const unsigned t = static_cast<unsigned>(acc[k]) + static_cast<unsigned>(x[i] - '0') * (y[j] - '0') + carry;
      acc[k] = static_cast<char>(t % 10);
      carry = t / 10;
    }
    acc[i] = static_cast<char>(acc[i] + carry);
  }
  for (char& c : acc) c = static_cast<char>(c + '0');
  return acc;
}

// The value text read as a double; 0 when it does not read. Too large a
// value reads as infinite, too small a one as 0.
double value_as_double(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.starts_with("0")) return 0;
    return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc{} || end != text.data() + text.size()) return 0;
  return v;
}

void write_fee(std::string& out, double value, double fee_rate) {
  const double x = std::ceil(value * fee_rate);
  std::int64_t fee = 0;
  if (std::isnan(x) || x < 0) {
    fee = 0;
  } else if (x >= 9223372036854775807.0) {  // 2^63 as a double
    fee = INT64_MAX;
  } else {
    fee = static_cast<std::int64_t>(x);
  }
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, fee);
  out.assign(buf, end);
}

Error invalid_number(std::string_view text) {
  return Error{fmt::format(fmt::runtime(tr("EdgeX: неверное число: {}")), text)};
}

// One amount text as an integer of the venue: mantissa x resolution / 10^d,
// truncated toward zero. An unreadable text counts as 0.
Result<__int128> scaled_amount(std::string_view text, __int128 resolution) {
  const DecimalMantissa m = parse_decimal_mantissa(text);
  if (m.read == DecimalMantissa::Read::unreadable) return __int128{0};
  if (m.read == DecimalMantissa::Read::out_of_range || m.decimals > kMaxDecimals) return invalid_number(text);
  __int128 product = 0;
  if (__builtin_mul_overflow(m.mantissa, resolution, &product)) return invalid_number(text);
  return product / kPow10[m.decimals];
}

constexpr std::string_view kOrderBaseType =
    "OrderBase(uint256 nonce,address signer,uint64 accountId,uint256 expirationTimestamp)";
constexpr std::string_view kLimitOrderType =
    "LimitOrderParams(OrderBase base,int256 amountSynthetic,int256 amountCollateral,uint256 amountFee,"
    "uint64 assetIdSynthetic,uint64 assetIdCollateral,bool isBuyingSynthetic,bytes32 parentOrderHash,"
    "uint256 subOrderIndex)"
    "OrderBase(uint256 nonce,address signer,uint64 accountId,uint256 expirationTimestamp)";
static_assert(kOrderBaseType.size() == 84 && kLimitOrderType.size() == 299);

struct EdgexConstants {
  Digest32 order_base_type = keccak256(kOrderBaseType);
  Digest32 limit_order_type = keccak256(kLimitOrderType);
  Digest32 domain_type = keccak256("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
  Digest32 name = keccak256("EdgeX");
  Digest32 version = keccak256("1");
};

const EdgexConstants& constants() {
  static const EdgexConstants c;
  return c;
}

// The domain of the metadata, worked out again only when the chain or the
// contract changes; one entry per thread, so no lock.
const Digest32& edgex_domain(std::uint64_t chain_id, const Digest32& contract_word) {
  struct Entry {
    bool set = false;
    std::uint64_t chain_id = 0;
    Digest32 contract_word{};
    Digest32 separator{};
  };
  thread_local Entry last;
  if (!last.set || last.chain_id != chain_id || last.contract_word != contract_word) {
    const EdgexConstants& k = constants();
    const Digest32 chain = uint_word(chain_id);
    last.separator = hash_words({&k.domain_type, &k.name, &k.version, &chain, &contract_word});
    last.chain_id = chain_id;
    last.contract_word = contract_word;
    last.set = true;
  }
  return last.separator;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

DecimalMantissa parse_decimal_mantissa(std::string_view text) {
  const DecimalParts p = split_decimal(text);
  DecimalMantissa out;
  out.decimals = static_cast<std::uint32_t>(p.fraction.size());
  if (!p.readable) {
    out.read = DecimalMantissa::Read::unreadable;
    return out;
  }
  std::optional<u128> mag = read_magnitude({p.whole, p.fraction}, p.negative);
  if (!mag) {
    out.read = DecimalMantissa::Read::out_of_range;
    return out;
  }
  out.mantissa = signed_of(*mag, p.negative);
  return out;
}

EdgexOrderAmounts multiply_decimal_text(std::string_view price, std::string_view size, double fee_rate,
                                        std::string_view client_order_id, std::int64_t expiry_ms) {
  EdgexOrderAmounts out;
  const DecimalMantissa m1 = parse_decimal_mantissa(price);
  const DecimalMantissa m2 = parse_decimal_mantissa(size);
  const std::uint64_t d = static_cast<std::uint64_t>(m1.decimals) + m2.decimals;

  using Read = DecimalMantissa::Read;
  __int128 product = 0;
  const bool both_ok = m1.read == Read::ok && m2.read == Read::ok;
  const bool fits = both_ok && !__builtin_mul_overflow(m1.mantissa, m2.mantissa, &product);
  const bool readable = m1.read != Read::unreadable && m2.read != Read::unreadable;
  if (readable && !fits) {
    // Beyond 128 bits: the exact digits rather than a wrapped product, so the
    // signer refuses the value instead of signing a wrong one.
    const DecimalParts a = split_decimal(price), b = split_decimal(size);
    write_scaled(out.value, a.negative != b.negative, exact_product_digits(a, b), d);
  } else {
    // An unreadable operand counts as 0 (product stays 0).
    char buf[40];
    const u128 mag = product < 0 ? ~static_cast<u128>(product) + 1 : static_cast<u128>(product);
    write_scaled(out.value, product < 0, magnitude_digits(mag, buf), d);
  }

  write_fee(out.fee, value_as_double(out.value), fee_rate);

  const Digest32 h = sha256(client_order_id);
  out.nonce = (std::uint64_t{h[0]} << 24) | (std::uint64_t{h[1]} << 16) | (std::uint64_t{h[2]} << 8) | h[3];
  // In 128 bits: an expiry near the low end of int64 must not overflow.
  out.expiration = static_cast<std::int64_t>((static_cast<__int128>(expiry_ms) - 691200000) / 1000);
  out.size.assign(size);
  return out;
}

Digest32 address_word(std::string_view text) {
  text = trim(text);
  while (text.starts_with("0x")) text.remove_prefix(2);
  Digest32 w{};
  const std::size_t n = std::min<std::size_t>(text.size() / 2, 20);
  for (std::size_t i = 0; i < n; ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    w[12 + i] = hi < 0 || lo < 0 ? 0 : static_cast<unsigned char>(hi * 16 + lo);
  }
  return w;
}

Result<std::string> edgex_sign_order(const WalletKey& key, const EdgexMetadata& metadata,
                                     const EdgexContract& contract, std::uint64_t account_id,
                                     bool is_buying_synthetic, const EdgexOrderAmounts& amounts,
                                     EdgexSignSteps* steps) {
  std::optional<__int128> synthetic_id = read_int128(contract.contract_id);
  if (!synthetic_id) {
    return Error{is_english() ? fmt::format("contract {}", contract.contract_id)
                              : fmt::format("контракт {}", contract.contract_id)};
  }
  std::optional<__int128> collateral_id = read_int128(metadata.collateral_coin_id);
  if (!collateral_id) return Error{std::string(tr("монета залога"))};

  Result<__int128> synthetic = scaled_amount(amounts.size, contract.resolution);
  if (!synthetic.ok()) return Error{synthetic.error()};
  Result<__int128> collateral = scaled_amount(amounts.value, metadata.collateral_resolution);
  if (!collateral.ok()) return Error{collateral.error()};
  Result<__int128> fee = scaled_amount(amounts.fee, metadata.collateral_resolution);
  if (!fee.ok()) return Error{fee.error()};

  const EdgexConstants& k = constants();
  // Every amount, both asset ids and the expiration are signed numbers,
  // sign-extended whatever type the venue declares for them.
  const Digest32 nonce = uint_word(amounts.nonce), signer = address_word(key.address()),
                 account = uint_word(account_id), expiration = int256_word(amounts.expiration);
  const Digest32 base = hash_words({&k.order_base_type, &nonce, &signer, &account, &expiration});

  const Digest32 w_synthetic = int256_word(*synthetic), w_collateral = int256_word(*collateral),
                 w_fee = int256_word(*fee), w_synthetic_id = int256_word(*synthetic_id),
                 w_collateral_id = int256_word(*collateral_id), w_buy = bool_word(is_buying_synthetic);
  const Digest32 zero{};  // parentOrderHash and subOrderIndex
  const Digest32 order = hash_words({&k.limit_order_type, &base, &w_synthetic, &w_collateral, &w_fee,
                                     &w_synthetic_id, &w_collateral_id, &w_buy, &zero, &zero});

  const Digest32& domain = edgex_domain(metadata.chain_id, address_word(metadata.contract_address));
  const Digest32 digest = typed_data_digest(domain, order);
  const RecoverableSignature sig = sign_digest(key, digest);

  if (steps) {
    steps->amount_synthetic = *synthetic;
    steps->amount_collateral = *collateral;
    steps->amount_fee = *fee;
    steps->order_base_struct_hash = base;
    steps->limit_order_struct_hash = order;
    steps->domain_separator = domain;
    steps->digest = digest;
  }

  std::string out;
  out.reserve(130);
  to_hex_to(out, sig.r.data(), sig.r.size());
  to_hex_to(out, sig.s.data(), sig.s.size());
  const unsigned char v = static_cast<unsigned char>(27 + sig.recovery_id);
  to_hex_to(out, &v, 1);
  return out;
}
