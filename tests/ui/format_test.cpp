// The display formats of tables and grids, in German style whatever the machine's locale.
#include "ui/format.h"
#include "gridtest_print.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {

// A value, the picture it is formatted with, and the exact text expected; in the picture ","
// groups and "." marks decimals, while the output uses "." and "," the German way round.
struct NumberCase {
    double value;
    const char* format;
    const char* expected;
};

TEST(Format, NumbersByPicture)
{
    // A ";" splits the picture into positive, negative and zero sections: -5 with
    // "#,##0.00;(#,##0.00);'null'" takes the second section without its sign and gives "(5,00)",
    // and only an exact 0 takes the third. With a single section, a negative value gets a leading
    // "-".
    const NumberCase cases[] = {
        {1234.5, "###,###.##", "1.234,5"},
        {1234567.891, "###,###.##", "1.234.567,89"},
        {2.675, "###,###.##", "2,68"},          // as read, not as the binary value lies
        {0.5, "###,###.##", ",5"},              // "#" keeps no integer digit
        {0, "###,###.##", ""},
        {0, "#,0;-#,0", "0"},
        {-1234.4, "#,0;-#,0", "-1.234"},
        {-1234.5, "#,0;-#,0", "-1.235"},        // half away from zero
        {999.996, "###,###.##", "1.000"},       // carry through the groups
        {12345, "###,### qm", "12.345 qm"},
        {12345.678, "Pacht: ###,###.##", "Pacht: 12.345,68"},
        {12345.6, "Fläche: ###,### qm", "Fläche: 12.346 qm"},
        {-12.5, "Pacht: ###,###.##", "Pacht: -12,5"},
        {1234567, "###,###,###", "1.234.567"},
        {1234.5, "###.##", "1234,5"},
        {3.14159, "0.00", "3,14"},
        {3, "0.00", "3,00"},
        {0.004, "0.00", "0,00"},                // rounds to zero: no "-"
        {-0.004, "0.00", "0,00"},
        {5, "#,##0.00;(#,##0.00);'null'", "5,00"},
        {-5, "#,##0.00;(#,##0.00);'null'", "(5,00)"},
        {0, "#,##0.00;(#,##0.00);'null'", "null"},
        {7, "\"Nr. \"0", "Nr. 7"},              // quoted text keeps its "." literal
        {1e15, "###,###", "1.000.000.000.000.000"},
        {1234.5, "", "1234,5"},
    };
    // On a failure the value and the picture are printed, so the failing case can be found.
    for (const auto& c : cases)
        EXPECT_EQ(ui::formatNumber(c.value, QString::fromUtf8(c.format)), QString::fromUtf8(c.expected))
            << c.value << " with " << c.format;
}

TEST(Format, MoneyIsExact)
{
    // Raw money has four decimals (123450 prints as "12,345" below), so 1250 is 0,125, which
    // rounds half away from zero to 0,13; "#" keeps no integer digit, and "0" keeps one.
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(1250), "###,###.##"), ",13");
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(1250), "#,##0.00"), "0,13");
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(123456789), "Pacht: ###,###.##"), "Pacht: 12.345,68");
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(-123456789), "#,##0.00"), "-12.345,68");
    // The second section is used for the negative amount and gets no extra sign.
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(-123456789), "Zahlung: ###,###.##;Minus ###,###.##"),
              "Minus 12.345,68");
    // The raw value is -922337203685477,5807 and rounds to ...478; a double cannot hold all of
    // these digits, so the digits must come from the integer itself.
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(INT64_MIN + 1), "#,0"), "-922.337.203.685.478");
    // With no picture, every decimal that is set is shown and trailing zeros are dropped: 123450
    // gives "12,345" and -5000 gives "-0,5".
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(123450), ""), "12,345");
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(-5000), ""), "-0,5");
    EXPECT_EQ(ui::formatMoney(db::Money::fromRaw(0), "#,##0.00 €"), "0,00 €");
}

