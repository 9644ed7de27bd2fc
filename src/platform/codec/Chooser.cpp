/*
 * Lets the user pick a video compressor with its quality, key-frame interval and data rate, and
 * stores the result in a COMPVARS record. ICCompressorChoose gathers the compressors that accept
 * the input format and runs ChooserDialog on them; the dialog starts from the record, works on its
 * own copies and hands back its values once OK has validated them. The chosen compressor is opened
 * before the old choice is released, so a cancelled dialog or a failed open leaves the record as
 * it was. In the list box, position 0 means full frames and position n means entry n - 1 of the
 * compressor list.
 */
#include "platform/codec/Chooser.h"

#include "platform/codec/Manager.h"
#include "platform/codec/Registry.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TemplateBuilder.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

// Places all the controls whatever the caller's flags are; OnInitDialog then hides the groups that
// were not asked for.
ui::DialogTemplate chooserTemplate(const std::string& title)
{
    using namespace ui;
    TemplateBuilder t(title, 232, 150, Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen);
    const uint32_t edit = TabStop | DigitsOnly | AutoHScroll;
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Compressor:"), 7, 7, 160, 8);
    t.add(IDC_COMPRESSOR, ControlKind::DropDownList, "", 7, 17, 160, 80, TabStop | VScroll);
    t.add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 177, 7, 48, 14, TabStop);
    t.add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 177, 24, 48, 14, TabStop);
    t.add(IDC_PREVIEW, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "&Preview"), 177, 41, 48, 14, TabStop);
    t.add(IDC_CONFIGURE, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Con&figure..."), 177, 58, 48, 14,
        TabStop);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "Compression &Quality:"), 7, 40, 80, 8);
    t.add(IDC_QUALITY, ControlKind::Edit, "", 90, 38, 30, 12, edit);
    t.add(IDC_QUALITY_ARROWS, ControlKind::UpDown, "", 120, 38, 10, 12);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "(0 to 100)"), 134, 40, 36, 8);
    t.add(
        IDC_KEYFRAME, ControlKind::CheckBox, QT_TRANSLATE_NOOP("Vidolan", "&Key Frame Every"), 7, 56, 80, 10, TabStop);
    t.add(named(control(IDC_KEYFRAME_EVERY, ControlKind::Edit, "", 90, 55, 30, 12, edit),
        QT_TRANSLATE_NOOP("Vidolan", "Frames from key frame to key frame")));
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "frames"), 124, 57, 40, 8);
    t.add(IDC_DATARATE, ControlKind::CheckBox, QT_TRANSLATE_NOOP("Vidolan", "&Data Rate"), 7, 72, 80, 10, TabStop);
    t.add(named(control(IDC_DATARATE_KB, ControlKind::Edit, "", 90, 71, 30, 12, edit),
        QT_TRANSLATE_NOOP("Vidolan", "Data rate in KB/sec")));
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "KB/sec"), 124, 73, 40, 8);
    t.add(IDC_PREVIEW_PICTURE, ControlKind::Static, "", 7, 90, 80, 53, Sunken | AlignCenter | CenterVertically);
    t.add(IDC_PREVIEW_TEXT, ControlKind::Static, "", 92, 92, 133, 24, NoPrefix);
    return t.take();
}

namespace {

// The picture Preview compresses when the caller gives none: colour bars over a grey ramp, 160x120,
// BI_RGB 24-bit bottom-up as capture drivers deliver it.
struct PreviewPicture {
    BITMAPINFOHEADER format;
    std::vector<uint8_t> bits;
    PreviewPicture()
    {
        constexpr int w = 160, h = 120;
        format.biWidth = w;
        format.biHeight = h;
        format.biBitCount = 24;
        // A row of 160 pixels takes 480 bytes, already a multiple of four, so no padding is needed
        // and w * 3 serves as the stride here and in showPreview.
        format.biSizeImage = w * h * 3;
        bits.resize(format.biSizeImage);
        static const uint8_t bars[7][3] = { { 192, 192, 192 }, { 0, 192, 192 }, { 192, 192, 0 }, { 0, 192, 0 },
            { 192, 0, 192 }, { 0, 0, 192 }, { 192, 0, 0 } }; // BGR
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // `y` counts from the top of the picture while rows are stored from the bottom:
                // the top row starts at byte 119 * 480 = 57120.
                uint8_t* p = &bits[size_t(h - 1 - y) * w * 3 + x * 3];
                if (y < h * 2 / 3) {
                    // Seven bars over 160 pixels: x = 22 gives 154 / 160 = 0, still the first bar,
                    // and x = 23 gives 161 / 160 = 1, the second.
                    std::memcpy(p, bars[x * 7 / w], 3);
                } else {
                    // Dividing by w - 1 makes the ramp reach 255 exactly at the last column, x =
                    // 159.
                    p[0] = p[1] = p[2] = uint8_t(x * 255 / (w - 1));
                }
            }
    }
};

