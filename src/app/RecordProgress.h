#pragma once

// The progress of a recording from the command line: once a second, while the stream writers record, one line on
// standard error with the current file, its frames, dropped frames, seconds and megabytes, and its drive's free
// space; while the sample is recorded, its frames so far. It reads the current run's state as the status window
// does.

#include <QTimer>
#include <cstdio>
#include <string>

namespace app {

// The line for the current run's state as it stands, or empty when neither a sample nor a recording runs.
std::string RecordProgressLine();

class RecordProgress {
public:
    explicit RecordProgress(std::FILE* out = stderr);

private:
    void report();

    std::FILE* m_out { nullptr };
    QTimer m_timer;
};

} // namespace app
