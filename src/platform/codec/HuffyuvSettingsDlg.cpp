/*
 * Offers the HuffYUV predictions in a modal dialog and packs the choice into the settings word.
 * The number of the enumerator doubles as list position: the constructor casts it to an int,
 * DoDataExchange ties that to the list, and settings() casts it back. A further prediction would
 * therefore need a new list entry, a wider range check and a packed value of its own, all in step.
 */
#include "platform/codec/HuffyuvSettingsDlg.h"

#include "platform/codec/HuffyuvCompressor.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TemplateBuilder.h"

namespace codec {

ui::DialogTemplate huffyuvSettingsTemplate()
{
    using namespace ui;
    TemplateBuilder t(QT_TRANSLATE_NOOP("Vidolan", "HuffYUV Settings"), 214, 42,
        Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Prediction:"), 7, 9, 50, 8);
    t.add(IDC_HUFFYUV_PREDICTION, ControlKind::DropDownList, "", 60, 7, 94, 60, TabStop);
    t.add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 160, 7, 48, 14, TabStop);
    t.add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 160, 24, 48, 14, TabStop);
    return t.take();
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
        // A position outside 0..1 leaves the struct's default, Left; casting it would give a
        // HuffyuvPrediction that matches no enumerator.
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
    // An unknown word opens the dialog on Left, and OK then replaces it: 7 unpacks to Left, which
    // packs to 0.
    HuffyuvSettingsDlg dialog(unpackHuffyuvSettings(state));
    dialog.setOwnerWidget(owner);
    if (dialog.DoModal() != ui::IDOK)
        return false;
    state = packHuffyuvSettings(dialog.settings());
    return true;
}

} // namespace codec
