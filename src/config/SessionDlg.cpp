#include "config/SessionDlg.h"

#include "config/DriveSpace.h"
#include "config/OptionsDlg.h"
#include "config/SettingRanges.h"
#include "platform/translate/Translate.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/MessageBox.h"
#include "res/ResourceIds.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace config {

namespace {

std::string twoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Drops the fraction's trailing zeros, then a point left at the end.
void trimFraction(std::string& number, bool dropPoint)
{
    if (number.find('.') == std::string::npos)
        return;
    while (!number.empty() && number.back() == '0')
        number.pop_back();
    if (dropPoint && !number.empty() && number.back() == '.')
        number.pop_back();
}

int32_t clampToInt32(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The first `bytes` bytes of a UTF-8 name, not cutting a character in two.
std::string fitName(const std::string& name, size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

std::string driveLine(const std::string& path)
{
    return DriveFreeSpaceLine(GetPathDriveIndex(path));
}

// Where the file is on this machine, for a name with a drive letter; what is wrong with a name on no drive.
std::string folderLine(const std::string& path)
{
    if (path.empty())
        return {};
    const platform::Result<files::HostPath> host = CurrentDrives().hostPath(path);
    if (!host.ok())
        return host.error();
    return host->nullDevice ? std::string() : HomeAsTilde(host->path);
}

} // namespace

std::string FormatFrameRate(double rate)
{
    // Not printf: Qt puts the process into the user's locale, which may write a decimal comma.
    char digits[64];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, rate, std::chars_format::scientific, 4);
    if (ec != std::errc {})
        return "0";
    std::string scientific(digits, end);
    const size_t e = scientific.find('e');
    if (e == std::string::npos)
        return scientific; // not finite
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    if (exponent >= -1 && exponent < 5) {
        auto [fixedEnd, fixedEc]
            = std::to_chars(digits, digits + sizeof digits, rate, std::chars_format::fixed, 4 - exponent);
        std::string fixed = fixedEc == std::errc {} ? std::string(digits, fixedEnd) : std::string("0");
        trimFraction(fixed, true);
        return fixed;
    }
    std::string mantissa = scientific.substr(0, e);
    trimFraction(mantissa, false);
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + exponentText;
}

double ReadFrameRate(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    // Only digits start a number here: from_chars alone would also read "nan" and "inf".
    if (!isDigit(i) && !(i < text.size() && text[i] == '.' && isDigit(i + 1)))
        return 0.0;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec != std::errc {})
        return 0.0;
    return negative ? -value : value;
}

CSessionDlg::CSessionDlg(std::span<const std::string> driverNames)
    : ui::PropertyPage(res::IDD_SESSION)
{
    for (size_t i = 0; i < driverNames.size() && i < m_driverNames.size(); ++i)
        m_driverNames[i] = driverNames[i];

    onDeltaPos(res::IDC_FILE_COUNT_SPIN, [this](int delta) {
        OnDeltaPosFileCount(delta);
        return false;
    });
    onChanged(res::IDC_FILE_COUNT, [this] { OnChangeFileCount(); });
    onUpdated(res::IDC_FILE_INDEX, [this] { OnUpdateFileIndex(); });
    onChanged(res::IDC_FILE_NAME, [this] { OnChangeFileName(); });
    onClicked(res::IDC_BROWSE, [this] { OnBrowse(); });
    onDeltaPos(res::IDC_FILE_INDEX_SPIN, [this](int delta) {
        OnDeltaPosFileIndex(delta);
        return false;
    });
    onChanged(res::IDC_LIMIT, [this] { OnChangeLimit(); });
    onDeltaPos(res::IDC_LIMIT_SPIN, [this](int delta) {
        OnDeltaPosLimit(delta);
        return false;
    });
    onClicked(res::IDC_LIMIT_KIND, [this] { OnLimitKind(); });
    onClicked(res::IDC_RATE_KIND, [this] { OnRateKind(); });
    onClicked(res::IDC_PROPAGATE_LIMIT, [this] { OnPropagateLimit(); });
    onClicked(res::IDC_PROPAGATE_FILENAME, [this] { OnPropagateFilename(); });
}

