#pragma once

#include <cstdint>

namespace app {

class CCaptureDlg;

// Connects driver m_nDriverIndex of the main window, starts its live picture and fits the window to it,
// or reports the failure. Runs on a connect worker or, called directly, on the UI thread. Always 0.
uint32_t ConnectDriverProc(void* pParam);

} // namespace app
