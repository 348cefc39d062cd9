#include "updrift/NumberFormat.h"

#include <gtest/gtest.h>

using updrift::FormatStreamDouble;

TEST(NumberFormat, StreamDefaultFormWithThreeDigitExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1048576.0, "1.04858e+006"},
        {512000.0, "512000"},
        {999999.0, "999999"},
        {1000000.0, "1e+006"},
        {1e-5, "1e-005"},
        {0.0001, "0.0001"},
        {0.5, "0.5"},
        {16384.0, "16384"},
        {123456789.0, "1.23457e+008"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {-2500000.0, "-2.5e+006"},
        {0.0, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatStreamDouble(c.value), c.text) << c.value;
}