void CSessionDlg::LoadSession(const SessionInfo& r)
{
    // The page shows one of the used files, so a count outside 1..5 would point it past the slots.
    m_nFileCount = FileCountRange.clamp(r.fileCount);
    m_strFileCount = std::to_string(m_nFileCount);
    m_strFrameRate = FormatFrameRate(r.frameRate);
    auto state = [&r](int32_t flag) { return (r.flags & flag) ? ui::BST_CHECKED : ui::BST_UNCHECKED; };
    m_bTimeLimit = state(SessionTimeLimit);
    m_bEnabled = state(SessionEnabled);
    m_bTimerEnabled = state(SessionTimerEnabled);
    m_bSecsPerFrame = state(SessionSecsPerFrame);
    for (int i = 0; i < MaxSessionFiles; ++i) {
        // A slot's name ends at its NUL, or at the end of the slot if it has none.
        const auto& slot = r.fileNames[i];
        m_strFileNames[i].assign(slot.data(), std::find(slot.begin(), slot.end(), '\0'));
        m_nFileLimits[i] = r.fileLimits[i];
    }
    m_nFileIndex = 1;
    m_strFileIndex = "1";
    m_strFileName = m_strFileNames[0];
    m_nLimit = m_nFileLimits[0];
    m_strLimit = std::to_string(m_nLimit);
    m_strMaxSessionTime = std::to_string(r.maxSessionMinutes);
    m_nDevice = r.timerDevice;
    m_nMonth = r.timerMonth;
    m_nDate = r.timerDate;
    m_nWeekday = r.timerWeekday;
    m_nHour = r.timerHour;
    m_nMinute = r.timerMinute;
    m_nSecond = r.timerSecond;
}

void CSessionDlg::StoreSession(SessionInfo& r) const
{
    r.fileCount = m_nFileCount;
    r.frameRate = FrameRateRange(m_bSecsPerFrame ? SessionSecsPerFrame : 0).clamp(ReadFrameRate(m_strFrameRate));
    int32_t flags = 0;
    if (m_bTimeLimit)
        flags |= SessionTimeLimit;
    if (m_bEnabled)
        flags |= SessionEnabled;
    if (m_bTimerEnabled)
        flags |= SessionTimerEnabled;
    if (m_bSecsPerFrame)
        flags |= SessionSecsPerFrame;
    r.flags = flags;
    for (int i = 0; i < MaxSessionFiles; ++i) {
        // The page keeps names within a slot; cutting here only guards the slot itself.
        const std::string name = fitName(m_strFileNames[i], MaxFileNameChars);
        r.fileNames[i].fill('\0');
        std::copy(name.begin(), name.end(), r.fileNames[i].begin());
        r.fileLimits[i] = m_nFileLimits[i];
    }
    const int64_t minutes = ReadLeadingInteger(m_strMaxSessionTime);
    r.maxSessionMinutes = clampToInt32(minutes < 0 ? -minutes : minutes);
    r.timerDevice = m_nDevice;
    r.timerMonth = m_nMonth;
    r.timerDate = m_nDate;
    r.timerWeekday = m_nWeekday;
    r.timerHour = m_nHour;
    r.timerMinute = m_nMinute;
    r.timerSecond = m_nSecond;
}

