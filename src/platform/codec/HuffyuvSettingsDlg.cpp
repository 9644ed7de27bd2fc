/*
 * Offers the choice of predictor in a modal dialog whose list index is the integer value of
 * HuffyuvPrediction. The settings word is unpacked, the prediction is held as an int while the
 * dialog runs, and after OK it is range-checked and packed again.
 */
#include "platform/codec/HuffyuvSettingsDlg.h"

#include "platform/codec/HuffyuvCompressor.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Translate.h"

namespace codec {

ui::DialogTemplate huffyuvSettingsTemplate()
{
    using namespace ui;
    DialogTemplate t;
    t.caption = QT_TRANSLATE_NOOP("Vidolan", "HuffYUV Settings");
    t.cx = 214;
    t.cy = 42;
    t.style = Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen;
    auto add = [&t](int id, ControlKind kind, const char* text, int x, int y, int cx, int cy, uint32_t style = None) {
        ControlTemplate c;
        c.id = id, c.kind = kind, c.text = text, c.x = x, c.y = y, c.cx = cx, c.cy = cy, c.style = style;
        t.controls.push_back(std::move(c));
    };
    add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Prediction:"), 7, 9, 50, 8);
    // The list ends at x = 60 + 94 = 154, 6 units before the buttons at 160, which end at 208 of
    // the width 214.
    add(IDC_HUFFYUV_PREDICTION, ControlKind::DropDownList, "", 60, 7, 94, 60, TabStop);
    add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 160, 7, 48, 14, TabStop);
    add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 160, 24, 48, 14, TabStop);
    return t;
}

namespace {

class HuffyuvSettingsDlg final : public ui::Dialog {
public:
    explicit HuffyuvSettingsDlg(const HuffyuvSettings& settings)
        : ui::Dialog(huffyuvSettingsTemplate())
        , m_prediction(int(settings.prediction))
    {
    }

    HuffyuvSettings settings() const
    {
        HuffyuvSettings s;
        // An index outside the enum, such as the -1 that combo boxes commonly give for no
        // selection, leaves the default Left. A third predictor would need this bound raised along
        // with the list and the packing functions.
        if (m_prediction >= 0 && m_prediction <= 1)
            s.prediction = HuffyuvPrediction(m_prediction);
        return s;
    }

protected:
    bool OnInitDialog() override
    {
        // In the order of HuffyuvPrediction.
        ui::ComboBox prediction(GetDlgItem(IDC_HUFFYUV_PREDICTION).widget());
        prediction.AddString(QT_TRANSLATE_NOOP("Vidolan", "Left (faster)"));
        prediction.AddString(QT_TRANSLATE_NOOP("Vidolan", "Plane"));
        return ui::Dialog::OnInitDialog();
    }

    void DoDataExchange(ui::DataExchange& dx) override { dx.comboIndex(IDC_HUFFYUV_PREDICTION, m_prediction); }

private:
    int m_prediction { 0 };
};

} // namespace

bool runHuffyuvSettingsDlg(QWidget* owner, uint32_t& state)
{
    // An unknown word opens as Left and OK then normalises it: 7 unpacks to Left and, if the list
    // is left alone, packs to 0.
    HuffyuvSettingsDlg dialog(unpackHuffyuvSettings(state));
    dialog.setOwnerWidget(owner);
    if (dialog.DoModal() != ui::IDOK)
        return false;
    state = packHuffyuvSettings(dialog.settings());
    return true;
}

} // namespace codec
