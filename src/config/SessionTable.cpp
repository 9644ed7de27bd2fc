/*
 * Holds the shared session table and resets it; default file names count from 0 and their limits
 * climb from 30 in tens.
 */
#include "config/SessionTable.h"

#include <cstdio>

namespace config {

std::array<SessionInfo, SessionCount> sessionTable;
int32_t currentSession = 0;

void SetSessionDefaults()
{
    for (SessionInfo& session : sessionTable) {
        session = SessionInfo {};
        for (int i = 0; i < MaxSessionFiles; ++i) {
            std::snprintf(session.fileNames[i].data(), FileNameLength, "D:\\Capture%d.avi", i);
            session.fileLimits[i] = 30 + 10 * i;
        }
    }
}

} // namespace config