void CSessionDlg::DoDataExchange(ui::DataExchange& dx)
{
    dx.control(res::IDC_TIMER_DEVICE, m_cbDevice);
    dx.control(res::IDC_TIMER_DATE, m_cbDate);
    dx.control(res::IDC_RATE_KIND, m_btnRateKind);
    dx.control(res::IDC_TIMER_SECOND, m_cbSecond);
    dx.control(res::IDC_TIMER_MONTH, m_cbMonth);
    dx.control(res::IDC_TIMER_MINUTE, m_cbMinute);
    dx.control(res::IDC_TIMER_HOUR, m_cbHour);
    dx.control(res::IDC_TIMER_WEEKDAY, m_cbWeekday);
    dx.control(res::IDC_LIMIT_KIND, m_btnLimitKind);
    dx.text(res::IDC_DRIVE_INFO, m_strDriveInfo);
    dx.text(res::IDC_FILE_FOLDER, m_strFileFolder);
    dx.text(res::IDC_FILE_NAME, m_strFileName);
    dx.text(res::IDC_LIMIT_UNIT, m_strLimitUnit);
    dx.check(res::IDC_TIMER_ENABLED, m_bTimerEnabled);
    dx.text(res::IDC_FILE_INDEX, m_strFileIndex);
    if (dx.saving()) {
        dx.comboText(res::IDC_FRAME_RATE, m_strFrameRate);
    } else {
        // Only an entry that is the rate itself is selected: picking the first entry that merely begins with
        // it would show (and then store) 29.97 for a rate of 29.
        ui::ComboBox rate(GetDlgItem(res::IDC_FRAME_RATE).widget());
        const int exact = m_strFrameRate.empty() ? ui::ComboBox::CB_ERR : rate.FindStringExact(-1, m_strFrameRate);
        rate.SetCurSel(exact);
        if (exact == ui::ComboBox::CB_ERR)
            rate.SetWindowText(m_strFrameRate);
    }
    dx.text(res::IDC_FILE_COUNT, m_strFileCount);
    dx.check(res::IDC_SESSION_ENABLED, m_bEnabled);
    dx.text(res::IDC_LIMIT, m_strLimit);
    dx.check(res::IDC_LIMIT_KIND, m_bTimeLimit);
    dx.check(res::IDC_RATE_KIND, m_bSecsPerFrame);
    dx.text(res::IDC_MAX_SESSION_TIME, m_strMaxSessionTime);
}

bool CSessionDlg::OnInitDialog()
{
    ui::PropertyPage::OnInitDialog();

    if (m_bTimeLimit) {
        m_strLimitUnit = "Secs";
        m_btnLimitKind.SetWindowText("Time Limit");
    } else {
        m_strLimitUnit = "MBytes";
        m_btnLimitKind.SetWindowText("Size Limit");
    }
    m_btnRateKind.EnableWindow(true);
    m_btnRateKind.SetWindowText(m_bSecsPerFrame ? "Secs/Frame" : "Frames/Sec");
    m_strDriveInfo = driveLine(m_strFileName);
    m_strFileFolder = folderLine(m_strFileName);

    m_cbDate.AddString("*Any*");
    for (int date = 1; date <= 31; ++date)
        m_cbDate.AddString(twoDigits(date));
    for (int hour = 0; hour <= 23; ++hour)
        m_cbHour.AddString(twoDigits(hour));
    m_cbHour.AddString("*Any*");
    for (int minute = 0; minute <= 59; ++minute) {
        m_cbMinute.AddString(twoDigits(minute));
        m_cbSecond.AddString(twoDigits(minute));
    }

    m_cbMonth.SetCurSel(m_nMonth);
    m_cbDate.SetCurSel(m_nDate);
    m_cbWeekday.SetCurSel(m_nWeekday);
    m_cbHour.SetCurSel(m_nHour);
    m_cbMinute.SetCurSel(m_nMinute);
    m_cbSecond.SetCurSel(m_nSecond);

    m_cbDevice.AddString("Default");
    for (const std::string& name : m_driverNames) {
        if (name.empty())
            break;
        m_cbDevice.AddString(name);
    }
    m_cbDevice.SetCurSel(m_nDevice);

    UpdateData(false);
    BringWindowToTop();
    return true;
}

void CSessionDlg::WriteBack()
{
    // Writing an edit's text puts its caret at the end; someone typing in the middle of a name would have
    // every following key land at the end. An edit whose text stays keeps its caret.
    struct Caret {
        QPointer<QLineEdit> edit;
        QString text;
        int position;
    };
    std::vector<Caret> carets;
    if (QWidget* page = window()) {
        for (QLineEdit* edit : page->findChildren<QLineEdit*>())
            carets.push_back({ edit, edit->text(), edit->cursorPosition() });
    }
    UpdateData(false);
    for (const Caret& caret : carets) {
        if (caret.edit && caret.edit->text() == caret.text)
            caret.edit->setCursorPosition(caret.position);
    }
}

