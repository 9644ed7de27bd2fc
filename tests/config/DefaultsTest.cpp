/*
 * Checks the values the program starts with in the global session table and capture options. Each
 * test first writes other values, so that a default function that leaves a field alone is noticed.
 */
#include "config/CaptureOptions.h"
#include "config/SessionTable.h"

#include <gtest/gtest.h>
#include <string>

TEST(SessionDefaults, FreshStartHoldsOneDisabledSessionWithNumberedFiles)
{
    config::sessionTable[0].flags = config::SessionEnabled | config::SessionTimerEnabled;
    config::sessionTable[0].fileCount = 4;
    config::SetSessionDefaults();

    const config::SessionInfo& s = config::sessionTable[0];
    EXPECT_EQ(s.fileCount, 1);
    EXPECT_DOUBLE_EQ(s.frameRate, 29.97);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.maxSessionMinutes, 0);
    EXPECT_EQ(s.timerHour, 0);
    // Every file slot is filled although fileCount is 1. Limits rise by 10 per slot: slot 0 has
    // 30, slot 3 has 60.
    for (int i = 0; i < config::MaxSessionFiles; ++i) {
        EXPECT_EQ(std::string(s.fileNames[i].data()), "D:\\Capture" + std::to_string(i) + ".avi");
        EXPECT_EQ(s.fileLimits[i], 30 + 10 * i);
    }
}

TEST(CaptureOptionDefaults, SwitchesInterleaveAndStatusWindow)
{
    config::CaptureOptions.statusDisplay = config::StatusNone;
    config::SetCaptureOptionDefaults();
    EXPECT_EQ(config::CaptureOptions.optionFlags, 0xEC);
    EXPECT_DOUBLE_EQ(config::CaptureOptions.audioInterleaveSeconds, 0.5);
    EXPECT_EQ(config::CaptureOptions.statusDisplay, config::StatusWindow);
}
