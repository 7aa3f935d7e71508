#include "payout/rounding.h"

#include <cmath>

namespace payout {

namespace {

constexpr Extended TwoTo63 = 9223372036854775808.0L;

[[noreturn]] void invalidOperation()
{
    throw db::Error(db::ErrorCode::BadValue, QString::fromUtf8("Ungültige Gleitkommaoperation"));
}

// Integer conversion that the floating-point unit refuses when the value does not fit.
int64_t checkedInt64(Extended integral)
{
    if (!std::isfinite(integral) || integral >= TwoTo63 || integral < -TwoTo63)
        invalidOperation();
    return static_cast<int64_t>(integral);
}

Extended powerOfTen(int n)
{
    Extended p = 1.0L;
    for (int i = 0; i < (n < 0 ? -n : n); ++i)
        p *= 10.0L;
    return n < 0 ? 1.0L / p : p;
}

// Nearest integer, ties to even (the rounding mode set at program start).
Extended nearestEven(Extended v)
{
    return std::nearbyintl(v);
}

} // namespace

Extended RoundUp(Extended x)
{
    const Extended whole = std::truncl(x);
    const int64_t t = checkedInt64(whole);
    const int64_t half = static_cast<int64_t>(std::truncl(2.0L * (x - whole))); // -1, 0 or 1
    return static_cast<Extended>(t + half);
}

Extended RoundX(int n, Extended x)
{
    const Extended p = powerOfTen(n);
    return RoundUp(x * p) / p;
}

double RoundEven(int n, double x)
{
    const double p = static_cast<double>(powerOfTen(n));
    // The product is formed with a 64-bit mantissa: x * 100 is exact there, so a value
    // just below a half cent is not pushed onto the tie by an early rounding to double.
    const int64_t k = checkedInt64(nearestEven(static_cast<Extended>(x) * p));
    return static_cast<double>(k) / p;
}

db::Money toMoney(Extended v)
{
    return db::Money::fromRaw(checkedInt64(nearestEven(v * 10000.0L)));
}

int64_t centsHalfEven(db::Money m)
{
    int64_t q = m.raw / 100;
    int64_t r = m.raw % 100;
    if (r < 0) {
        q -= 1;
        r += 100;
    }
    if (r > 50 || (r == 50 && (q & 1)))
        return q + 1;
    return q;
}

double moneyToFloat(db::Money m)
{
    return static_cast<double>(m.raw) / 10000.0;
}

int32_t roundArea(double squareMetres)
{
    const Extended r = nearestEven(squareMetres);
    if (!std::isfinite(r) || r > 2147483647.0L || r < -2147483648.0L)
        invalidOperation();
    return static_cast<int32_t>(r);
}

db::Money parcelLease(double priceHa, double area)
{
    const db::Money g = toMoney(RoundX(2, static_cast<Extended>(priceHa) * area / 10000.0L));
    return toMoney(RoundEven(2, moneyToFloat(g)));
}

db::Money parcelPayout(double storedLease, double adminRate)
{
    const db::Money p = toMoney(static_cast<Extended>(storedLease) / 100.0L * (100.0L - adminRate));
    return toMoney(RoundEven(2, moneyToFloat(p)));
}

db::Money specialShare(double specialPayment, int32_t entitledArea, double area)
{
    if (entitledArea == 0)
        return db::Money{};
    const Extended perSquareMetre = static_cast<Extended>(specialPayment) / entitledArea;
    return toMoney(static_cast<Extended>(area) * perSquareMetre);
}

db::Money addShare(double payout, db::Money share)
{
    return toMoney(static_cast<Extended>(payout) + static_cast<Extended>(share.raw) / 10000.0L);
}

db::Money validatorLease(double area, double priceHa)
{
    const Extended lease = static_cast<Extended>(area) / 10000.0L * priceHa;
    return toMoney(static_cast<double>(lease));
}

} // namespace payout
