#pragma once

// The main window's status line, below the picture: what the program is doing (a recording's file, time,
// size, free space and dropped frames, or why nothing was recorded), the sound level while sound is recorded,
// and a Stop button while a recording runs. It keeps its last text after a recording, so the user sees where
// the files went.

#include <QWidget>
#include <array>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace app {

class StatusLine : public QWidget {
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void setText(const std::string& text); // up to two lines
    std::string text() const;
    // The level meter: a peak level in dB below full scale, shown from -60 to 0; hidden without sound.
    void setSoundLevel(double db);
    void hideSoundLevel();
    // The Stop button shows while a recording runs; a click calls onStop.
    void setRecording(bool recording);
    std::function<void()> onStop;

private:
    std::array<QLabel*, 2> m_lines {};
    QProgressBar* m_level { nullptr };
    QPushButton* m_stop { nullptr };
};

// The level meter's reading as the meter shows and a screen reader reads it: "-12 dB", "silent".
std::string SoundLevelText(double db);

} // namespace app
