#pragma once

// Runs the main window as the program does, with a script acting as the user and the drivers a test chooses.

#include "app/CaptureApp.h"
#include "app/CaptureDlg.h"
#include "capture/StatusDlg.h"
#include "platform/capwin/drivers/DriverList.h"
#include "platform/ui/Automation.h"
#include "res/Resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
        res::RegisterResources();
        ui::automation::setWatchdog(20000, [](const std::string& what) { ADD_FAILURE() << "left open: " << what; });
    }

    void TearDown() override
    {
        ui::automation::setScript({});
        ui::automation::setWatchdog(-1, {});
        capwin::DriverList::install(nullptr);
        capture::statusDlg.DestroyWindow();
    }

    static std::shared_ptr<capwin::DriverList> drivers(
        std::initializer_list<std::pair<int, capwin::DriverEntry>> entries)
    {
        auto list = std::make_shared<capwin::DriverList>();
        for (const auto& [index, entry] : entries)
            list->set(index, entry);
        return list;
    }

    // Processes events until done() holds or the time is up; returns done().
    static bool waitUntil(const std::function<bool()>& done, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return done();
    }

    static void settle(int ms = 100)
    {
        waitUntil([] { return false; }, ms);
    }

    // Runs the main window modally; `onMain` acts in it, `onOther` answers every other dialog and box.
    int runMainWindow(
        std::function<void(app::CCaptureDlg&)> onMain, std::function<void(ui::automation::Window&)> onOther = {})
    {
        app::CCaptureDlg dlg;
        dlg.m_captureEnvironment = m_environment;
        app::theApp.m_pMainWnd = &dlg;
        ui::automation::ScopedScript script([&](ui::automation::Window& w) {
            if (w.dialog() == &dlg) {
                onMain(dlg);
                if (w.isOpen())
                    dlg.SendCommand(32781); // Exit
            } else if (onOther) {
                onOther(w);
            }
        });
        int result = dlg.DoModal();
        dlg.WaitForConnectWorkers();
        app::theApp.m_pMainWnd = nullptr;
        return result;
    }

    QTemporaryDir m_home;
    capwin::CaptureEnvironment m_environment; // what the main window makes its capture window with
};
