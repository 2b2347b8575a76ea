// Scalars of the ECgFp5 group: unsigned integers modulo its prime order n,
// held in GMP integers and sent as 40 little-endian bytes.
#pragma once

#include "trade/sign/lighter/ecgfp5.h"

#include <gmp.h>

// n = 1067993516717146951041484916571792702745057740581727230159139685185762082554198619328292418486241,
// a 319-bit prime. Read-only, shared by every thread.
mpz_srcptr lighter_group_order();

// The value's little-endian bytes, zero-padded at the high end to exactly 40.
// Callers pass values below 2^320; of a larger one only the low 320 bits are
// written.
Scalar40 scalar_to_bytes40(mpz_srcptr value);
