/*
 * Runs the MJPEG settings dialog over a copy of the caller's options. The constructor copies them
 * into members, DoDataExchange ties those members to the controls, and options() gathers them into
 * a new struct. The caller's struct is assigned only after DoModal returns IDOK, so any other
 * result leaves it as it was.
 */
#include "platform/codec/MjpegSettingsDlg.h"

#include "platform/translate/Translate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TemplateBuilder.h"

#include <string>

namespace codec {

ui::DialogTemplate mjpegSettingsTemplate()
{
    using namespace ui;
    TemplateBuilder t(MjpegSettingsTitle, 220, 78, Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen);
    t.add(IDC_MJPEG_OPTIMISE, ControlKind::CheckBox,
        QT_TRANSLATE_NOOP("Vidolan", "&Optimised Huffman tables (smaller files, more CPU)"), 7, 8, 206, 10, TabStop);
    t.add(IDC_MJPEG_STANDARD, ControlKind::CheckBox,
        QT_TRANSLATE_NOOP("Vidolan", "S&tandard JPEG quantisation tables (less true to the source)"), 7, 22, 206, 10,
        TabStop);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Strips encoded at once:"), 7, 41, 90, 8);
    t.add(IDC_MJPEG_STRIPS, ControlKind::Edit, "", 100, 39, 24, 12, TabStop | DigitsOnly | AutoHScroll);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "(0: automatic)"), 128, 41, 80, 8);
    t.add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 111, 59, 48, 14, TabStop);
    t.add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 165, 59, 48, 14, TabStop);
    return t.take();
}

namespace {

class MjpegSettingsDlg final : public ui::Dialog {
public:
    explicit MjpegSettingsDlg(const MjpegOptions& options)
        : ui::Dialog(mjpegSettingsTemplate())
        , m_optimise(options.optimiseHuffman)
        , m_standard(options.standardTables)
        , m_strips(options.strips)
    {
    }

    MjpegOptions options() const
    {
        // The struct starts from its defaults and later replaces the caller's whole, so a field
        // added to MjpegOptions has to be copied both here and in the constructor, or the caller's
        // value is lost.
        MjpegOptions o;
        o.optimiseHuffman = m_optimise;
        o.standardTables = m_standard;
        o.strips = m_strips;
        return o;
    }

protected:
    void DoDataExchange(ui::DataExchange& dx) override
    {
        dx.check(IDC_MJPEG_OPTIMISE, m_optimise);
        dx.check(IDC_MJPEG_STANDARD, m_standard);
        dx.text(IDC_MJPEG_STRIPS, m_strips);
        // The range is tested only when saving, once m_strips has been exchanged. Both ends are
        // allowed: 0 and MjpegMaxStrips pass, -1 and MjpegMaxStrips + 1 fail.
        if (dx.saving() && (m_strips < 0 || m_strips > MjpegMaxStrips))
            dx.fail(IDC_MJPEG_STRIPS,
                ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "Please enter an integer between 0 and %1."),
                    std::to_string(MjpegMaxStrips)));
    }

private:
    bool m_optimise { true };
    bool m_standard { false };
    int m_strips { 0 };
};

} // namespace

bool runMjpegSettingsDialog(QWidget* owner, MjpegOptions& options)
{
    MjpegSettingsDlg dialog(options);
    dialog.setOwnerWidget(owner);
    if (dialog.DoModal() != ui::IDOK)
        return false;
    // Reads the dialog's members, not its controls, so it does not depend on the window after
    // DoModal has returned.
    options = dialog.options();
    return true;
}

} // namespace codec