void CSessionDlg::Step(std::string& field, int delta)
{
    UpdateData(true);
    int64_t n = ReadLeadingInteger(field);
    n += delta < 0 ? 1 : -1;
    field = std::to_string(clampToInt32(n));
    WriteBack();
}

void CSessionDlg::OnDeltaPosFileCount(int delta)
{
    Step(m_strFileCount, delta);
    OnChangeFileCount();
}

void CSessionDlg::OnDeltaPosFileIndex(int delta)
{
    Step(m_strFileIndex, delta);
    OnUpdateFileIndex();
}

void CSessionDlg::OnDeltaPosLimit(int delta)
{
    Step(m_strLimit, delta);
    OnChangeLimit();
}

void CSessionDlg::OnChangeFileCount()
{
    UpdateData(true);
    m_nFileCount = FileCountRange.clamp(ReadLeadingInteger(m_strFileCount));
    m_strFileCount = std::to_string(m_nFileCount);
    WriteBack();
    OnUpdateFileIndex();
}

void CSessionDlg::OnUpdateFileIndex()
{
    UpdateData(true);
    m_nFileIndex = ReadLeadingInteger(m_strFileIndex);
    if (m_nFileIndex > m_nFileCount)
        m_nFileIndex = m_nFileCount;
    if (m_nFileIndex < 1)
        m_nFileIndex = 1;
    m_strFileIndex = std::to_string(m_nFileIndex);
    m_strFileName = m_strFileNames[m_nFileIndex - 1];
    m_nLimit = m_nFileLimits[m_nFileIndex - 1];
    m_strLimit = std::to_string(m_nLimit);
    m_strDriveInfo = driveLine(m_strFileName);
    m_strFileFolder = folderLine(m_strFileName);
    WriteBack();
}

void CSessionDlg::OnChangeFileName()
{
    UpdateData(true);
    // Kept as typed, however long: a name too long for its slot is refused when the page is left, never cut.
    m_strFileNames[m_nFileIndex - 1] = m_strFileName;
    m_strDriveInfo = driveLine(m_strFileName);
    m_strFileFolder = folderLine(m_strFileName);
    WriteBack();
}

void CSessionDlg::OnBrowse()
{
    UpdateData(true);
    const files::Drives& drives = CurrentDrives();
    const platform::Result<files::HostPath> current = drives.hostPath(m_strFileName);
    std::filesystem::path start = current.ok() && !current->nullDevice ? current->path : std::filesystem::path();
    if (start.empty() && drives.map().isMapped(files::DriveD))
        start = drives.map().directory(files::DriveD);
    const std::optional<std::filesystem::path> picked
        = ui::ChooseSaveFile(this, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Capture File")), start,
            ui::localized(QT_TRANSLATE_NOOP("Vidolan", "AVI files (*.avi)")), "avi");
    if (!picked)
        return;
    // Named by its drive, as every name of a session is, so the drives' free space applies to it.
    const std::optional<int> drive = drives.driveOf(picked->string());
    if (!drive) {
        std::string folders;
        for (int i = 0; i < files::DriveCount; ++i)
            if (drives.map().isMapped(i))
                folders += std::string(folders.empty() ? "" : ", ") + files::driveLetter(i) + ": "
                    + HomeAsTilde(drives.map().directory(i));
        ui::MessageBox(this,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 is in the folder of no drive. The drives: %2."),
                HomeAsTilde(*picked), folders),
            GetTitle(), ui::MsgIcon::Exclamation);
        return;
    }
    const std::filesystem::path relative = picked->lexically_relative(drives.map().directory(*drive));
    std::string name = std::string(1, files::driveLetter(*drive)) + ":\\";
    for (auto part = relative.begin(); part != relative.end(); ++part)
        name += (part == relative.begin() ? "" : "\\") + part->string();
    m_strFileName = name;
    m_strFileNames[m_nFileIndex - 1] = name;
    m_strDriveInfo = driveLine(m_strFileName);
    m_strFileFolder = folderLine(m_strFileName);
    UpdateData(false);
    WriteBack();
}

