/* The C library's formatting and scanning as the report, the status line
 * and the text import use them. Both builds run this table, so a
 * difference between glibc and the Windows build's C library shows here. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Format(const char* format, double value)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string FormatInt(const char* format, int value)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

TEST(CLibrary, FormatsDoublesAlike)
{
    const struct { const char* format; double value; const char* text; } rows[] = {
        {"%f", 2.675 * 100.0 / 1000000.0 * 3.0, "0.000803"},
        {"%f", 2500.0 * 100.0 / 1000000.0, "0.250000"},
        {"%f", 1.0 * 333.0 / 1000000.0, "0.000333"},
        {"%f", 0.0000005, "0.000000"},      /* just below one half in binary */
        {"%f", 0.0000025, "0.000003"},
        {"%f", 123456789.125, "123456789.125000"},
        {"%f", -0.0, "-0.000000"},
        {"%2.3f", 7000 / 1000.0, "7.000"},
        {"%2.3f", 11999 / 1000.0, "11.999"},
        {"%2.3f", 1 / 1000.0, "0.001"},
        {"%2.3f", 0.0005, "0.001"},         /* 0.0005 lies just above the half */
        {"%2.3f", 0.0015, "0.002"},
        {"%2.3f", 0.0025, "0.003"},
        {"%2.3f", -32.7685, "-32.769"},
        {"%2.3f", 70.7105, "70.710"},       /* just below the half in binary */
        {"%5.0f", 12000.0, "12000"},
        {"%5.0f", 6000.0, " 6000"},
        {"%5.0f", 16970 / 1.414213562373, "12000"},
        {"%5.0f", 8485 / 1.414213562373, " 6000"},
        {"%5.0f", 2.5, "    2"},           /* ties to even */
        {"%5.0f", 3.5, "    4"},
        {"%.9g", 333.0f, "333"},
        {"%.9g", static_cast<float>(1000000.0 / 3000.0), "333.333344"},
        {"%.17g", 0.1, "0.10000000000000001"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Format(row.format, row.value), row.text) << row.format << " " << row.value;
}

TEST(CLibrary, FormatsIntegersAlike)
{
    const struct { const char* format; int value; const char* text; } rows[] = {
        {"%i", 50, "50"}, {"%i", -2147483647 - 1, "-2147483648"}, {"%d", 10000, "10000"},
        {"%02d", 5, "05"}, {"%02d", 2026, "2026"}, {"%d", 0, "0"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FormatInt(row.format, row.value), row.text) << row.format << " " << row.value;
}

TEST(CLibrary, ScansTabFloatsAlike)
{
    const struct { const char* text; int count; uint32_t bits; } rows[] = {
        {"\t0.009", 1, 0x3c1374bc},
        {"\t-0.5", 1, 0xbf000000},
        {"\t1.001", 1, 0x3f8020c5},
        {"\t  12.5\r", 1, 0x41480000},
        {"\t1e3", 1, 0x447a0000},
        {"\t.5", 1, 0x3f000000},
        {"\t0.1234567890123456789", 1, 0x3dfcd6ea},
        {"\t3.4028235e38", 1, 0x7f7fffff},
        {"\t1e-45", 1, 0x00000001},         /* the smallest subnormal */
        {"\t0.00000000000000000000000000000000000000000000071", 1, 0x00000001},
        {"\t-0", 1, 0x80000000},
        {"\t16777217", 1, 0x4b800000},      /* ties to even */
        {"\t16777219", 1, 0x4b800002},
    };
    for (const auto& row : rows) {
        float f = -1.0f;
        int count = std::sscanf(row.text, "\t%f", &f);
        EXPECT_EQ(count, row.count) << row.text;
        EXPECT_EQ(FloatBits(f), row.bits) << row.text << " gave " << f;
    }
}

TEST(CLibrary, ScansSpecialAndBrokenFieldsAlike)
{
    float f = 7.0f;
    EXPECT_EQ(std::sscanf("\tabc", "\t%f", &f), 0);
    EXPECT_EQ(f, 7.0f) << "a failed scan leaves the value alone";
    EXPECT_EQ(std::sscanf("", "\t%f", &f), -1);
    EXPECT_EQ(std::sscanf("\t-", "\t%f", &f), 0);

    EXPECT_EQ(std::sscanf("\tinf", "\t%f", &f), 1);
    EXPECT_EQ(FloatBits(f), 0x7f800000u);
    EXPECT_EQ(std::sscanf("\t-Infinity", "\t%f", &f), 1);
    EXPECT_EQ(FloatBits(f), 0xff800000u);
    EXPECT_EQ(std::sscanf("\tnan", "\t%f", &f), 1);
    EXPECT_NE(f, f);
    EXPECT_EQ(std::sscanf("\t1e39", "\t%f", &f), 1);
    EXPECT_EQ(FloatBits(f), 0x7f800000u) << "overflow gives infinity";
    EXPECT_EQ(std::sscanf("\t0x10", "\t%f", &f), 1);
    EXPECT_EQ(f, 16.0f) << "hexadecimal floats are C99";

    int n = 0;
    EXPECT_EQ(std::sscanf("Channels:\t8\r\n", "Channels:\t%d", &n), 1);
    EXPECT_EQ(n, 8);
}
