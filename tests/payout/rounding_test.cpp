// Rounding functions and the money arithmetic of the lease computation.
#include "payout/rounding.h"

#include <gtest/gtest.h>

#include <cmath>

using payout::Extended;

namespace {

TEST(Rounding, RoundUpHalfAwayFromZero)
{
    struct Case { Extended x; Extended want; };
    const Case cases[] = {
        {2.5L, 3.0L}, {-2.5L, -3.0L}, {2.4999L, 2.0L}, {-2.4999L, -2.0L},
        {0.5L, 1.0L}, {-0.5L, -1.0L}, {0.0L, 0.0L}, {3.0L, 3.0L}, {1e15L + 0.5L, 1e15L + 1.0L},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payout::RoundUp(c.x), c.want) << static_cast<double>(c.x);
}

TEST(Rounding, RoundXToDecimals)
{
    struct Case { int n; Extended x; double want; };
    const Case cases[] = {
        {2, 0.125L, 0.13}, {2, -0.125L, -0.13}, {2, 0.124999L, 0.12}, {0, 2.5L, 3.0},
        {1, 0.25L, 0.3}, {2, 87.5L, 87.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<double>(payout::RoundX(c.n, c.x)), c.want) << c.n << " " << double(c.x);
}

TEST(Rounding, RoundEvenOnTheBinaryValue)
{
    struct Case { int n; double x; double want; };
    const Case cases[] = {
        {2, 0.125, 0.12},  // exact tie, to even
        {2, 0.135, 0.14},  // binary value above the tie
        {2, 0.065, 0.07},  // binary value above the tie
        {2, 0.015, 0.01},  // binary value below; 0.015 * 100 in double would give 1.5
        {2, 9.045, 9.04},  // binary value below
        {2, 87.5, 87.5},
        {2, -0.125, -0.12},
        {0, 2.5, 2.0}, {0, 3.5, 4.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payout::RoundEven(c.n, c.x), c.want) << c.n << " " << c.x;
}

TEST(Rounding, MoneyConversionTiesToEven)
{
    struct Case { Extended v; int64_t raw; };
    const Case cases[] = {
        {0.13L, 1300}, {33.33333333L, 333333}, {0.00005L, 0}, {0.00015L, 2}, {-0.00015L, -2},
        {12.34565L, 123456}, {922337203685477.0L, 9223372036854770000LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payout::toMoney(c.v).raw, c.raw) << static_cast<double>(c.v);
    EXPECT_EQ(payout::moneyToFloat(db::Money::fromRaw(1250)), 0.125);
    EXPECT_EQ(payout::moneyToFloat(db::Money::fromRaw(-1005000)), -100.5);
}

TEST(Rounding, OutOfRangeRaisesInsteadOfGarbage)
{
    EXPECT_THROW(payout::toMoney(1e16L), db::Error);
    EXPECT_THROW(payout::toMoney(INFINITY), db::Error);
    EXPECT_THROW(payout::toMoney(NAN), db::Error);
    EXPECT_THROW(payout::RoundUp(1e19L), db::Error);
    EXPECT_THROW(payout::RoundEven(2, 1e300), db::Error);
    EXPECT_THROW(payout::roundArea(3e9), db::Error);
    EXPECT_THROW(payout::parcelLease(1e300, 1e300), db::Error);
}

TEST(Rounding, AreasRoundTiesToEven)
{
    EXPECT_EQ(payout::roundArea(1234.5), 1234);
    EXPECT_EQ(payout::roundArea(1235.5), 1236);
    EXPECT_EQ(payout::roundArea(0.4), 0);
    EXPECT_EQ(payout::roundArea(-2.5), -2);
    EXPECT_EQ(payout::roundArea(10000.4), 10000);
}

// The worked numbers of the computation, one per row, through the per-parcel steps.
TEST(Rounding, WorkedNumbersOfTheParcelSteps)
{
    // Lease: price per hectare and area.
    EXPECT_EQ(payout::parcelLease(10.00, 125).raw, 1300);       // 0.13, not 0.12
    EXPECT_EQ(payout::parcelLease(10.00, 124.99).raw, 1200);
    EXPECT_EQ(payout::parcelLease(-10.00, 125).raw, -1300);
    EXPECT_EQ(payout::parcelLease(250.00, 12345.6).raw, 3086400); // 308.64

    // Payout from the stored lease L at administration rate R.
    struct Pay { double lease, rate; int64_t raw; };
    const Pay pays[] = {
        {0.25, 50, 1200},       // 0.12: exact tie, to even
        {0.13, 50, 700},        // 0.07
        {0.03, 50, 100},        // 0.01
        {10.05, 10, 90400},     // 9.04
        {100.00, 12.5, 875000}, // 87.50
        {0.0, 50, 0},
        {308.64, 0, 3086400},
    };
    for (const auto& p : pays)
        EXPECT_EQ(payout::parcelPayout(p.lease, p.rate).raw, p.raw) << p.lease << " " << p.rate;

    // Special payment 100.00 over 30000 m² entitled area.
    EXPECT_EQ(payout::specialShare(100.00, 30000, 10000).raw, 333333);   // 33.3333
    EXPECT_EQ(payout::specialShare(100.00, 30000, 10000.4).raw, 333347); // 33.3347
    EXPECT_EQ(payout::addShare(9.04, db::Money::fromRaw(333347)).raw, 90400 + 333347);
    // No entitled area: no share, no division by zero.
    EXPECT_EQ(payout::specialShare(100.00, 0, 0.3).raw, 0);

    // Area validator: not rounded to cents.
    EXPECT_EQ(payout::validatorLease(125, 10.00).raw, 1250);      // 0.125
    EXPECT_EQ(payout::validatorLease(1234.56, 33.33).raw, 41148); // 4.11478848 -> 4.1148
}

} // namespace