// Holds the edited values until the caller reads them after DoModal. The input format and picture
// are kept as plain pointers, so they must outlive the dialog, while the shared pointers in the
// list keep the compressors alive.
class ChooserDialog final : public ui::Dialog {
public:
    ChooserDialog(const std::string& title, uint32_t flags, const BITMAPINFO* in, const void* data, const COMPVARS& cv,
        std::vector<std::shared_ptr<const Compressor>> list)
        : ui::Dialog(chooserTemplate(title))
        , m_flags(flags)
        , m_in(in)
        , m_data(data)
        , m_list(std::move(list))
    {
        // Start on the record's choice, or on full frames.
        for (size_t i = 0; i < m_list.size(); ++i)
            if (cv.fccHandler != 0 && m_list[i]->info().fccHandler == cv.fccHandler)
                m_selection = int(i) + 1;
        // Null when the record names no compressor or one that is not in the list; the dialog then
        // starts on full frames.
        const Compressor* chosen = selected();
        // The record counts quality to 10000 and the dialog to 100, so 7550 is shown as 76. A
        // negative value means none was set, and the compressor's default is taken. The cap comes
        // before the 50 is added, so a large value ends at 100.
        m_quality = cv.lQ >= 0 ? (std::min(cv.lQ, ICQUALITY_HIGH) + 50) / 100
                               : (chosen ? chosen->info().defaultQuality : 7500) / 100;
        m_keyOn = cv.lKey > 0;
        // Filled in even when key frames are off, so ticking the box starts from a usable number.
        m_keyEvery = cv.lKey > 0 ? cv.lKey : (chosen ? std::max(chosen->info().defaultKeyFrameEvery, 1) : 15);
        m_rateOn = cv.lDataRate > 0;
        m_rate = cv.lDataRate > 0 ? cv.lDataRate : 300;
        // The record's own compressor and settings are remembered apart from m_state, so picking
        // another compressor and coming back restores them.
        m_recordHandler = cv.fccHandler;
        m_recordState = cv.lpState;
        m_state = chosen ? cv.lpState : 0;

        // The order matters: selected() reads m_selection, so that is set first, and
        // enableForSelection reads the key-frame box, which takeDefaultsOfSelection may just have
        // changed.
        onSelChange(IDC_COMPRESSOR, [this] {
            m_selection = m_combo.GetCurSel();
            // A newly picked compressor starts on its own settings as the record holds them, else its defaults.
            if (const Compressor* c = selected())
                m_state = c->info().fccHandler == m_recordHandler ? m_recordState : 0;
            takeDefaultsOfSelection();
            enableForSelection();
            clearPreview();
        });
        onClicked(IDC_CONFIGURE, [this] {
            if (const Compressor* c = selected())
                c->configure(GetDlgItem(IDC_CONFIGURE).widget(), m_state);
        });
        onDeltaPos(IDC_QUALITY_ARROWS, [this](int delta) {
            // The delta is subtracted: at 75 a delta of -1 gives 76. The result stays within 0 to
            // 100, and an empty field counts as 0.
            int q = std::clamp(std::atoi(GetDlgItemText(IDC_QUALITY).c_str()) - delta, 0, 100);
            SetDlgItemText(IDC_QUALITY, std::to_string(q));
            return false;
        });
        onClicked(IDC_KEYFRAME, [this] { enableForSelection(); });
        onClicked(IDC_DATARATE, [this] { enableForSelection(); });
        onClicked(IDC_PREVIEW, [this] { showPreview(); });
    }

