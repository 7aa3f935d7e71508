#pragma once
// Rounding and the money arithmetic of the lease computation.
//
// Intermediate work is done in x87 extended precision (64-bit mantissa, round to nearest,
// ties to even); field values travel as doubles; money is an int64 count of
// ten-thousandths. Out-of-range or undefined results raise db::Error instead of producing
// garbage, as the floating-point unit of the program would.
#include "db/types.h"

#include <cstdint>
#include <limits>

namespace payout {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the lease arithmetic needs the 80-bit extended format");

// X rounded to a whole number, half away from zero: Trunc(X) + Trunc(2 * Frac(X)).
Extended RoundUp(Extended x);
// X rounded to N decimals, half away from zero.
Extended RoundX(int n, Extended x);
// X rounded to N decimals, nearest with ties to even, on the binary value of X.
double RoundEven(int n, double x);

// A floating value becomes money: times 10000 in extended, nearest, ties to even.
db::Money toMoney(Extended v);
// Money in whole cents, half to even (as the currency formatting and the bank files round).
int64_t centsHalfEven(db::Money m);
// Money as a double (the float accessor of a money field).
double moneyToFloat(db::Money m);
// An area in square metres as the integer the totals count: nearest, ties to even.
int32_t roundArea(double squareMetres);

// The per-parcel steps of the computation, exactly as the run performs them.

// Lease of an entitled parcel: RoundX(2, priceHa * area / 10000), then RoundEven to cents.
db::Money parcelLease(double priceHa, double area);
// Payout from the stored lease after the administration rate (percent) is kept back,
// rounded to cents ties to even.
db::Money parcelPayout(double storedLease, double adminRate);
// Share of a special payment for a parcel of AREA in a cooperative whose entitled area
// is ENTITLEDAREA, with four decimals. An entitled area of 0 gives no share: the payment
// cannot be spread over nothing.
db::Money specialShare(double specialPayment, int32_t entitledArea, double area);
// Payout plus share, summed in extended and kept with four decimals.
db::Money addShare(double payout, db::Money share);
// Lease kept current by the area validator: area / 10000 * priceHa, not rounded to cents.
db::Money validatorLease(double area, double priceHa);

} // namespace payout
