/*
 * Shows the x264 presets as one drop-down list in a modal dialog and turns the chosen position
 * into a settings word. The list position is the preset index itself: OnInitDialog adds the names
 * in H264Presets order and DoDataExchange ties the position to m_preset. runH264SettingsDlg
 * converts from word to index before the dialog and back after OK.
 */
#include "platform/codec/H264SettingsDlg.h"

#include "platform/codec/H264Compressor.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TemplateBuilder.h"

namespace codec {

ui::DialogTemplate h264SettingsTemplate()
{
    using namespace ui;
    TemplateBuilder t(QT_TRANSLATE_NOOP("Vidolan", "H.264 Settings"), 200, 70,
        Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Speed preset:"), 7, 9, 50, 8);
    t.add(IDC_H264_PRESET, ControlKind::DropDownList, "", 60, 7, 80, 80, TabStop | VScroll);
    // The note ends at 7 + 133 = 140 across, short of the buttons at 146, and at 27 + 36 = 63 of
    // the 70 units down.
    t.add(StaticId, ControlKind::Static,
        QT_TRANSLATE_NOOP("Vidolan",
            "Faster presets make larger files. Compression Quality sets the constant rate factor (CRF); Key Frame "
            "Every sets the distance between IDR frames."),
        7, 27, 133, 36);
    t.add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 146, 7, 48, 14, TabStop);
    t.add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 146, 24, 48, 14, TabStop);
    return t.take();
}

namespace {

class H264SettingsDlg final : public ui::Dialog {
public:
    explicit H264SettingsDlg(int preset)
        : ui::Dialog(h264SettingsTemplate())
        , m_preset(preset)
    {
    }

    int preset() const { return m_preset; }

protected:
    bool OnInitDialog() override
    {
        ui::ComboBox presets(GetDlgItem(IDC_H264_PRESET).widget());
        // The names stay untranslated: they are the same strings that the encoder setup passes to
        // x264.
        for (const char* name : H264Presets)
            presets.AddString(name);
        return ui::Dialog::OnInitDialog();
    }

    void DoDataExchange(ui::DataExchange& dx) override { dx.comboIndex(IDC_H264_PRESET, m_preset); }

private:
    int m_preset { H264DefaultPreset };
};

} // namespace

bool runH264SettingsDlg(QWidget* owner, uint32_t& state)
{
    H264SettingsDlg dialog(h264PresetFromState(state));
    dialog.setOwnerWidget(owner);
    if (dialog.DoModal() != ui::IDOK)
        return false;
    // No range check is needed here, since an index outside the table is packed as 0, the default.
    state = h264StateFromPreset(dialog.preset());
    return true;
}

} // namespace codec