    // Set just by OnOK after the values passed; the caller goes by this and not by what DoModal
    // returns.
    bool accepted { false };
    std::shared_ptr<const Compressor> choice; // null: full frames
    int quality() const { return m_quality; }
    // An interval or rate of 0 stands for "off", the same convention the constructor reads back
    // from the record.
    int keyEvery() const { return m_keyOn ? m_keyEvery : 0; }
    int dataRate() const { return m_rateOn ? m_rate : 0; }
    uint32_t state() const { return m_state; }

protected:
    bool OnInitDialog() override
    {
        ui::Dialog::OnInitDialog(); // binds m_combo, fills the edits
        m_combo.ResetContent();
        // Must be added first: the rest of the class takes position 0 as full frames and subtracts
        // one to index m_list.
        m_combo.AddString(FullFramesText);
        for (const auto& c : m_list)
            m_combo.AddString(c->info().description);
        m_combo.SetCurSel(m_selection);
        const bool key = m_flags & ICMF_CHOOSE_KEYFRAME, rate = m_flags & ICMF_CHOOSE_DATARATE,
                   preview = m_flags & ICMF_CHOOSE_PREVIEW;
        for (int id : { IDC_KEYFRAME, IDC_KEYFRAME_EVERY })
            GetDlgItem(id).ShowWindow(key);
        for (int id : { IDC_DATARATE, IDC_DATARATE_KB })
            GetDlgItem(id).ShowWindow(rate);
        for (int id : { IDC_PREVIEW, IDC_PREVIEW_PICTURE, IDC_PREVIEW_TEXT })
            GetDlgItem(id).ShowWindow(preview);
        // Comes after the edits and boxes are filled, because it reads whether the two boxes are
        // ticked.
        enableForSelection();
        return true;
    }

    // Runs in both directions, filling the controls from the members and reading them back. The
    // ranges are tested just when saving, and those of the key-frame interval and data rate just
    // while their box is ticked, so a leftover number behind an unticked box does not block OK.
    void DoDataExchange(ui::DataExchange& dx) override
    {
        dx.control(IDC_COMPRESSOR, m_combo);
        dx.text(IDC_QUALITY, m_quality);
        if (dx.saving() && (m_quality < 0 || m_quality > 100))
            dx.fail(
                IDC_QUALITY, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Please enter an integer between 0 and 100.")));
        dx.check(IDC_KEYFRAME, m_keyOn);
        dx.text(IDC_KEYFRAME_EVERY, m_keyEvery);
        if (dx.saving() && m_keyOn && (m_keyEvery < 1 || m_keyEvery > 100000))
            dx.fail(IDC_KEYFRAME_EVERY,
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Please enter an integer between 1 and 100000.")));
        dx.check(IDC_DATARATE, m_rateOn);
        dx.text(IDC_DATARATE_KB, m_rate);
        if (dx.saving() && m_rateOn && (m_rate < 1 || m_rate > 2000000))
            dx.fail(IDC_DATARATE_KB,
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Please enter an integer between 1 and 2000000.")));
    }

    void OnOK() override
    {
        // Values that do not pass leave the dialog open, with `accepted` still false.
        if (!UpdateData(true))
            return;
        m_selection = m_combo.GetCurSel();
        choice = m_selection > 0 ? m_list[size_t(m_selection - 1)] : nullptr;
        accepted = true;
        EndDialog(ui::IDOK);
    }

private:
    const Compressor* selected() const
    {
        // Also covers a list box without a selection: a negative position gives null, just like
        // full frames.
        return m_selection > 0 && size_t(m_selection) <= m_list.size() ? m_list[size_t(m_selection - 1)].get()
                                                                       : nullptr;
    }

    // Quality scales and key-frame needs differ between compressors: a newly picked one starts on its own
    // default quality and, when it codes differences between frames, its own key-frame interval.
    void takeDefaultsOfSelection()
    {
        const Compressor* c = selected();
        // Full frames have no defaults, so the fields keep their numbers for the next compressor.
        if (!c)
            return;
        const CompressorInfo& info = c->info();
        SetDlgItemText(IDC_QUALITY, std::to_string((info.defaultQuality + 50) / 100));
        if (info.capabilities & CapKeyFrames) {
            // A default interval of 0 unticks the box, but the field still gets 1, the smallest
            // number OK accepts.
            CheckDlgButton(IDC_KEYFRAME, info.defaultKeyFrameEvery > 0 ? ui::BST_CHECKED : ui::BST_UNCHECKED);
            SetDlgItemText(IDC_KEYFRAME_EVERY, std::to_string(std::max(info.defaultKeyFrameEvery, 1)));
        }
    }

    void enableForSelection()
    {
        const Compressor* c = selected();
        // Full frames have no capabilities, which turns off all the settings below.
        const uint32_t caps = c ? c->info().capabilities : 0;
        for (int id : { IDC_QUALITY, IDC_QUALITY_ARROWS })
            GetDlgItem(id).EnableWindow(caps & CapQuality);
        GetDlgItem(IDC_KEYFRAME).EnableWindow(caps & CapKeyFrames);
        // The number can be edited just when the compressor supports it and its box is ticked,
        // which is why both boxes call this method on a click.
        GetDlgItem(IDC_KEYFRAME_EVERY).EnableWindow((caps & CapKeyFrames) && IsDlgButtonChecked(IDC_KEYFRAME));
        GetDlgItem(IDC_DATARATE).EnableWindow(caps & CapDataRate);
        GetDlgItem(IDC_DATARATE_KB).EnableWindow((caps & CapDataRate) && IsDlgButtonChecked(IDC_DATARATE));
        // Stays on for full frames too, as showPreview then tells their size.
        GetDlgItem(IDC_PREVIEW).EnableWindow(true);
        GetDlgItem(IDC_CONFIGURE).EnableWindow(c && c->hasSettingsDialog());
    }

    // Called when the selection changes, so the picture and size of the previous compressor do not
    // stand beside the new name.
    void clearPreview()
    {
        SetDlgItemText(IDC_PREVIEW_TEXT, "");
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_PREVIEW_PICTURE).widget()))
            label->clear();
    }

