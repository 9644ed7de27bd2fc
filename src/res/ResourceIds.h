#pragma once

// Numeric ids of the program's resources and of the controls that its code addresses.

namespace res {

// Dialog templates
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_VIDOLAN_DIALOG = 102; // the main window
constexpr int IDD_DRIVERS = 135;
constexpr int IDD_STATUS = 141;
constexpr int IDD_WAIT = 148;
constexpr int IDD_OPTIONS = 150;
constexpr int IDD_SESSION = 151;
constexpr int IDD_TIMER = 153;

// Other resources
constexpr int IDS_ABOUTBOX = 101; // the window-menu entry
// The icon controls of the About and wait templates carry this number as text, made with
// std::to_string.
constexpr int IDR_MAINFRAME = 128; // the application icon
// Used twice: as the menu's own id and as the menu named by the main window's template.
constexpr int IDR_MENU = 133;
constexpr int IDB_BACKGROUND = 146; // the idle screen's strip

// Standard buttons
constexpr int IDOK = 1;
// Shared by the Cancel buttons of three dialogs; a control id has to be unique only within its own
// dialog.
constexpr int IDCANCEL = 2;

// Main menu commands
constexpr int ID_CAPTURE_INTERLEAVE = 32787;
constexpr int ID_CAPTURE_VIDEO_ONLY = 32788;
constexpr int ID_FILE_LOAD_SETTINGS = 32796;
constexpr int ID_FILE_SAVE_SETTINGS = 57603;
constexpr int ID_EXIT = 32781;
constexpr int ID_FILE_SAVE_STILL = 32800;
constexpr int ID_VIDEO_SESSIONS = 32771;
constexpr int ID_VIDEO_SOURCE = 32772;
constexpr int ID_VIDEO_FORMAT = 32773;
constexpr int ID_VIDEO_DISPLAY = 32774;
constexpr int ID_VIDEO_COMPRESSION = 32775;
constexpr int ID_AUDIO_FORMAT = 32776;
constexpr int ID_CAPTURE_OPTIONS = 32797;
constexpr int ID_CAPTURE_DRIVERS = 32785;
constexpr int ID_DISCONNECT_DRIVER = 32795;
constexpr int ID_README = 32793;
constexpr int ID_LICENSE = 32791;
constexpr int ID_ABOUT = 32782;
// 16 is 0x10, with the low four bits clear, as Windows requires of window-menu commands because it
// uses those bits itself.
constexpr int IDM_ABOUTBOX = 16; // window-menu command of the About entry

// About box
constexpr int IDC_VERSION = 1049;

// Capture Drivers
constexpr int IDC_DRIVER_LIST = 1040;
constexpr int IDC_CONNECT = 1015;

// Capture Status
constexpr int IDC_ELAPSED = 1030;
constexpr int IDC_FILE_SIZE = 1031;
constexpr int IDC_DROPPED = 1032;
constexpr int IDC_CURRENT_FILE = 1033;
constexpr int IDC_FRAMES = 1034;

// Capture Options
constexpr int IDC_CAPTURE_SUMMARY = 1046;
constexpr int IDC_PREALLOCATE = 1047;
constexpr int IDC_WARN_OVERWRITE = 1048;
constexpr int IDC_INTERLEAVE = 1050;
constexpr int IDC_PROMPT_BEFORE_CAPTURE = 1051;
constexpr int IDC_SYNC_VIDEO_TO_AUDIO = 1054;
constexpr int IDC_DEFAULT_INTERLEAVE = 1057;
constexpr int IDC_SAMPLE_HEADER = 1067;
constexpr int IDC_SET_CAPTURED_RATE = 1084;
constexpr int IDC_VIDEO_BUFFERS = 1085;
constexpr int IDC_AUDIO_BUFFERS = 1086;
constexpr int IDC_CYCLES = 1089;
// The three status choices are consecutive, 1093 to 1095, in the order the dialog shows them; keep
// them so if they are handled as a range.
constexpr int IDC_STATUS_WINDOW = 1093;
constexpr int IDC_STATUS_TITLE_BAR = 1094;
constexpr int IDC_STATUS_NONE = 1095;

// Session page
constexpr int IDC_FRAME_RATE = 1002;
constexpr int IDC_FILE_COUNT = 1004;
constexpr int IDC_FILE_COUNT_SPIN = 1005;
constexpr int IDC_FILE_INDEX = 1006;
constexpr int IDC_FILE_NAME = 1007;
constexpr int IDC_FILE_INDEX_SPIN = 1008;
constexpr int IDC_DRIVE_INFO = 1044;
constexpr int IDC_LIMIT_UNIT = 1045;
constexpr int IDC_TIMER_MONTH = 1062;
constexpr int IDC_TIMER_WEEKDAY = 1063;
constexpr int IDC_TIMER_HOUR = 1064;
constexpr int IDC_TIMER_ENABLED = 1068;
constexpr int IDC_TIMER_MINUTE = 1072;
constexpr int IDC_TIMER_SECOND = 1073;
constexpr int IDC_SESSION_ENABLED = 1074;
constexpr int IDC_LIMIT_KIND = 1075;
constexpr int IDC_LIMIT = 1076;
constexpr int IDC_LIMIT_SPIN = 1077;
constexpr int IDC_RATE_KIND = 1081;
constexpr int IDC_PROPAGATE_FILENAME = 1087;
constexpr int IDC_PROPAGATE_LIMIT = 1088;
constexpr int IDC_TIMER_DATE = 1091;
constexpr int IDC_MAX_SESSION_TIME = 1092;
constexpr int IDC_TIMER_DEVICE = 1097;
constexpr int IDC_BROWSE = 1200; // picks the file in a folder, beside the file name
constexpr int IDC_FILE_FOLDER = 1201; // the file as it is on this machine

// Timer
constexpr int IDC_START_TIME = 1078;
constexpr int IDC_CURRENT_TIME = 1079;

} // namespace res
