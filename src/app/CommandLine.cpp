/*
 * Turns the program's arguments into a CommandLine value for the caller to act on, and decides
 * what becomes of Qt's own messages while the application object is being made. ParseCommandLine
 * declares the options, lets Qt parse them and then checks the combinations; a mistake comes back
 * as a Refuse action with its text, not as an exit. The message functions come in two kinds:
 * PrepareForNoDisplay for a run without a window, and the pair WatchForNoDisplay and DisplayFound,
 * which share the state below and belong before and after the construction of the QApplication.
 */
#include "app/CommandLine.h"

#include "platform/translate/Translate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace app {

// The value comes from the build. ParseCommandLine prints QCoreApplication::applicationVersion()
// for --version, so that has to be set before it runs.
const char* const ProgramVersion = VIDOLAN_VERSION;

namespace {

// Valid indexes are 0 to 9. The help text and the refusal for --driver spell out the same range in
// words and must change along with this number.
constexpr int DriverSlots = 10;

} // namespace

// Keeps the program name at index 0, where QCommandLineParser expects it and skips it.
QStringList RawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Goes by looks alone: one dash followed by something else than a second dash. "-style" counts,
// and so does the "-1" in "--driver -1"; "--record", a lone "-", "-h" and "-v" do not. The second
// character is read only after the first proved to be a dash, so an empty argument is harmless.
bool MayHoldQtOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != '\0' && std::strcmp(argv[i], "-h") != 0
            && std::strcmp(argv[i], "-v") != 0)
            return true;
    return false;
}

void PrepareForNoDisplay()
{
    // Qt picks its platform plugin while the QApplication is constructed, so this must be set
    // earlier. It replaces a value the user has set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Debug, info and warning messages are dropped; critical and fatal ones are still printed
        // under the program's name.
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "vidolan: %s\n", message.toLocal8Bit().constData());
    });
}

namespace {

// A Qt message handler is a plain function without captures, so what the handler and DisplayFound
// share has to live at namespace level.
bool watchingForDisplay = false;
QtMessageHandler qtHandlerBeforeWatch = nullptr;
// Qt's remarks while it looks for a display: shown only when a display is found after all.
QList<std::pair<QtMsgType, QString>> remarksWhileWatching;

} // namespace

void WatchForNoDisplay()
{
    watchingForDisplay = true;
    qtHandlerBeforeWatch
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
              // Only the type and the text are kept, in order of arrival, for DisplayFound to pass
              // on.
              if (type != QtFatalMsg) {
                  remarksWhileWatching.append({ type, message });
                  return;
              }
              // The one fatal message Qt gives here is that no platform plugin could start: no display.
              const std::string text = QCoreApplication::translate(ui::TranslationContext,
                  QT_TRANSLATE_NOOP("Vidolan", "no display; use --record to record without a window"))
                                           .toStdString();
              std::fprintf(stderr, "vidolan: %s\n", text.c_str());
              std::fflush(stderr);
              // Ends the process before control returns to Qt, which would abort after a fatal
              // message. _Exit runs no destructors or exit handlers and need not flush streams,
              // hence the fflush before it.
              std::_Exit(2);
          });
}

void DisplayFound()
{
    // Without a watch there is no saved handler to restore. The flag also makes a second call do
    // nothing.
    if (!watchingForDisplay)
        return;
    watchingForDisplay = false;
    // The earlier handler must be back before the remarks are replayed; otherwise the watching
    // handler would append them again to the list being walked.
    qInstallMessageHandler(qtHandlerBeforeWatch);
    // An empty context, since the source position of each remark was not kept.
    const QMessageLogContext context;
    for (const auto& [type, message] : remarksWhileWatching)
        qt_message_output(type, context, message);
    remarksWhileWatching.clear();
}

