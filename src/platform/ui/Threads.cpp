#include "platform/ui/Threads.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <exception>
#include <thread>

namespace ui {

bool isUiThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void callOnUiThread(const std::function<void()>& fn)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // A queued call is delivered by every event loop of the UI thread, nested ones included, so a worker
    // waiting here is served while a modal dialog or message box runs.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

void startWorkerThread(std::function<void()> fn)
{
    std::thread([fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            // A worker has nobody to report to; it must not take the program down.
            qCritical("worker thread ended by an exception: %s", e.what());
        } catch (...) {
            qCritical("worker thread ended by an exception");
        }
    }).detach();
}

} // namespace ui
