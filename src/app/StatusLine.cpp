#include "app/StatusLine.h"

#include "platform/capwin/CaptureWindow.h"
#include "platform/translate/Translate.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr int MeterFloorDb = -60;

} // namespace

std::string SoundLevelText(double db)
{
    if (db <= MeterFloorDb)
        return ui::localized(QT_TRANSLATE_NOOP("Vidolan", "silent"));
    return ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 dB"), std::to_string(int(std::lround(db))));
}

StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent)
{
    setAccessibleName(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Status line")));
    // Two lines, whatever they hold, so the line keeps its height and the picture above it its size: the
    // first (what is happening, and to which file) the whole width, the second (a recording's figures) beside
    // the meter and the Stop button. A line longer than the window is cut; its tooltip and a screen reader have
    // all of it.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setVerticalSpacing(0);
    for (QLabel*& label : m_lines) {
        label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        label->setMinimumWidth(1);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // A screen reader reads a label's text as its name: the two are described, not named.
    m_lines[0]->setAccessibleDescription(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Status")));
    m_lines[1]->setAccessibleDescription(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Progress")));
    layout->addWidget(m_lines[0], 0, 0, 1, 3);
    layout->addWidget(m_lines[1], 1, 0);
    layout->setColumnStretch(0, 1);
    // The buttons' row is as high as the button, shown or not.
    layout->setRowMinimumHeight(1, QPushButton(QStringLiteral("Stop")).sizeHint().height());
    m_level = new QProgressBar(this);
    m_level->setAccessibleName(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Sound level")));
    m_level->setRange(MeterFloorDb, 0);
    m_level->setTextVisible(true);
    // Both as narrow as their texts allow: the figures beside them need the room.
    m_level->setFixedWidth(m_level->fontMetrics().horizontalAdvance("-60 dB") * 3 / 2);
    m_level->hide();
    layout->addWidget(m_level, 1, 1);
    m_stop = new QPushButton(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Stop")), this);
    m_stop->setAccessibleName(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Stop")));
    m_stop->setAccessibleDescription(
        ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Stops the recording, as Esc or the right mouse button do")));
    m_stop->setFocusPolicy(Qt::NoFocus); // Return and Space go on reaching the window as before
    m_stop->setFixedWidth(
        m_stop->fontMetrics().horizontalAdvance(m_stop->text()) + 4 * m_stop->fontMetrics().height() / 2);
    m_stop->setProperty(capwin::StopsCaptureProperty, true);
    m_stop->hide();
    QObject::connect(m_stop, &QPushButton::clicked, this, [this] {
        if (onStop)
            onStop();
    });
    layout->addWidget(m_stop, 1, 2);
}

void StatusLine::setText(const std::string& text)
{
    const QString all = QString::fromStdString(text);
    const qsizetype newline = all.indexOf('\n');
    m_lines[0]->setText(newline < 0 ? all : all.left(newline));
    m_lines[1]->setText(newline < 0 ? QString() : all.mid(newline + 1));
    for (QLabel* label : m_lines)
        label->setToolTip(label->text());
}

std::string StatusLine::text() const
{
    const QString second = m_lines[1]->text();
    return (second.isEmpty() ? m_lines[0]->text() : m_lines[0]->text() + '\n' + second).toStdString();
}

void StatusLine::setSoundLevel(double db)
{
    const int shown = int(std::lround(std::clamp(db, double(MeterFloorDb), 0.0)));
    m_level->setValue(shown);
    m_level->setFormat(QString::fromStdString(SoundLevelText(db)));
    m_level->show();
}

void StatusLine::hideSoundLevel()
{
    m_level->hide();
}

void StatusLine::setRecording(bool recording)
{
    m_stop->setVisible(recording);
}

} // namespace app