    // Compresses one frame with the current settings and shows it decoded, with its size.
    void showPreview()
    {
        static const PreviewPicture builtIn;
        BITMAPINFOHEADER format = builtIn.format;
        const void* bits = builtIn.bits.data();
        // The caller's picture is used just when both its format and its bits are given; the two
        // must describe the same frame.
        if (m_in && m_data) {
            std::memcpy(&format, &m_in->bmiHeader, sizeof format);
            bits = m_data;
        }
        const int w = format.biWidth, h = std::abs(format.biHeight);
        // Rows are rounded up to 32 bits: 160 pixels of 24 bits give 480 bytes, and 120 such rows
        // 57600. This is the size the compression ratio is measured against.
        const int64_t full = int64_t(((w * format.biBitCount + 31) / 32) * 4) * h;
        const Compressor* c = selected();
        if (!c) {
            SetDlgItemText(IDC_PREVIEW_TEXT,
                ui::localizedWith(
                    QT_TRANSLATE_NOOP("Vidolan", "Full frames: %1 bytes per frame"), std::to_string(full)));
            // The image below assumes 24-bit rows without padding, which is known for the built-in
            // picture alone; for a caller's picture just the size is shown. Mirroring turns the
            // bottom-up rows the right way round.
            if (bits == builtIn.bits.data())
                showPicture(QImage(builtIn.bits.data(), w, h, w * 3, QImage::Format_BGR888).mirrored());
            return;
        }
        // A separate instance, so trying settings does not touch the one the record holds open.
        auto instance = c->open();
        int quality = std::clamp(std::atoi(GetDlgItemText(IDC_QUALITY).c_str()), 0, 100);
        Frame frame;
        frame.bits = bits;
        // A single frame has no earlier one to be coded against, so it must be a key frame.
        frame.forceKey = true;
        const uint8_t* data = nullptr;
        Settings settings;
        settings.quality = quality * 100;
        settings.keyFrameEvery = 1;
        settings.state = m_state;
        std::vector<uint8_t> outFormat;
        if (instance) {
            // The settings go in first, then the output format is asked for, then compression
            // begins with the same settings.
            instance->setState(m_state);
            const int32_t outSize = instance->formatSize(format);
            // An answer shorter than a header, errors below zero included, leaves outFormat empty;
            // begin is then skipped and the message below appears.
            if (outSize >= int32_t(sizeof(BITMAPINFOHEADER))) {
                // The buffer has the size the compressor asked for, as its format may carry extra
                // bytes after the header, and the decoder needs them.
                outFormat.assign(size_t(outSize), 0);
                instance->format(format, *reinterpret_cast<BITMAPINFO*>(outFormat.data()));
            }
            if (!outFormat.empty() && instance->begin(format, settings))
                data = instance->compress(frame);
        }
        // Still null whichever step failed: opening, format, begin or compress.
        if (!data) {
            SetDlgItemText(IDC_PREVIEW_TEXT,
                ui::localized(QT_TRANSLATE_NOOP("Vidolan", "This compressor cannot compress the picture.")));
            return;
        }
        char ratio[32];
        // For example, 57600 bytes compressed to 5760 show as 10.0.
        std::snprintf(ratio, sizeof ratio, "%.1f", double(full) / double(frame.size));
        SetDlgItemText(IDC_PREVIEW_TEXT,
            ui::localizedWith(QT_TRANSLATE_NOOP("Vidolan", "%1 bytes per frame (%2 : 1 against full frames)"),
                std::to_string(frame.size), ratio));
        // The size is already on display, so a compressor whose output cannot be decoded here
        // still shows its figures. The compressed data came from the instance, so decoding is done
        // before end().
        DecodedPicture picture;
        if (c->decodePreview(outFormat, data, frame.size, picture))
            showPicture(
                QImage(picture.bgr.data(), picture.width, picture.height, picture.width * 3, QImage::Format_BGR888)
                    .copy());
        instance->end();
    }