void CSessionDlg::OnChangeLimit()
{
    UpdateData(true);
    m_nLimit = FileLimitRange.clamp(ReadLeadingInteger(m_strLimit));
    m_nFileLimits[m_nFileIndex - 1] = m_nLimit;
    m_strLimit = std::to_string(m_nLimit);
    WriteBack();
}

void CSessionDlg::OnLimitKind()
{
    UpdateData(true);
    if (m_bTimeLimit) {
        m_strLimitUnit = "Secs";
        m_btnLimitKind.SetWindowText("Time Limit");
    } else {
        m_strLimitUnit = "Mbytes";
        m_btnLimitKind.SetWindowText("Size Limit");
    }
    for (int i = 0; i < m_nFileCount; ++i)
        m_nFileLimits[i] = FileLimitRange.clamp(m_nFileLimits[i]);
    m_strLimit = std::to_string(m_nFileLimits[m_nFileIndex - 1]);
    WriteBack();
}

void CSessionDlg::OnRateKind()
{
    UpdateData(true);
    m_btnRateKind.SetWindowText(m_bSecsPerFrame ? "Secs/Frame" : "Frames/Sec");
    WriteBack();
}

void CSessionDlg::OnPropagateLimit()
{
    UpdateData(true);
    // The field never shows less than 1, so this keeps every slot at 1 or more.
    m_nLimit = FileLimitRange.clamp(ReadLeadingInteger(m_strLimit));
    m_nFileLimits.fill(m_nLimit);
}

std::string PropagationBase(const std::string& name)
{
    // "seg1.avi" numbers as "seg1_00.avi", not "seg1.avi_00.avi".
    constexpr std::string_view extension = ".avi";
    if (name.size() > extension.size()) {
        const std::string tail = name.substr(name.size() - extension.size());
        if (QString::fromStdString(tail).compare(QLatin1String(".avi"), Qt::CaseInsensitive) == 0)
            return name.substr(0, name.size() - extension.size());
    }
    return name;
}

void CSessionDlg::OnPropagateFilename()
{
    UpdateData(true);
    constexpr size_t suffixLength = 7; // "_00.avi"
    const std::string base = PropagationBase(m_strFileName);
    if (base.size() + suffixLength > size_t(MaxFileNameChars)) {
        // Cut to fit, the five names could come out shortened or even alike: nothing changes, and the user
        // is told why.
        ui::MessageBox(this, NameTooLongText(base.size() + suffixLength, true), GetTitle(), ui::MsgIcon::Exclamation,
            ui::MsgButtons::Ok);
        return;
    }
    for (int i = 0; i < MaxSessionFiles; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%02d.avi", i);
        m_strFileNames[i] = base + suffix;
    }
    m_strFileName = m_strFileNames[m_nFileIndex - 1];
    WriteBack();
}

std::string NameTooLongText(size_t bytes, bool numbered)
{
    const char* text = numbered
        ? QT_TRANSLATE_NOOP("Vidolan",
            "The numbered file names would be %1 bytes long, but a file name holds at most %2 bytes. "
            "Shorten the name first.")
        : QT_TRANSLATE_NOOP(
            "Vidolan", "This file name is %1 bytes long, but a file name holds at most %2 bytes. Shorten it.");
    return ui::localizedWith(text, std::to_string(bytes), std::to_string(MaxFileNameChars));
}

