/*
 * Converts the packed settings word into three list positions, lets the user change them in a
 * modal dialog and packs the result again. runFfv1SettingsDlg unpacks the word for the dialog's
 * constructor, which turns each setting into an index; DoDataExchange ties the indices to the
 * lists, and settings() turns them back after OK. An index has meaning by position alone, so the
 * order in which OnInitDialog fills a list must agree with both conversions.
 */
#include "platform/codec/Ffv1SettingsDlg.h"

#include "platform/codec/Ffv1Compressor.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/TemplateBuilder.h"

#include <algorithm>
#include <string>

namespace codec {

ui::DialogTemplate ffv1SettingsTemplate()
{
    using namespace ui;
    TemplateBuilder t(QT_TRANSLATE_NOOP("Vidolan", "FFV1 Settings"), 214, 74,
        Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Slices:"), 7, 9, 50, 8);
    t.add(IDC_FFV1_SLICES, ControlKind::DropDownList, "", 60, 7, 94, 80, TabStop | VScroll);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "Context &model:"), 7, 27, 50, 8);
    t.add(IDC_FFV1_CONTEXT, ControlKind::DropDownList, "", 60, 25, 94, 40, TabStop);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Coder:"), 7, 45, 50, 8);
    t.add(IDC_FFV1_CODER, ControlKind::DropDownList, "", 60, 43, 94, 40, TabStop);
    t.add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 160, 7, 48, 14, TabStop);
    t.add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 160, 24, 48, 14, TabStop);
    return t.take();
}

namespace {

class Ffv1SettingsDlg final : public ui::Dialog {
public:
    explicit Ffv1SettingsDlg(const Ffv1Settings& settings)
        : ui::Dialog(ffv1SettingsTemplate())
    {
        // A slice count that is not in Ffv1SliceCounts gives the index one past the last entry;
        // settings() brings such an index back to the last count.
        m_slices
            = int(std::find(Ffv1SliceCounts.begin(), Ffv1SliceCounts.end(), settings.slices) - Ffv1SliceCounts.begin());
        m_context = settings.largeContext ? 1 : 0;
        m_coder = settings.rangeCoder ? 1 : 0;
    }

    Ffv1Settings settings() const
    {
        Ffv1Settings s;
        // The clamp keeps the array access in range: a negative index reads as the first count,
        // one past the end as the last.
        s.slices = Ffv1SliceCounts[size_t(std::clamp(m_slices, 0, int(Ffv1SliceCounts.size()) - 1))];
        // Index 1 is "Large" here and the range coder below; another value, including a negative
        // one, reads as the first entry of its list.
        s.largeContext = m_context == 1;
        s.rangeCoder = m_coder == 1;
        return s;
    }

protected:
    bool OnInitDialog() override
    {
        ui::ComboBox slices(GetDlgItem(IDC_FFV1_SLICES).widget());
        for (int n : Ffv1SliceCounts)
            slices.AddString(std::to_string(n));
        ui::ComboBox context(GetDlgItem(IDC_FFV1_CONTEXT).widget());
        context.AddString("Small");
        context.AddString("Large");
        ui::ComboBox coder(GetDlgItem(IDC_FFV1_CODER).widget());
        coder.AddString(QT_TRANSLATE_NOOP("Vidolan", "Golomb-Rice (faster)"));
        coder.AddString(QT_TRANSLATE_NOOP("Vidolan", "Range coder (smaller)"));
        // The base class runs its initialisation last, when the lists already hold the entries
        // that the indices refer to.
        return ui::Dialog::OnInitDialog();
    }

    void DoDataExchange(ui::DataExchange& dx) override
    {
        dx.comboIndex(IDC_FFV1_SLICES, m_slices);
        dx.comboIndex(IDC_FFV1_CONTEXT, m_context);
        dx.comboIndex(IDC_FFV1_CODER, m_coder);
    }

private:
    int m_slices { 0 };
    int m_context { 0 };
    int m_coder { 0 };
};

} // namespace

bool runFfv1SettingsDlg(QWidget* owner, uint32_t& state)
{
    Ffv1SettingsDlg dialog(unpackFfv1Settings(state));
    dialog.setOwnerWidget(owner);
    if (dialog.DoModal() != ui::IDOK)
        return false;
    state = packFfv1Settings(dialog.settings());
    return true;
}

} // namespace codec
