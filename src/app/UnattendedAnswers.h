#pragma once

// The message boxes of a recording from the command line, where nobody can answer: each box is written to standard
// error instead of shown. A question (Yes/No, OK/Cancel) is answered Yes/OK with --no-prompt, and otherwise refused
// (No/Cancel) with a line that says so; the question about erasing a file that is not a video is always refused. The
// summary box is left out: the record mode writes every session's summary to standard output itself.

#include "platform/ui/MessageBoxHandler.h"

#include <cstdio>

namespace app {

class UnattendedAnswers {
public:
    // Answers every box until destroyed; lines go to `out` (standard error by default).
    UnattendedAnswers(bool answerYes, std::FILE* out = stderr);
    ~UnattendedAnswers();
    UnattendedAnswers(const UnattendedAnswers&) = delete;
    UnattendedAnswers& operator=(const UnattendedAnswers&) = delete;

    // The answer to one box, with its line written.
    int answer(const ui::MessageBoxRequest& box);

    // An error or warning box came, or a question was refused.
    bool sawProblem() const { return m_problems > 0; }

private:
    bool m_answerYes { false };
    std::FILE* m_out { nullptr };
    int m_problems { 0 };
};

} // namespace app
