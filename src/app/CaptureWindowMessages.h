#pragma once

// Messages to the capture window, as the program sends them: each is carried out on the UI thread (a caller on
// the connect worker waits for it, as for a sent message) and is skipped, counting as failed, when the capture
// window does not exist.

#include "platform/capwin/CaptureWindow.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Threads.h"

#include <QPointer>
#include <string>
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

// The live picture stretched to the capture window's size, or shown at its own size from the top left.
inline bool capPreviewScale(const CaptureWindowHandle& w, bool on)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.previewScale(on); });
}

inline bool capPreviewRate(const CaptureWindowHandle& w, uint32_t milliseconds)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.previewRate(milliseconds); });
}

// The driver's own dialogs, modal; false when the driver has none or no driver is connected.
inline bool capDlgVideoSource(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.dlgVideoSource(); });
}

inline bool capDlgVideoFormat(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.dlgVideoFormat(); });
}

inline bool capDlgVideoDisplay(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.dlgVideoDisplay(); });
}

inline bool capDlgVideoCompression(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.dlgVideoCompression(); });
}

// Bytes of the current video format (a BITMAPINFO); 0 without driver.
inline uint32_t capGetVideoFormatSize(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.getVideoFormatSize(); });
}

// Copies up to `size` bytes of the current video format; the bytes copied, 0 on failure.
inline uint32_t capGetVideoFormat(const CaptureWindowHandle& w, void* format, uint32_t size)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.getVideoFormat(format, size); });
}

// Copies up to `size` bytes of the current audio format (a WAVEFORMATEX); the bytes copied.
inline uint32_t capGetAudioFormat(const CaptureWindowHandle& w, void* format, uint32_t size)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.getAudioFormat(format, size); });
}

// A PCM WAVEFORMATEX of `size` bytes; false when it is refused.
inline bool capSetAudioFormat(const CaptureWindowHandle& w, const void* format, uint32_t size)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.setAudioFormat(format, size); });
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

// --- Capture setup, the capture file and the callbacks

inline bool capCaptureSetSetup(const CaptureWindowHandle& w, const capwin::CAPTUREPARMS& parms)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.captureSetSetup(parms); });
}

inline bool capFileSetCaptureFile(const CaptureWindowHandle& w, const std::string& path)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.fileSetCaptureFile(path); });
}

inline bool capSetCallbackOnError(const CaptureWindowHandle& w, capwin::ErrorCallback callback)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.setCallbackOnError(callback); });
}

// The sound input the last capture recorded from; empty when it recorded none or the window is gone.
inline std::string capGetSoundInputName(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.soundInputName(); });
}

inline bool capSetCallbackOnDriverPresence(const CaptureWindowHandle& w, capwin::DriverPresenceCallback callback)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.setCallbackOnDriverPresence(callback); });
}

inline bool capSetCallbackOnStatus(const CaptureWindowHandle& w, capwin::StatusCallback callback)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.setCallbackOnStatus(callback); });
}

inline bool capSetCallbackOnVideoStream(const CaptureWindowHandle& w, capwin::VideoStreamCallback callback)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.setCallbackOnVideoStream(callback); });
}

inline bool capSetCallbackOnWaveStream(const CaptureWindowHandle& w, capwin::WaveStreamCallback callback)
{
    return SendCaptureMessage(w, [&](capwin::CaptureWindow& cap) { return cap.setCallbackOnWaveStream(callback); });
}

// Records on the calling (UI) thread until the capture ends; false when it cannot start.
inline bool capCaptureSequence(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.captureSequence(); });
}

inline bool capCaptureFileHeader(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.captureFileHeader(); });
}

inline bool capCaptureStop(const CaptureWindowHandle& w)
{
    return SendCaptureMessage(w, [](capwin::CaptureWindow& cap) { return cap.captureStop(); });
}

} // namespace app
