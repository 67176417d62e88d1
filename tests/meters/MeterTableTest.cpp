/*
 * Checks how MeterTable turns a decibel reading into a meter level between 0 and 1 through a table
 * of amplitudes, one entry per decibel step from 0 dB down to the minimum. Entry 0 is full scale
 * and the last entry is 0. Readings below the minimum, NaN and minus infinity show 0, and readings
 * at or above 0 dB show 1.
 */
#include "meters/MeterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tavrel::MeterTable;

TEST(MeterTable, LevelsAtTheMeterPoints) {
    const MeterTable table(-80.0f, 400, 2.0f);
    ASSERT_EQ(table.amplitudes().size(), 400u);
    struct Point {
        float decibels;
        int entry; // -1: below the table, -2: at or above 0 dB
        float level;
    };
    const Point points[] = {
        {-81.0f, -1, 0.0f},     {-80.0f, 399, 0.0f},    {-79.99f, 398, 0.0015f},
        {-60.0f, 299, 0.0301f}, {-40.0f, 199, 0.1001f}, {-20.0f, 99, 0.3188f},
        {-10.0f, 49, 0.5680f},  {-6.0f, 29, 0.7155f},   {-3.0f, 14, 0.8508f},
        {-0.2f, 0, 1.0f},       {0.0f, -2, 1.0f},       {12.0f, -2, 1.0f},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(p.decibels);
        const float level = table.levelForDecibels(p.decibels);
        // The listed entries are the decibels times indexScale, truncated: -40 × -4.9875 = 199.5
        // gives 199, and -0.2 gives 0.9975, so entry 0.
        if (p.entry >= 0) {
            EXPECT_EQ(level, table.amplitudes()[static_cast<std::size_t>(p.entry)]);
        }
        EXPECT_NEAR(level, p.level, 0.00006f);
    }
}

TEST(MeterTable, TableShape) {
    const MeterTable table;
    EXPECT_FLOAT_EQ(table.decibelStep(), -80.0f / 399.0f);
    EXPECT_NEAR(table.indexScale(), -4.9875f, 1e-4f);
    const auto& amps = table.amplitudes();
    EXPECT_EQ(amps.front(), 1.0f);
    EXPECT_EQ(amps.back(), 0.0f);
    for (std::size_t i = 1; i < amps.size(); ++i)
        ASSERT_LT(amps[i], amps[i - 1]) << "entry " << i;
    // Square root of the rescaled amplitude: -40 dB is 0.01 of full scale.
    const double minAmp = 1e-4;
    // Entry 199 lies at 199 × -80/399 ≈ -39.9 dB, and the minimum amplitude 1e-4 is 10^(0.05 ×
    // -80), so the expected value rescales the -80 dB floor to 0 before taking the root.
    const double amp = std::pow(10.0, 0.05 * (199 * static_cast<double>(table.decibelStep())));
    EXPECT_NEAR(amps[199], std::sqrt((amp - minAmp) / (1 - minAmp)), 1e-6);
}

TEST(MeterTable, NonNegativeMinimumHoldsNoEntries) {
    testing::internal::CaptureStderr();
    const MeterTable table(0.0f, 400, 2.0f);
    EXPECT_NE(
        testing::internal::GetCapturedStderr().find("] MeterTable inMinDecibels must be negative"),
        std::string::npos);
    EXPECT_TRUE(table.amplitudes().empty());
    EXPECT_EQ(table.levelForDecibels(-10.0f), 0.0f);
    EXPECT_EQ(table.levelForDecibels(3.0f), 1.0f);
}

TEST(MeterTable, NanReadingShowsSilence) {
    const MeterTable table;
    EXPECT_EQ(table.levelForDecibels(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(table.levelForDecibels(-std::numeric_limits<float>::infinity()), 0.0f);
}
