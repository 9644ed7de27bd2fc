#include "app/CommandLine.h"

#include "platform/translate/Translate.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace app {

const char* const ProgramVersion = VIDOLAN_VERSION;

namespace {

constexpr int DriverSlots = 10;

} // namespace

QStringList RawArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "vidolan: %s\n", message.toLocal8Bit().constData());
    });
}

namespace {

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
              std::_Exit(2);
          });
}

void DisplayFound()
{
    if (!watchingForDisplay)
        return;
    watchingForDisplay = false;
    qInstallMessageHandler(qtHandlerBeforeWatch);
    const QMessageLogContext context;
    for (const auto& [type, message] : remarksWhileWatching)
        qt_message_output(type, context, message);
    remarksWhileWatching.clear();
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    auto qtext = [](const char* text) { return QCoreApplication::translate(ui::TranslationContext, text); };
    QCommandLineParser parser;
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

    CommandLine line;
    auto refuse = [&](const QString& why) {
        line.action = CommandLine::Action::Refuse;
        line.text = "vidolan: " + why.toStdString() + "\n"
            + qtext(QT_TRANSLATE_NOOP("Vidolan", "Try 'vidolan --help' for more information.")).toStdString() + "\n";
        return line;
    };
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (parser.isSet(help)) {
        line.action = CommandLine::Action::Print;
        line.text = parser.helpText().toStdString();
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::Print;
        line.text = "vidolan " + QCoreApplication::applicationVersion().toStdString() + "\n";
        return line;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            qtext(QT_TRANSLATE_NOOP("Vidolan", "unexpected argument '%1'.")).arg(parser.positionalArguments().first()));
    if (parser.values(settings).size() > 1 || parser.values(driver).size() > 1)
        return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--settings and --driver may be given once each.")));
    if (parser.isSet(still) && (parser.isSet(record) || parser.values(still).size() > 1))
        return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--still takes one file, and not with --record.")));
    if (parser.isSet(still) && parser.value(still).isEmpty())
        return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--still needs a file name.")));

    if (parser.isSet(list)) {
        for (const QCommandLineOption* other : { &record, &settings, &videoOnly, &driver, &noPrompt, &still })
            if (parser.isSet(*other))
                return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--list takes no other option, not --%1."))
                                  .arg(other->names().first()));
        line.action = CommandLine::Action::List;
        return line;
    }
    line.action = parser.isSet(record) ? CommandLine::Action::Record
        : parser.isSet(still)          ? CommandLine::Action::Still
                                       : CommandLine::Action::Window;
    line.stillFile = parser.value(still).toStdString();
    line.settingsFile = parser.value(settings).toStdString();
    if (parser.isSet(settings) && line.settingsFile.empty())
        return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--settings needs a file name.")));
    if (line.action == CommandLine::Action::Window) {
        for (const QCommandLineOption* recordOnly : { &videoOnly, &driver, &noPrompt })
            if (parser.isSet(*recordOnly))
                return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--%1 belongs with --record."))
                                  .arg(recordOnly->names().first()));
        return line;
    }
    if (line.action == CommandLine::Action::Still)
        for (const QCommandLineOption* recordOnly : { &videoOnly, &noPrompt })
            if (parser.isSet(*recordOnly))
                return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--%1 belongs with --record."))
                                  .arg(recordOnly->names().first()));
    line.videoOnly = parser.isSet(videoOnly);
    line.noPrompt = parser.isSet(noPrompt);
    if (parser.isSet(driver)) {
        bool ok = false;
        const int index = parser.value(driver).toInt(&ok);
        if (!ok || index < 0 || index >= DriverSlots)
            return refuse(qtext(QT_TRANSLATE_NOOP("Vidolan", "--driver takes a driver number from 0 to 9, not '%1'."))
                              .arg(parser.value(driver)));
        line.driver = index;
    }
    return line;
}

} // namespace app