namespace {

// Callers wrap their literals in QT_TRANSLATE_NOOP, which only marks them for the translation
// tools; the lookup happens here at run time.
QString qtext(const char* text)
{
    return QCoreApplication::translate(ui::TranslationContext, text);
}

// The options, as the parser knows them.
struct Options {
    // declareOptions fills these fields by position and they all have one type, so a changed order
    // here would still compile but mix up the options. Both lists have to change together.
    QCommandLineOption help;
    QCommandLineOption version;
    QCommandLineOption record;
    QCommandLineOption list;
    QCommandLineOption settings;
    QCommandLineOption videoOnly;
    QCommandLineOption driver;
    QCommandLineOption noPrompt;
    QCommandLineOption still;
};

// Declares the description and every option with its help text to the parser.
Options declareOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(qtext(QT_TRANSLATE_NOOP("Vidolan",
        "Vidolan records video, with or without sound, into numbered AVI files.\n"
        "Without options it opens its window. With --record it records the enabled sessions of the settings, as\n"
        "File > Capture does, without a window: progress on standard error once a second, the summary on\n"
        "standard output. SIGINT, SIGTERM, SIGHUP (a closed terminal), SIGQUIT or SIGUSR1 stops the recording as\n"
        "Esc does; the files are complete. A second signal ends at once.\n"
        "Exit status: 0 every enabled session recorded without error, 1 recorded with errors, 2 failed to start.")));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption record(
        "record", qtext(QT_TRANSLATE_NOOP("Vidolan", "Record the enabled sessions without a window, then exit.")));
    const QCommandLineOption list("list",
        qtext(QT_TRANSLATE_NOOP("Vidolan",
            "List the capture drivers with their video formats and frame rates, the compressors with their own "
            "settings, and the sound inputs with their formats, as lines to paste into a settings file; then exit.")));
    // The last argument names a value, which is what makes the option take one; options without
    // it, such as --record, are plain switches.
    const QCommandLineOption settings("settings",
        qtext(QT_TRANSLATE_NOOP("Vidolan",
            "Start from the settings in <file> (as File > Save Settings writes them) instead of the defaults.")),
        qtext(QT_TRANSLATE_NOOP("Vidolan", "file")));
    const QCommandLineOption videoOnly("video-only",
        qtext(QT_TRANSLATE_NOOP("Vidolan", "With --record: record without sound (File > Capture > Video Only).")));
    const QCommandLineOption driver("driver",
        qtext(QT_TRANSLATE_NOOP("Vidolan", "With --record: record from capture driver <n> (0 to 9) instead of 0.")),
        qtext(QT_TRANSLATE_NOOP("Vidolan", "n")));
    const QCommandLineOption noPrompt("no-prompt",
        qtext(QT_TRANSLATE_NOOP("Vidolan",
            "With --record: answer Yes to every question (overwrite earlier recordings, begin capture); a file "
            "that is not a video is never erased. Without it, a question is refused and the session is not "
            "recorded.")));
    const QCommandLineOption still("still",
        qtext(QT_TRANSLATE_NOOP("Vidolan",
            "Save the driver's current picture as a PNG in <file> (as File > Save Still does), without a window, "
            "then exit.")),
        qtext(QT_TRANSLATE_NOOP("Vidolan", "file")));
    parser.addOptions({ record, list, settings, videoOnly, driver, noPrompt, still });
    return { help, version, record, list, settings, videoOnly, driver, noPrompt, still };
}

// Starts from a fresh CommandLine, so nothing parsed before the mistake reaches the caller.
CommandLine refusal(const QString& why)
{
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.text = "vidolan: " + why.toStdString() + "\n"
        + qtext(QT_TRANSLATE_NOOP("Vidolan", "Try 'vidolan --help' for more information.")).toStdString() + "\n";
    return line;
}

// Why options that were parsed do not go together (an argument, a second --settings, --still with --record,
// --list with anything), or an empty text.
QString misuse(const QCommandLineParser& parser, const Options& o)
{
    // The checks run in a fixed order and the first that fails gives the reason, so a line with
    // several mistakes reports one of them.
    if (!parser.positionalArguments().isEmpty())
        return qtext(QT_TRANSLATE_NOOP("Vidolan", "unexpected argument '%1'."))
            .arg(parser.positionalArguments().first());
    // values() has one entry for each time the option was given: "--settings a --settings b" gives
    // two.
    if (parser.values(o.settings).size() > 1 || parser.values(o.driver).size() > 1)
        return qtext(QT_TRANSLATE_NOOP("Vidolan", "--settings and --driver may be given once each."));
    if (parser.isSet(o.still) && (parser.isSet(o.record) || parser.values(o.still).size() > 1))
        return qtext(QT_TRANSLATE_NOOP("Vidolan", "--still takes one file, and not with --record."));
    // "--still=" counts as set but carries an empty value.
    if (parser.isSet(o.still) && parser.value(o.still).isEmpty())
        return qtext(QT_TRANSLATE_NOOP("Vidolan", "--still needs a file name."));
    if (parser.isSet(o.list))
        for (const QCommandLineOption* other :
            { &o.record, &o.settings, &o.videoOnly, &o.driver, &o.noPrompt, &o.still })
            if (parser.isSet(*other))
                return qtext(QT_TRANSLATE_NOOP("Vidolan", "--list takes no other option, not --%1."))
                    .arg(other->names().first());
    return {};
}