bool CSessionDlg::OnKillActive()
{
    if (!ui::PropertyPage::OnKillActive())
        return false;
    // A name longer than its slot is refused here, with the page kept open on that file, rather than stored
    // cut (and recorded without its ".avi").
    for (int i = 0; i < MaxSessionFiles; ++i) {
        if (m_strFileNames[i].size() <= size_t(MaxFileNameChars))
            continue;
        if (i >= m_nFileCount) { // typed before the number of files was lowered: shown to be mended
            m_nFileCount = i + 1;
            m_strFileCount = std::to_string(m_nFileCount);
        }
        m_nFileIndex = i + 1;
        m_strFileIndex = std::to_string(m_nFileIndex);
        OnUpdateFileIndex();
        ui::MessageBox(this, NameTooLongText(m_strFileNames[i].size(), false), GetTitle(), ui::MsgIcon::Exclamation,
            ui::MsgButtons::Ok);
        ui::Control name = GetDlgItem(res::IDC_FILE_NAME);
        name.SetFocus();
        ui::Edit(name.widget()).SetSel(0, -1);
        return false;
    }
    return true;
}

void CSessionDlg::OnOK()
{
    UpdateData(true);

    // Free MBytes left per drive, asked once each; 64 bits, so that five limits near the 32-bit end cannot
    // wrap a balance back to positive.
    std::array<int64_t, 26> balance {};
    std::array<bool, 26> queried {};
    std::array<bool, 26> warned {};
    for (int i = 0; i < m_nFileCount; ++i) {
        const int d = GetPathDriveIndex(m_strFileNames[i]);
        if (d < 0 || d >= 26)
            continue; // the drive map never gives one; nothing to check it against
        if (const platform::Result<files::HostPath> host = CurrentDrives().hostPath(m_strFileNames[i]); !host.ok()) {
            // A drive without a directory (or a path that leaves its drive) has no space to count: say what
            // is wrong, as the capture would, rather than that the disk is full.
            if (!warned[d]) {
                warned[d] = true;
                ui::MessageBox(this, host.error(), GetTitle(), ui::MsgIcon::None, ui::MsgButtons::Ok);
            }
            continue;
        }
        if (!queried[d]) {
            queried[d] = true;
            balance[d] = GetDriveFreeMBytes(d);
        }
        if (!m_bTimeLimit)
            balance[d] -= m_nFileLimits[i];
        else if (balance[d] < 3)
            balance[d] = -1;
        if (balance[d] < 0 && !warned[d]) {
            warned[d] = true;
            ui::MessageBox(this,
                ui::localizedWith(
                    QT_TRANSLATE_NOOP("Vidolan", "Not enough disk space on drive %1:"), std::string(1, char('A' + d))),
                GetTitle(), ui::MsgIcon::None, ui::MsgButtons::Ok);
        }
    }

    // A list without a selection keeps the value it opened with rather than storing -1.
    auto keep = [](const ui::ComboBox& list, int32_t& value) {
        if (const int selected = list.GetCurSel(); selected != ui::ComboBox::CB_ERR)
            value = selected;
    };
    keep(m_cbDevice, m_nDevice);
    keep(m_cbMonth, m_nMonth);
    keep(m_cbDate, m_nDate);
    keep(m_cbWeekday, m_nWeekday);
    keep(m_cbHour, m_nHour);
    keep(m_cbMinute, m_nMinute);
    keep(m_cbSecond, m_nSecond);

    ui::PropertyPage::OnOK();
}

void RunSessionsSheet(std::span<const std::string> driverNames, ui::Dialog* owner)
{
    // The pages outlive the sheet, which still looks at them as it goes.
    std::vector<std::unique_ptr<CSessionDlg>> pages;
    ui::PropertySheet sheet(ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Capture Sessions")), owner, 0);
    for (int s = 0; s < SessionCount; ++s) {
        auto page = std::make_unique<CSessionDlg>(driverNames);
        page->SetTitle(ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Session %1"), ui::printed("%02d", s + 1)));
        page->LoadSession(sessionTable[s]);
        sheet.AddPage(page.get());
        pages.push_back(std::move(page));
    }
    if (sheet.DoModal() != ui::IDOK)
        return;
    for (int s = 0; s < SessionCount; ++s)
        pages[s]->StoreSession(sessionTable[s]);
}

} // namespace config
