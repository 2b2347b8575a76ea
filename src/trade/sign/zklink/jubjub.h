// Baby JubJub as zkLink uses it: the twisted Edwards curve
// -x^2 + y^2 = 1 + d·x^2·y^2 over the BN254 scalar field, with
// d = 12181644023421730124874158521699555681764249180949974110617291017600649128846
// (a non-square, so the addition law is complete), cofactor 8 and the prime
// subgroup order l. Points are worked in extended coordinates (X:Y:T:Z, with
// x = X/Z, y = Y/Z, T = XY/Z) and handed out affine. Pure and reentrant;
// the generator's table is built once, on first use.
#pragma once

#include "trade/sign/zklink/bn254.h"

#include <array>

// l = 2736030358979909402780800718157159386076813972158567259200215660948447373041.
inline constexpr U256 kJubjubOrder = {0x677297dc392126f1, 0xab3eedb83920ee0a, 0x370a08b6d0302b0b,
                                      0x060c89ce5c263405};

// A scalar as a plain integer, four limbs least significant first; the
// signer keeps its scalars below l.
using JubjubScalar = U256;

struct JubjubAffine {
  Fr x, y;
  friend bool operator==(const JubjubAffine&, const JubjubAffine&) = default;
};

struct JubjubPoint {
  Fr x, y, t, z;
};

// zkLink's fixed generator SpendingKeyGenerator, of order l.
const JubjubAffine& jubjub_generator();
// The neutral element (0, 1).
JubjubPoint jubjub_identity();
// On the curve: -x^2 + y^2 = 1 + d·x^2·y^2.
bool jubjub_on_curve(const JubjubAffine& p);

JubjubPoint jubjub_from_affine(const JubjubAffine& p);
JubjubAffine jubjub_to_affine(const JubjubPoint& p);
JubjubPoint jubjub_add(const JubjubPoint& p, const JubjubPoint& q);
JubjubPoint jubjub_double(const JubjubPoint& p);
JubjubPoint jubjub_negate(const JubjubPoint& p);

// k·G for k below 2^252 from 63 tables of 4-bit windows; every table entry
// is read on every window, so the time does not follow the scalar's digits.
JubjubAffine jubjub_mul_generator(const JubjubScalar& k);

// zkLink's packing: y as 32 bytes little-endian, x's lowest bit in the top
// bit of the last byte (y < r < 2^254 leaves it free).
std::array<unsigned char, 32> jubjub_pack(const JubjubAffine& p);
