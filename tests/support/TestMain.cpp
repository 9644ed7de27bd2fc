#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

// Every test runs without a display: Qt's offscreen platform, one QApplication for the whole program.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vidolan");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
