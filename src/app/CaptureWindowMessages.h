#pragma once

// Messages to the capture window, as the program sends them: each is carried out on the UI thread (a caller on
// the connect worker waits for it, as for a sent message) and is skipped, counting as failed, when the capture
// window does not exist.

#include "platform/capwin/CaptureWindow.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Threads.h"

#include <QPointer>
#include <type_traits>

namespace app {

using CaptureWindowHandle = QPointer<capwin::CaptureWindow>;

template <typename Operation> auto SendCaptureMessage(const CaptureWindowHandle& hWndCap, Operation&& operation)
{
    using Result = std::invoke_result_t<Operation, capwin::CaptureWindow&>;
    Result result {};
    ui::callOnUiThread([&] {
        if (hWndCap)
            result = operation(*hWndCap);
    });
    return result;
}

inline bool capDriverConnect(const CaptureWindowHandle& w, int index)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.driverConnect(index); });
}

inline bool capDriverDisconnect(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.driverDisconnect(); });
}

inline bool capDriverGetCaps(const CaptureWindowHandle& w, capwin::CAPDRIVERCAPS& caps)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.driverGetCaps(caps); });
}

inline bool capGetStatus(const CaptureWindowHandle& w, capwin::CAPSTATUS& status)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.getStatus(status); });
}

inline bool capOverlay(const CaptureWindowHandle& w, bool on)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.overlay(on); });
}

inline bool capPreview(const CaptureWindowHandle& w, bool on)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.preview(on); });
}

inline bool capPreviewRate(const CaptureWindowHandle& w, uint32_t milliseconds)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.previewRate(milliseconds); });
}

// Resizes the capture window within its parent, keeping its position; skipped when it does not exist.
inline bool SetCaptureWindowSize(ui::Dialog& parent, const CaptureWindowHandle& w, int cx, int cy)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) {
        parent.SetChildWindowSize(&cap, cx, cy);
        return true;
    });
}

inline bool RegisterHotKey(const CaptureWindowHandle& w, int id, uint32_t modifiers, uint32_t key)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.registerHotKey(id, modifiers, key); });
}

inline bool UnregisterHotKey(const CaptureWindowHandle& w, int id)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.unregisterHotKey(id); });
}

} // namespace app
