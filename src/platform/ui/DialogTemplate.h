#pragma once

// Dialogs, menus and their controls described as data, the way resource scripts describe them:
// positions and sizes in dialog units, turned into pixels from the dialog font when a dialog is built.

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Id of a control that nobody addresses (labels, group boxes).
constexpr int StaticId = -1;

enum class ControlKind {
    Static, // text label
    Edit, // single-line edit
    PushButton,
    DefPushButton, // the button that Enter presses
    CheckBox,
    RadioButton, // radio buttons in a row after one with GroupStart form one group
    GroupBox,
    DropDownList, // combo box without edit
    DropDownCombo, // combo box with edit
    UpDown, // arrows without a buddy: they only report a delta
    Icon, // text holds the icon resource id in decimal
};

// Control styles; combine with |.
enum ControlStyle : uint32_t {
    None = 0,
    TabStop = 1u << 0,
    GroupStart = 1u << 1, // starts a radio group (and a tab group)
    AlignLeft = 1u << 2,
    AlignCenter = 1u << 3,
    AlignRight = 1u << 4,
    CenterVertically = 1u << 5,
    Sunken = 1u << 6, // a sunken frame around a label
    NoPrefix = 1u << 7, // '&' is shown as it stands
    DigitsOnly = 1u << 8, // an edit that takes digits only
    ReadOnly = 1u << 9,
    Disabled = 1u << 10,
    Hidden = 1u << 11,
    VScroll = 1u << 12,
    Sorted = 1u << 13,
    PushLike = 1u << 14, // a check box drawn as a toggle button
    AutoHScroll = 1u << 15,
};

struct ControlTemplate {
    int id { StaticId };
    ControlKind kind { ControlKind::Static };
    std::string text; // may contain '&' mnemonics
    int x { 0 };
    int y { 0 };
    int cx { 0 };
    int cy { 0 }; // for drop-down lists: the height with the list open
    uint32_t style { None };
    std::vector<std::string> items; // initial list items of a combo box
    // What a screen reader calls a control that has no text or label of its own right before it (an edit
    // whose caption is elsewhere); it wins over both.
    std::string accessibleName {};
};

// Window styles; combine with |.
enum DialogStyle : uint32_t {
    Popup = 1u << 0,
    Child = 1u << 1, // a property page
    Visible = 1u << 2,
    Caption = 1u << 3,
    SystemMenu = 1u << 4, // close box and window menu
    MinimizeBox = 1u << 5,
    MaximizeBox = 1u << 6,
    ModalFrame = 1u << 7,
    CenterOnScreen = 1u << 8,
    SetForeground = 1u << 9,
    Look3D = 1u << 10,
    ToolWindow = 1u << 11,
    ClientEdge = 1u << 12,
    AppWindow = 1u << 13,
    NoActivate = 1u << 14, // showing or clicking it never takes the focus from another window
};

struct DialogTemplate {
    int id { 0 };
    std::string caption;
    std::string fontFace { "Sans Serif" };
    int fontPoints { 8 };
    int cx { 0 }; // dialog units
    int cy { 0 };
    uint32_t style { Popup | Caption | SystemMenu | ModalFrame };
    int menuId { 0 }; // 0: no menu
    std::vector<ControlTemplate> controls;
};

struct MenuItemTemplate {
    std::string text; // empty with command 0: a separator
    int command { 0 };
    std::vector<MenuItemTemplate> items; // not empty: a pop-up menu
    bool isSeparator() const { return text.empty() && command == 0 && items.empty(); }
};

struct MenuTemplate {
    int id { 0 };
    std::vector<MenuItemTemplate> popups;
};

} // namespace ui
