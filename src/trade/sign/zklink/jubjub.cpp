#include "trade/sign/zklink/jubjub.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using u64 = std::uint64_t;

Fr fr_of(const U256& v) { return fr_from_u256(v); }

const Fr& edwards_d() {
  static const Fr d = fr_of({0xd075ca8cf4d7eb8e, 0x039b2959ebb7c867, 0x3df072d799fd11fc, 0x1aee90f15f218969});
  return d;
}
const Fr& edwards_2d() {
  static const Fr d2 = fr_double(edwards_d());
  return d2;
}

// An affine point ready for addition: y + x, y - x and 2d·x·y.
struct Niels {
  Fr ypx, ymx, t2d;
};

Niels niels_of(const JubjubAffine& p) {
  return {fr_add(p.y, p.x), fr_sub(p.y, p.x), fr_mul(edwards_2d(), fr_mul(p.x, p.y))};
}

// Extended plus affine, a = -1 (Hisil, Wong, Carter, Dawson 2008, 7
// multiplications); complete on this curve, the identity and equal points
// included.
JubjubPoint add_niels(const JubjubPoint& p, const Niels& q) {
  const Fr a = fr_mul(fr_sub(p.y, p.x), q.ymx);
  const Fr b = fr_mul(fr_add(p.y, p.x), q.ypx);
  const Fr c = fr_mul(p.t, q.t2d);
  const Fr d = fr_double(p.z);
  const Fr e = fr_sub(b, a), f = fr_sub(d, c), g = fr_add(d, c), h = fr_add(b, a);
  return {fr_mul(e, f), fr_mul(g, h), fr_mul(e, h), fr_mul(f, g)};
}

// Entry j of window w is j·16^w·G; entry 0 is the identity.
constexpr int kWindows = 63;
struct GeneratorTable {
  Niels entry[kWindows][16];
};

std::unique_ptr<GeneratorTable> build_table() {
  auto table = std::make_unique<GeneratorTable>();
  std::vector<JubjubPoint> points;  // j·16^w·G for j = 1..15, window by window
  points.reserve(kWindows * 15);
  JubjubPoint base = jubjub_from_affine(jubjub_generator());
  for (int w = 0; w < kWindows; ++w) {
    JubjubPoint p = base;
    for (int j = 1; j < 16; ++j) {
      points.push_back(p);
      p = jubjub_add(p, base);
    }
    base = p;  // 16·base
  }
  // One inversion for all of them: prefix products, then back.
  std::vector<Fr> prefix(points.size());
  Fr acc = fr_one();
  for (std::size_t i = 0; i < points.size(); ++i) {
    prefix[i] = acc;
    acc = fr_mul(acc, points[i].z);
  }
  Fr inv = fr_inverse(acc);
  for (std::size_t i = points.size(); i-- > 0;) {
    const Fr zinv = fr_mul(inv, prefix[i]);
    inv = fr_mul(inv, points[i].z);
    const JubjubAffine a{fr_mul(points[i].x, zinv), fr_mul(points[i].y, zinv)};
    table->entry[i / 15][i % 15 + 1] = niels_of(a);
  }
  for (int w = 0; w < kWindows; ++w) table->entry[w][0] = {fr_one(), fr_one(), fr_zero()};
  return table;
}

const GeneratorTable& generator_table() {
  static const std::unique_ptr<GeneratorTable> table = build_table();
  return *table;
}

// Every entry is read; the wanted one is kept by masks, not by an index.
void select_into(Niels& out, const Niels (&row)[16], unsigned wanted) {
  out = {};
  for (unsigned j = 0; j < 16; ++j) {
    const u64 mask = u64{0} - static_cast<u64>(((j ^ wanted) - 1u) >> 31 & 1u);
    for (int i = 0; i < 4; ++i) {
      out.ypx.m[i] |= row[j].ypx.m[i] & mask;
      out.ymx.m[i] |= row[j].ymx.m[i] & mask;
      out.t2d.m[i] |= row[j].t2d.m[i] & mask;
    }
  }
}

}  // namespace

const JubjubAffine& jubjub_generator() {
  // Found as zkLink finds it: Blake2s under "Zcash_G_" of the group-hash
  // block and a tag byte, read as a packed point; tag 0 is not on the curve,
  // tag 1 is, and 8 times that point is the generator.
  static const JubjubAffine g{
      fr_of({0xfd221dc052d76df7, 0x854a1c1c06cd5cc8, 0x4e9803958f6c320e, 0x2ef3f9b423a2c8c7}),
      fr_of({0x984b5c0e9c6c94b7, 0x7532c815f5f6d57d, 0x784224644a68e406, 0x05a01167ea785d3f})};
  return g;
}

JubjubPoint jubjub_identity() { return {fr_zero(), fr_one(), fr_zero(), fr_one()}; }

bool jubjub_on_curve(const JubjubAffine& p) {
  const Fr x2 = fr_square(p.x), y2 = fr_square(p.y);
  return fr_sub(y2, x2) == fr_add(fr_one(), fr_mul(edwards_d(), fr_mul(x2, y2)));
}

JubjubPoint jubjub_from_affine(const JubjubAffine& p) { return {p.x, p.y, fr_mul(p.x, p.y), fr_one()}; }

JubjubAffine jubjub_to_affine(const JubjubPoint& p) {
  const Fr zinv = fr_inverse(p.z);
  return {fr_mul(p.x, zinv), fr_mul(p.y, zinv)};
}

JubjubPoint jubjub_add(const JubjubPoint& p, const JubjubPoint& q) {
  const Fr a = fr_mul(fr_sub(p.y, p.x), fr_sub(q.y, q.x));
  const Fr b = fr_mul(fr_add(p.y, p.x), fr_add(q.y, q.x));
  const Fr c = fr_mul(fr_mul(p.t, q.t), edwards_2d());
  const Fr d = fr_double(fr_mul(p.z, q.z));
  const Fr e = fr_sub(b, a), f = fr_sub(d, c), g = fr_add(d, c), h = fr_add(b, a);
  return {fr_mul(e, f), fr_mul(g, h), fr_mul(e, h), fr_mul(f, g)};
}

JubjubPoint jubjub_double(const JubjubPoint& p) {
  const Fr a = fr_square(p.x), b = fr_square(p.y);
  const Fr c = fr_double(fr_square(p.z));
  const Fr d = fr_neg(a);  // a·X^2 with a = -1
  const Fr e = fr_sub(fr_sub(fr_square(fr_add(p.x, p.y)), a), b);
  const Fr g = fr_add(d, b), f = fr_sub(g, c), h = fr_sub(d, b);
  return {fr_mul(e, f), fr_mul(g, h), fr_mul(e, h), fr_mul(f, g)};
}

JubjubPoint jubjub_negate(const JubjubPoint& p) { return {fr_neg(p.x), p.y, fr_neg(p.t), p.z}; }

JubjubAffine jubjub_mul_generator(const JubjubScalar& k) {
  const GeneratorTable& table = generator_table();
  JubjubPoint acc = jubjub_identity();
  Niels q;
  for (int w = 0; w < kWindows; ++w) {
    const unsigned nibble = static_cast<unsigned>(k[w / 16] >> (4 * (w % 16))) & 15;
    select_into(q, table.entry[w], nibble);
    acc = add_niels(acc, q);
  }
  return jubjub_to_affine(acc);
}

std::array<unsigned char, 32> jubjub_pack(const JubjubAffine& p) {
  std::array<unsigned char, 32> out;
  fr_to_le_bytes(p.y, out.data());
  if (fr_is_odd(p.x)) out[31] |= 0x80;
  return out;
}
