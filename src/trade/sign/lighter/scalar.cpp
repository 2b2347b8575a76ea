/*
 * Supplies the group order, parsed once from decimal, and turns GMP integers into fixed 40-byte
 * scalars.
 */
#include "trade/sign/lighter/scalar.h"

namespace {

struct GroupOrder {
  mpz_t n;
  GroupOrder() {
    mpz_init_set_str(
        n, "1067993516717146951041484916571792702745057740581727230159139685185762082554198619328292418486241", 10);
  }
  ~GroupOrder() { mpz_clear(n); }
};

}  // namespace

mpz_srcptr lighter_group_order() {
  // Built on the first call; C++ makes that initialisation happen once even when threads race.
  static const GroupOrder order;
  return order.n;
}

Scalar40 scalar_to_bytes40(mpz_srcptr value) {
  Scalar40 out{};
  if (mpz_sizeinbase(value, 2) <= 8 * out.size()) {
    // Writes only the significant bytes, lowest first: 258 gives 02 01, and the zeros of out fill
    // the rest.
    mpz_export(out.data(), nullptr, -1, 1, 0, 0, value);  // zero writes nothing
    return out;
  }
  mpz_t low;
  mpz_init(low);
  mpz_tdiv_r_2exp(low, value, 8 * out.size());
  mpz_export(out.data(), nullptr, -1, 1, 0, 0, low);
  mpz_clear(low);
  return out;
}
