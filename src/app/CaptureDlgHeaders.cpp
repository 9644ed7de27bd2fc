// The main window's part in rewriting the headers of finished capture files.

#include "app/CaptureDlg.h"
#include "avi/HeaderRewrite.h"
#include "platform/fs/DriveMap.h"
#include "platform/fs/Environment.h"

namespace app {

// Picks the drive map for the three header rewrites below. One supplied by the environment wins on
// every call; otherwise a map is loaded on first use and kept, so later changes to the process
// environment are not seen by this window.
const files::Drives& CCaptureDlg::drives()
{
    if (m_captureEnvironment.drives)
        return *m_captureEnvironment.drives;
    if (!m_ownDrives)
        m_ownDrives = std::make_shared<files::Drives>(files::loadDriveMap(files::HostEnvironment::fromProcess()).map);
    return *m_ownDrives;
}

void CCaptureDlg::ReadSampleHeader(const std::string& path)
{
    avi::ReadSampleHeader(drives(), path, this);
}

void CCaptureDlg::ConvertToSampleHeader(const std::string& path, bool withAudio)
{
    avi::ConvertToSampleHeader(drives(), path, withAudio);
}

void CCaptureDlg::SetCapturedFrameRate(const std::string& path, double fps)
{
    avi::SetCapturedFrameRate(drives(), path, fps);
}

} // namespace app