    void showPicture(const QImage& picture)
    {
        // Null when the control is not a label, and then nothing is drawn. The picture is scaled
        // to four pixels less than the label each way, keeping its proportions.
        auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_PREVIEW_PICTURE).widget());
        if (label)
            label->setPixmap(QPixmap::fromImage(
                picture.scaled(label->size() - QSize(4, 4), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }

    uint32_t m_flags;
    const BITMAPINFO* m_in;
    const void* m_data;
    std::vector<std::shared_ptr<const Compressor>> m_list;
    ui::ComboBox m_combo;
    // The list box position, one more than the index in m_list.
    int m_selection { 0 };
    int m_quality { 75 };
    bool m_keyOn { false };
    int m_keyEvery { 1 };
    bool m_rateOn { false };
    int m_rate { 300 };
    records::FOURCC m_recordHandler { 0 };
    uint32_t m_recordState { 0 };
    uint32_t m_state { 0 }; // the selected compressor's own settings ("Configure...")
};

} // namespace

// Answers true only when `pc` holds a new choice. On false, after a cancel or with a null `pc`,
// nothing was written to it.
bool ICCompressorChoose(QWidget* owner, uint32_t uiFlags, const BITMAPINFO* pvIn, const void* lpData, COMPVARS* pc,
    const std::string& lpszTitle)
{
    if (!pc)
        return false;
    std::vector<std::shared_ptr<const Compressor>> list;
    for (auto& c : Registry::installed().working()) {
        if (pvIn && !(uiFlags & ICMF_CHOOSE_ALLCOMPRESSORS)) {
            auto instance = c->open();
            BITMAPINFOHEADER in;
            std::memcpy(&in, &pvIn->bmiHeader, sizeof in);
            // A negative size means the compressor does not take this input, so it is not offered.
            // Without an input format, or with ICMF_CHOOSE_ALLCOMPRESSORS, this test is skipped.
            if (!instance || instance->formatSize(in) < 0)
                continue;
        }
        list.push_back(c);
    }

    // Runs again only after a compressor failed to open. Each round builds a new dialog from the
    // record, so what the user entered in the last round is dropped.
    for (;;) {
        ChooserDialog dialog(lpszTitle, uiFlags, pvIn, lpData, *pc, list);
        dialog.setOwnerWidget(owner);
        dialog.DoModal();
        if (!dialog.accepted)
            return false;
        HIC hic = 0;
        if (dialog.choice) {
            hic = ICOpen(dialog.choice->info().fccType, dialog.choice->info().fccHandler);
            if (hic == 0) {
                // The record keeps the previous choice; the user may pick another compressor.
                ui::MessageBox(owner,
                    ui::localized(QT_TRANSLATE_NOOP("Vidolan", "The compressor could not be opened.")), lpszTitle,
                    ui::MsgIcon::Exclamation);
                continue;
            }
        }
        ICCompressorFree(pc); // the previous choice, now replaced
        pc->cbSize = sizeof(COMPVARS);
        pc->dwFlags |= ICMF_COMPVARS_VALID;
        pc->hic = hic;
        pc->fccType = ICTYPE_VIDEO;
        // For full frames the handle stays 0 and the handler code alone marks the choice.
        pc->fccHandler = dialog.choice ? dialog.choice->info().fccHandler : ICHANDLER_FULLFRAMES;
        // Back to the record's scale: 75 becomes 7500.
        pc->lQ = dialog.quality() * 100;
        pc->lKey = dialog.keyEvery();
        pc->lDataRate = dialog.dataRate();
        // Both counters start over, since the new compressor has coded no frame yet.
        pc->lFrame = pc->lKeyCount = 0;
        pc->lpState = dialog.choice ? dialog.state() : 0;
        // lpState holds the settings value itself; a value of 0 is recorded as no state, with a
        // size of 0.
        pc->cbState = pc->lpState ? int32_t(sizeof pc->lpState) : 0;
        // The newly opened handle must get the settings as well, or it would run without those
        // just chosen.
        if (hic)
            ICSetState(hic, pc->lpState);
        return true;
    }
}

} // namespace codec