TEST(Format, CountsAndValues)
{
    EXPECT_EQ(ui::formatInteger(100000, "Anzahl: ###,###"), "Anzahl: 100.000");
    // As with numbers, "#" gives no digit for zero, so only the fixed text is left.
    EXPECT_EQ(ui::formatInteger(0, "Anzahl: ###,###"), "Anzahl: ");
    EXPECT_EQ(ui::formatInteger(-42, ""), "-42");

    EXPECT_EQ(ui::formatValue(QVariant(), db::FieldType::Float, "0.00"), "");
    EXPECT_EQ(ui::formatValue(QString("Müller"), db::FieldType::String), "Müller");
    // A qint64 is taken as raw money (15000 is 1,50), and a double as the amount itself; both
    // print the same.
    EXPECT_EQ(ui::formatValue(qint64(15000), db::FieldType::Money, "#,##0.00"), "1,50");
    EXPECT_EQ(ui::formatValue(1.5, db::FieldType::Money, "#,##0.00"), "1,50");
    EXPECT_EQ(ui::formatValue(2500.25, db::FieldType::Float, "###,###.##"), "2.500,25");
    EXPECT_EQ(ui::formatValue(QDate(1950, 3, 3), db::FieldType::Date), "03.03.1950");
    EXPECT_EQ(ui::formatValue(true, db::FieldType::Boolean), "Ja");
    EXPECT_EQ(ui::formatValue(7, db::FieldType::Integer, "#,0"), "7");
}

TEST(Format, GermanWhateverTheMachineSays)
{
    // The default locale is kept and restored at the end; the checks are all EXPECT, so the
    // restore always runs.
    QLocale saved;
    // With a US default, a "." decimal point or a month-first date would show if the formatters
    // used the machine's locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ui::formatNumber(1234.5, "#,##0.00"), "1.234,50");
    EXPECT_EQ(ui::formatDate(QDate(2012, 12, 1)), "01.12.2012");
    EXPECT_EQ(ui::formatDateTime(QDateTime(QDate(2012, 12, 1), QTime(14, 5, 9))), "01.12.2012 14:05:09");
    EXPECT_EQ(ui::formatDate(QDate()), "");
    EXPECT_EQ(ui::germanLocale().decimalPoint(), ",");
    // The short format has a two-digit year.
    EXPECT_EQ(ui::germanLocale().toString(QDate(2012, 12, 1), QLocale::ShortFormat), "01.12.12");
    QLocale::setDefault(saved);
}

TEST(Format, Parsing)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Both "," and "." are read as decimal marks ("12.5" gives 12.5), yet "1.234" gives 1234, so a
    // "." before a group of three digits counts as grouping; surrounding spaces are ignored, and
    // two decimal marks are refused.
    const Case cases[] = {
        {"1.234,5", true, 1234.5}, {"12,5", true, 12.5}, {"12.5", true, 12.5}, {"-3", true, -3},
        {" 7 ", true, 7},          {"1.234", true, 1234}, {"", false, 0},     {"abc", false, 0},
        {"1,2,3", false, 0},       {"12.34.5", false, 0},
    };
    for (const auto& c : cases) {
        double v = -99;
        EXPECT_EQ(ui::parseNumber(c.text, &v), c.ok) << c.text;
        // The value is compared only on success; after a refusal it is not checked.
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    QDate d;
    EXPECT_TRUE(ui::parseDate("3.3.1950", &d));
    EXPECT_EQ(d, QDate(1950, 3, 3));
    // Two-digit years are split: "12" is read as 2012 and "75" as 1975.
    EXPECT_TRUE(ui::parseDate("01.12.12", &d));
    EXPECT_EQ(d, QDate(2012, 12, 1));
    EXPECT_TRUE(ui::parseDate("01.12.75", &d));
    EXPECT_EQ(d, QDate(1975, 12, 1));
    // A date that does not exist is refused, and so is the ISO form; only day.month.year is read.
    EXPECT_FALSE(ui::parseDate("31.02.2012", &d));
    EXPECT_FALSE(ui::parseDate("2012-12-01", &d));
}

} // namespace
