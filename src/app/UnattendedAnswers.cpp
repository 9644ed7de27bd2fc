/*
 * Turns each message box into text on a stream plus a button code, so that the code asking gets
 * its answer without a window. The constructor hooks the object in as the message box handler and
 * the destructor unhooks it. In between, each box passes through answer(), which picks the result
 * from the buttons, the caption and the yes flag, and counts the problems that sawProblem()
 * reports.
 */
#include "app/UnattendedAnswers.h"

#include "capture/FilePreparation.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Controls.h"

#include <QCoreApplication>
#include <algorithm>
#include <string>

namespace app {

namespace {

// Only marked for translation here; answer() looks it up at each box, so it compares in the
// language then in force.
const char* const SummaryCaption = QT_TRANSLATE_NOOP("Vidolan", "Status Summary");

// One line (or more) per box: the caption when it says something beyond the program's name, then the text.
std::string lineOf(const ui::MessageBoxRequest& box)
{
    std::string text = box.text;
    // A trailing newline would print an empty line after the box.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const bool named = !box.caption.empty() && box.caption != QCoreApplication::applicationName().toStdString();
    return "vidolan: " + (named ? box.caption + ": " : std::string()) + text;
}

} // namespace

UnattendedAnswers::UnattendedAnswers(bool answerYes, std::FILE* out)
    : m_answerYes(answerYes)
    , m_out(out)
{
    ui::setMessageBoxHandler([this](const ui::MessageBoxRequest& box) { return answer(box); });
}

UnattendedAnswers::~UnattendedAnswers()
{
    // The handler holds a bare `this`, so it must go before the object does.
    ui::setMessageBoxHandler({});
}

int UnattendedAnswers::answer(const ui::MessageBoxRequest& box)
{
    if (box.caption == ui::localized(SummaryCaption) && box.buttons == ui::MsgButtons::Ok)
        return ui::IDOK;
    std::string line = lineOf(box);
    // A question's answer follows the question, its first line; what it goes on to list comes after.
    std::string details;
    if (box.buttons != ui::MsgButtons::Ok) {
        if (const size_t end = line.find('\n'); end != std::string::npos) {
            // `at` stands on a newline and `next` on the following one or the end.
            // "Replace?\na.avi\n\nb.avi" gives two indented lines, as the empty one has next == at
            // + 1.
            for (size_t at = end; at < line.size();) {
                const size_t next = std::min(line.find('\n', at + 1), line.size());
                if (next > at + 1)
                    details += "\nvidolan:   " + line.substr(at + 1, next - at - 1);
                at = next;
            }
            line.erase(end);
        }
    }
    int result = ui::IDOK;
    switch (box.buttons) {
    case ui::MsgButtons::Ok:
        if (box.icon == ui::MsgIcon::Error || box.icon == ui::MsgIcon::Exclamation)
            ++m_problems;
        break;
    case ui::MsgButtons::YesNo:
    case ui::MsgButtons::OkCancel: {
        const bool yesNo = box.buttons == ui::MsgButtons::YesNo;
        // Tested before m_answerYes, so the flag cannot reach this question.
        if (box.caption == ui::localized(capture::NotAVideoCaption)) {
            // --no-prompt stands for Yes to replacing recordings, never to erasing some other file.
            line += ui::localized(
                QT_TRANSLATE_NOOP("Vidolan", " No: --no-prompt erases only videos; answer in the window to erase it."));
            result = ui::IDNO;
            ++m_problems;
        } else if (m_answerYes) {
            line += ui::localized(yesNo ? QT_TRANSLATE_NOOP("Vidolan", " Yes (--no-prompt).")
                                        : QT_TRANSLATE_NOOP("Vidolan", " OK (--no-prompt)."));
            result = yesNo ? ui::IDYES : ui::IDOK;
        } else {
            line += ui::localized(yesNo
                    ? QT_TRANSLATE_NOOP("Vidolan", " No: nobody can answer here; --no-prompt answers Yes.")
                    : QT_TRANSLATE_NOOP("Vidolan", " Cancel: nobody can answer here; --no-prompt answers OK."));
            result = yesNo ? ui::IDNO : ui::IDCANCEL;
            ++m_problems;
        }
        break;
    }
    }
    // Appended only now, since the answer had to land on the question's own line.
    line += details;
    std::fprintf(m_out, "%s\n", line.c_str());
    // A buffered stream would otherwise hold the line back while the recording goes on.
    std::fflush(m_out);
    return result;
}

} // namespace app