// The first option given that only a recording takes, for an action that does not record; or an empty text.
QString recordOnlyOption(const QCommandLineParser& parser, const Options& o, CommandLine::Action action)
{
    // --driver is allowed with --still, so it joins the list only for the window. It goes in the
    // middle, which makes "--driver 2 --no-prompt" complain about --driver.
    std::vector<const QCommandLineOption*> recordOnly { &o.videoOnly, &o.noPrompt };
    if (action == CommandLine::Action::Window)
        recordOnly.insert(recordOnly.begin() + 1, &o.driver);
    for (const QCommandLineOption* option : recordOnly)
        if (parser.isSet(*option))
            return qtext(QT_TRANSLATE_NOOP("Vidolan", "--%1 belongs with --record.")).arg(option->names().first());
    return {};
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    const Options o = declareOptions(parser);
    // parse() only reports, whereas process() would print and exit by itself. It fails on unknown
    // options and missing values, and such an error comes before even --help.
    if (!parser.parse(arguments))
        return refusal(parser.errorText());
    CommandLine line;
    // Help and version are answered before the combinations are checked, so "--help extra" prints
    // the help instead of refusing the argument.
    if (parser.isSet(o.help)) {
        line.action = CommandLine::Action::Print;
        line.text = parser.helpText().toStdString();
        return line;
    }
    if (parser.isSet(o.version)) {
        line.action = CommandLine::Action::Print;
        line.text = "vidolan " + QCoreApplication::applicationVersion().toStdString() + "\n";
        return line;
    }
    if (const QString why = misuse(parser, o); !why.isEmpty())
        return refusal(why);
    // misuse has already refused --list together with another option, so nothing else needs to be
    // read.
    if (parser.isSet(o.list)) {
        line.action = CommandLine::Action::List;
        return line;
    }
    // The order of the tests does not matter for --record and --still, as misuse refuses the two
    // together.
    line.action = parser.isSet(o.record) ? CommandLine::Action::Record
        : parser.isSet(o.still)          ? CommandLine::Action::Still
                                         : CommandLine::Action::Window;
    line.stillFile = parser.value(o.still).toStdString();
    line.settingsFile = parser.value(o.settings).toStdString();
    // An empty settingsFile means the defaults to the caller, so "--settings=" has to be refused
    // here or it would pass for an option not given.
    if (parser.isSet(o.settings) && line.settingsFile.empty())
        return refusal(qtext(QT_TRANSLATE_NOOP("Vidolan", "--settings needs a file name.")));
    if (line.action != CommandLine::Action::Record)
        if (const QString why = recordOnlyOption(parser, o, line.action); !why.isEmpty())
            return refusal(why);
    if (line.action == CommandLine::Action::Window)
        return line;
    // For a still both are false by now, since recordOnlyOption refused them above.
    line.videoOnly = parser.isSet(o.videoOnly);
    line.noPrompt = parser.isSet(o.noPrompt);
    if (parser.isSet(o.driver)) {
        bool ok = false;
        const int index = parser.value(o.driver).toInt(&ok);
        // "x" and an empty value fail the conversion; "10" converts but lies outside the range.
        if (!ok || index < 0 || index >= DriverSlots)
            return refusal(qtext(QT_TRANSLATE_NOOP("Vidolan", "--driver takes a driver number from 0 to 9, not '%1'."))
                               .arg(parser.value(o.driver)));
        // Set only when the option was given, so the caller can tell "--driver 0" from no choice
        // at all.
        line.driver = index;
    }
    return line;
}

} // namespace app
