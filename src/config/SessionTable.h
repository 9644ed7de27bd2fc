#pragma once

// The capture sessions: up to five numbered files each, with their limits, frame rate and scheduled start.

#include <array>
#include <cstdint>

namespace config {

constexpr int SessionCount = 1;
constexpr int MaxSessionFiles = 5;
constexpr int FileNameLength = 128; // bytes of one name, terminating NUL included

enum SessionFlags : int32_t {
    SessionTimeLimit = 0x1, // limits are seconds, not MBytes
    SessionEnabled = 0x2,
    SessionTimerEnabled = 0x4,
    SessionSecsPerFrame = 0x8, // time-lapse: frameRate counts seconds per frame
};

struct SessionInfo {
    int32_t fileCount { 1 };
    double frameRate { 29.97 };
    std::array<std::array<char, FileNameLength>, MaxSessionFiles> fileNames {};
    std::array<int32_t, MaxSessionFiles> fileLimits {};
    int32_t maxSessionMinutes { 0 };
    int32_t timerDevice { 0 };
    int32_t flags { 0 };
    int32_t timerMonth { 0 };
    int32_t timerDate { 0 };
    int32_t timerWeekday { 0 };
    int32_t timerHour { 0 }; // 24 = any hour
    int32_t timerMinute { 0 };
    int32_t timerSecond { 0 };
};

extern std::array<SessionInfo, SessionCount> sessionTable;
extern int32_t currentSession;

// Gives every session its start-up values.
void SetSessionDefaults();

} // namespace config
