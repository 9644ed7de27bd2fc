/*
 * Runs a modal sound selection dialog and hands the picked input and PCM format back to its
 * caller. acmFormatChoose checks the request, gathers the formats that may be listed, shows
 * FormatChooserDialog, and writes results only after OK. Inside the dialog the format list, the
 * selected index and the wanted format move together: changing the input rebuilds the list and
 * picks the entry nearest to the wanted one. A timer drives a level meter that holds the chosen
 * input open, so it is closed before another is opened and when the dialog goes.
 */
#include "platform/audio/FormatChooser.h"

#include "platform/audio/PcmFormat.h"
#include "platform/audio/WaveInput.h"
#include "platform/clock/Clock.h"
#include "platform/fs/Environment.h"
#include "platform/translate/Translate.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TemplateBuilder.h"

#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

namespace audio {

using records::WAVEFORMATEX;

ui::DialogTemplate formatChooserTemplate(const std::string& title)
{
    using namespace ui;
    // Positions are in dialog units. The lists and the Cancel button end at 219 (50 + 169 and 169
    // + 50), which leaves the same margin of 7 as on the left of the 226 wide dialog. The meter
    // made in OnInitDialog repeats the lists' left edge and width, so change them together.
    TemplateBuilder t(title, 226, 98, Popup | Caption | SystemMenu | ModalFrame | CenterOnScreen);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Input:"), 7, 9, 40, 8);
    t.add(IDC_SOUND_INPUT, ControlKind::DropDownList, "", 50, 7, 169, 120, TabStop | VScroll);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Format:"), 7, 27, 40, 8);
    t.add(IDC_FORMAT_TAG, ControlKind::DropDownList, "", 50, 25, 169, 60, TabStop | VScroll);
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "&Attributes:"), 7, 45, 40, 8);
    t.add(IDC_ATTRIBUTES, ControlKind::DropDownList, "", 50, 43, 169, 120, TabStop | VScroll);
    // The level meter (IDC_SOUND_LEVEL, at 50, 62, 169 by 11) is made by the dialog: templates hold no meters.
    t.add(StaticId, ControlKind::Static, QT_TRANSLATE_NOOP("Vidolan", "Level:"), 7, 63, 40, 8);
    t.add(IDOK, ControlKind::DefPushButton, QT_TRANSLATE_NOOP("Vidolan", "OK"), 117, 77, 50, 14, TabStop);
    t.add(IDCANCEL, ControlKind::PushButton, QT_TRANSLATE_NOOP("Vidolan", "Cancel"), 169, 77, 50, 14, TabStop);
    return t.take();
}

std::string formatAttributes(const WAVEFORMATEX& format)
{
    // Adding 512 before the division rounds to the nearest KB: 11025 bytes a second gives 11537 /
    // 1024 = 11, where plain division would give 10.
    return describeFormat(format) + "   " + std::to_string((format.nAvgBytesPerSec + 512) / 1024) + " KB/sec";
}

uint32_t acmMetrics(const void* hao, uint32_t uMetric, uint32_t* pMetric)
{
    // No handle is accepted, only null, and the largest format size is the one metric answered.
    // *pMetric is left untouched on every error.
    if (hao)
        return MMSYSERR_INVALHANDLE;
    if (!pMetric)
        return MMSYSERR_INVALPARAM;
    if (uMetric != ACM_METRIC_MAX_SIZE_FORMAT)
        return MMSYSERR_NOTSUPPORTED;
    *pMetric = sizeof(WAVEFORMATEX);
    return MMSYSERR_NOERROR;
}

namespace {

bool passesEnum(const WAVEFORMATEX& f, uint32_t fdwEnum, const WAVEFORMATEX& e)
{
    // A field is compared only if its flag is set, so a zero mask lets every format through. With
    // just the channels flag and a mono `e`, both 8-bit and 16-bit mono pass at any rate.
    return (!(fdwEnum & ACM_FORMATENUMF_WFORMATTAG) || f.wFormatTag == e.wFormatTag)
        && (!(fdwEnum & ACM_FORMATENUMF_NCHANNELS) || f.nChannels == e.nChannels)
        && (!(fdwEnum & ACM_FORMATENUMF_NSAMPLESPERSEC) || f.nSamplesPerSec == e.nSamplesPerSec)
        && (!(fdwEnum & ACM_FORMATENUMF_WBITSPERSAMPLE) || f.wBitsPerSample == e.wBitsPerSample);
}

// The listed format closest to `wanted`: the same one, else one that keeps the sample rate, then the bits, then
// the channels, and among equals the nearest rate.
int nearestFormat(const std::vector<WAVEFORMATEX>& list, const WAVEFORMATEX& wanted)
{
    int best = -1;
    int64_t bestScore = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const WAVEFORMATEX& f = list[i];
        // The weights 4, 2 and 1 make a wrong rate worse than wrong bits and channels together
        // (3). Wanted 44100 Hz 16-bit stereo: 44100 Hz 8-bit mono scores 3000000, 48000 Hz 16-bit
        // stereo 4003900, so the first wins. The factor of a million keeps rate differences below
        // it from outweighing a mismatch.
        const int64_t mismatch = (f.nSamplesPerSec != wanted.nSamplesPerSec ? 4 : 0)
            + (f.wBitsPerSample != wanted.wBitsPerSample ? 2 : 0) + (f.nChannels != wanted.nChannels ? 1 : 0);
        const int64_t score
            = mismatch * 1000000 + std::llabs(int64_t(f.nSamplesPerSec) - int64_t(wanted.nSamplesPerSec));
        // The strict comparison keeps the earlier entry on a tie. An empty list leaves -1, which
        // callers must handle before indexing.
        if (best < 0 || score < bestScore) {
            best = int(i);
            bestScore = score;
        }
    }
    return best;
}

void copyText(char* out, size_t capacity, const std::string& text)
{
    // Text that is too long is cut to leave room for the terminator: capacity 4 turns "tones" into
    // "ton". The capacity must be at least 1, as 0 would wrap around in the subtraction.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The formats of `all` the chooser lists: valid PCM ones that pass the caller's restriction, each once.
std::vector<WAVEFORMATEX> listable(const std::vector<WAVEFORMATEX>& all, const ACMFORMATCHOOSE& afc)
{
    std::vector<WAVEFORMATEX> list;
    for (const WAVEFORMATEX& f : all) {
        // pwfxEnum may be null when fdwEnum is 0, so the mask has to be tested before the pointer
        // is dereferenced.
        if (!validatePcmFormat(f).empty() || (afc.fdwEnum && !passesEnum(f, afc.fdwEnum, *afc.pwfxEnum)))
            continue;
        // Keeps the first of equal formats, so the list stays in the order the input reported.
        if (std::none_of(list.begin(), list.end(), [&](const WAVEFORMATEX& g) { return sameFormat(f, g); }))
            list.push_back(f);
    }
    return list;
}

// "tone   A synthetic tone ..." for the input list.
std::string inputLine(const SoundInput& input)
{
    return input.description.empty() ? input.name : input.name + "   " + input.description;
}

class FormatChooserDialog final : public ui::Dialog {
public:
    FormatChooserDialog(const std::string& title, std::vector<WAVEFORMATEX> list, int selection,
        const InputChoice* inputs, std::function<std::vector<WAVEFORMATEX>(const std::string&)> listOf,
        WAVEFORMATEX wanted)
        : ui::Dialog(formatChooserTemplate(title))
        , m_list(std::move(list))
        , m_selection(selection)
        , m_inputs(inputs)
        , m_listOf(std::move(listOf))
        , m_wanted(wanted)
    {
        // These handlers run on a change in the lists. The meter is restarted for each picked
        // format because the input is opened in exactly that format.
        onSelChange(IDC_ATTRIBUTES, [this] {
            m_selection = m_attributes.GetCurSel();
            if (m_selection >= 0 && size_t(m_selection) < m_list.size())
                m_wanted = m_list[size_t(m_selection)]; // what the user picked is what another input should match
            startMeter();
        });
        onSelChange(IDC_SOUND_INPUT, [this] { inputChanged(); });
        // Inputs are matched by name. If the current name is not among them, chosenInput stays -1:
        // no input is selected and the meter stays off.
        if (m_inputs)
            for (size_t i = 0; i < m_inputs->inputs.size(); ++i)
                if (m_inputs->inputs[i].name == m_inputs->current)
                    chosenInput = int(i);
    }

    // The chosen format's index; -1 until OK.
    int chosen { -1 };
    // The chosen input's index in the inputs; -1 without inputs.
    int chosenInput { -1 };
    // `chosen` indexes this list, not the one given to the constructor, since a change of input
    // replaces it.
    const std::vector<WAVEFORMATEX>& list() const { return m_list; }

protected:
    bool OnInitDialog() override
    {
        ui::Dialog::OnInitDialog();
        m_input.ResetContent();
        if (m_inputs)
            for (const auto& input : m_inputs->inputs)
                m_input.AddString(inputLine(input));
        m_input.SetCurSel(chosenInput);
        m_input.EnableWindow(m_inputs != nullptr);
        m_tag.ResetContent();
        m_tag.AddString(FormatTagPcm);
        m_tag.SetCurSel(0);
        // The order matters from here: startMeter reads the selection that fillAttributes sets and
        // returns early while m_meter is null, so it has to come after both.
        fillAttributes();
        const ui::DialogUnits& u = dialogUnits();
        m_meter = new QProgressBar(clientArea());
        m_meter->setObjectName(QString::number(IDC_SOUND_LEVEL));
        m_meter->setAccessibleName(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "Sound level")));
        m_meter->setGeometry(u.x(50), u.y(62), u.x(169), u.y(11));
        m_meter->setRange(MeterFloorDb, 0);
        m_meter->setTextVisible(true);
        m_meter->show();
        startMeter();
        return true;
    }

    void OnTimer(int id) override
    {
        if (id != MeterTimer) {
            ui::Dialog::OnTimer(id);
            return;
        }
        if (!m_level)
            return;
        // What came in since the last look; a meter falls back gently so a peak can be read.
        double peak = -1.0;
        // Asking bufferReady first keeps the timer from reading a buffer that is not complete yet.
        // The limit of 16 buffers, about 0.8 seconds of sound, bounds the work of one tick after a
        // backlog.
        for (int n = 0; n < 16 && m_level->bufferReady(); ++n) {
            ReadResult r = m_level->read(std::span<std::byte>(m_levelBuffer));
            if (r.status != ReadStatus::Ok) {
                // The text must be fetched before stopMeter, which destroys m_level and its
                // lastError with it. The meter goes on showing the reason, as stopMeter leaves the
                // bar alone.
                showMeterText(r.error.empty() ? m_level->lastError() : r.error);
                stopMeter();
                return;
            }
            peak = std::max(peak, pcmPeak(m_level->format(), m_levelBuffer.data(), r.bytes));
        }
        // A peak still at -1 means no buffer was read, which differs from a peak of 0, silence.
        // The bar then keeps its value instead of falling.
        if (peak < 0)
            return;
        // Full scale is 0 dB and a peak of 0.5 about -6 dB. The logarithm of 0 is minus infinity,
        // so silence is set to -61, one below the floor.
        const double db = peak > 0 ? 20.0 * std::log10(peak) : MeterFloorDb - 1.0;
        // Rises show at once, falls by at most 3 dB per update. From -10 dB into silence the meter
        // goes -13, -16 and so on, and reaches -61, shown as silent, after 17 updates.
        m_shownDb = std::max(db, m_shownDb - 3.0);
        m_meter->setValue(int(std::lround(std::clamp(m_shownDb, double(MeterFloorDb), 0.0))));
        m_meter->setFormat(m_shownDb <= MeterFloorDb
                ? ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "silent"))
                : ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "%1 dB")).arg(int(std::lround(m_shownDb))));
    }

    void OnDestroy() override
    {
        // The input is released here however the dialog ends, by OK or Cancel.
        stopMeter();
        ui::Dialog::OnDestroy();
    }

    void DoDataExchange(ui::DataExchange& dx) override
    {
        dx.control(IDC_SOUND_INPUT, m_input);
        dx.control(IDC_FORMAT_TAG, m_tag);
        dx.control(IDC_ATTRIBUTES, m_attributes);
    }

    void OnOK() override
    {
        const int selection = m_attributes.GetCurSel();
        if (selection < 0 || size_t(selection) >= m_list.size())
            return; // nothing to choose: OK is disabled then, Enter does nothing either
        // `chosen` is set nowhere else, so a value below 0 after DoModal tells the caller that
        // nothing was accepted.
        chosen = selection;
        EndDialog(ui::IDOK);
    }

private:
    static constexpr int MeterTimer = 1;
    static constexpr int MeterFloorDb = -60;

    // Listens to the chosen input in the chosen format, so the user sees whether sound comes in before
    // recording; an input that cannot be opened says why on the meter.
    void startMeter()
    {
        // The old input is closed first, even if no new one can be opened below, so two are never
        // held at once.
        stopMeter();
        if (!m_meter || !m_inputs || !m_inputs->openForLevel || chosenInput < 0
            || size_t(chosenInput) >= m_inputs->inputs.size())
            return;
        const int selected = m_attributes.GetCurSel();
        if (selected < 0 || size_t(selected) >= m_list.size()) {
            showMeterText({});
            return;
        }
        const WAVEFORMATEX& format = m_list[size_t(selected)];
        m_level = m_inputs->openForLevel(m_inputs->inputs[size_t(chosenInput)].name);
        if (!m_level)
            return;
        // A twentieth of a second per buffer: the meter follows the sound without flicker.
        const uint32_t block = std::max<uint32_t>(format.nBlockAlign, 1);
        // Rounds down to whole blocks, and to at least one. For 22050 Hz 16-bit stereo, 88200 / 20
        // = 4410 bytes hold 1102 blocks of 4, so a buffer takes 4408 bytes.
        const uint32_t bytes = std::max<uint32_t>(format.nAvgBytesPerSec / 20 / block, 1) * block;
        platform::Status started = m_level->open(format, bytes, 4);
        if (started.ok())
            started = m_level->start();
        if (!started.ok()) {
            showMeterText(started.text());
            m_level.reset();
            return;
        }
        // Sized from what the input reports after opening, not from the size asked for. OnTimer
        // reads into the whole of it.
        m_levelBuffer.assign(m_level->bufferBytes(), std::byte {});
        m_shownDb = MeterFloorDb - 1.0;
        m_meter->setValue(MeterFloorDb);
        m_meter->setFormat(ui::qlocalized(QT_TRANSLATE_NOOP("Vidolan", "silent")));
        SetTimer(MeterTimer, 50);
    }

    void stopMeter()
    {
        // May be called with no meter running, as the first startMeter does; a second call finds
        // m_level null and does nothing more.
        KillTimer(MeterTimer);
        if (m_level) {
            m_level->stop();
            m_level->close();
            m_level.reset();
        }
    }

    void showMeterText(const std::string& text)
    {
        if (!m_meter)
            return;
        m_meter->setValue(MeterFloorDb);
        m_meter->setFormat(QString::fromStdString(text));
        m_meter->setToolTip(QString::fromStdString(text));
    }

    void fillAttributes()
    {
        m_attributes.ResetContent();
        for (const auto& f : m_list)
            m_attributes.AddString(formatAttributes(f));
        // Rows are added in the order of m_list, so a row number is also an index into it. With an
        // empty list m_selection is -1 and OK is disabled.
        m_attributes.SetCurSel(m_selection);
        GetDlgItem(ui::IDOK).EnableWindow(!m_list.empty());
    }

    void inputChanged()
    {
        const int i = m_input.GetCurSel();
        // Picking the same input again must not reset the format or reopen the device.
        if (!m_inputs || i < 0 || size_t(i) >= m_inputs->inputs.size() || i == chosenInput)
            return;
        chosenInput = i;
        // Another input records other formats: list its own, on the one nearest to what is wanted (the format
        // asked for, or the one the user picked).
        m_list = m_listOf(m_inputs->inputs[size_t(i)].name);
        // m_wanted is not changed here. If 44100 Hz is wanted and this input has only 48000 Hz,
        // that is selected, but going back to the first input finds 44100 Hz again.
        m_selection = m_list.empty() ? -1 : std::max(nearestFormat(m_list, m_wanted), 0);
        fillAttributes();
        startMeter();
    }

    std::vector<WAVEFORMATEX> m_list;
    int m_selection;
    // Not owned, and null when the caller offers no inputs; it must outlive the dialog.
    const InputChoice* m_inputs;
    std::function<std::vector<WAVEFORMATEX>(const std::string&)> m_listOf;
    WAVEFORMATEX m_wanted;
    ui::ComboBox m_input;
    ui::ComboBox m_tag;
    ui::ComboBox m_attributes;
    // The client area owns the bar. QPointer turns null when Qt deletes it, which startMeter and
    // showMeterText check for.
    QPointer<QProgressBar> m_meter;
    std::unique_ptr<WaveInput> m_level;
    std::vector<std::byte> m_levelBuffer;
    double m_shownDb { -61.0 };
};

} // namespace

// Gathers the machine's inputs, the one kept from before, and the callbacks the chooser uses to
// list formats, save a choice and open an input for the meter.
InputChoice platformInputChoice()
{
    InputChoice choice;
    choice.inputs = listSoundInputs();
    choice.current = chosenSoundInput();
    // A kept input that is gone now is still listed, so the user sees what was chosen.
    if (std::none_of(choice.inputs.begin(), choice.inputs.end(), [&](auto& i) { return i.name == choice.current; }))
        choice.inputs.insert(choice.inputs.begin() + 1,
            { choice.current, ui::localized(QT_TRANSLATE_NOOP("Vidolan", "(not present now)")) });
    choice.formatsOf = [](const std::string& name) {
        // A local clock is enough here: it is declared before the input, so it is destroyed after
        // it, and only the list of formats leaves the function.
        timing::SystemClock clock;
        OpenedWaveInput opened = openWaveInput(clock, name);
        return opened.input ? opened.input->supportedFormats() : std::vector<WAVEFORMATEX> {};
    };
    choice.keep = [](const std::string& name) {
        return saveSoundInput(files::settingsFolder(files::HostEnvironment::fromProcess()), name);
    };
    choice.openForLevel = [](const std::string& name) {
        // The input returned here outlives the call, and an input such as AlsaWaveInput keeps a
        // reference to its clock, so the clock must be static.
        static timing::SystemClock clock; // the system's clock has no state of its own
        return openWaveInput(clock, name).input;
    };
    return choice;
}

uint32_t acmFormatChoose(ACMFORMATCHOOSE* pafmtc, const FormatList& formats, const InputChoice* inputs)
{
    if (!pafmtc || pafmtc->cbStruct != sizeof(ACMFORMATCHOOSE) || !pafmtc->pwfx)
        return MMSYSERR_INVALPARAM;
    constexpr uint32_t knownStyles = ACMFORMATCHOOSE_STYLEF_SHOWHELP | ACMFORMATCHOOSE_STYLEF_ENABLEHOOK
        | ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE | ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATEHANDLE
        | ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT | ACMFORMATCHOOSE_STYLEF_CONTEXTHELP;
    // Unknown style bits are an invalid flag, while known ones other than INITTOWFXSTRUCT are
    // reported as not supported: SHOWHELP gives MMSYSERR_NOTSUPPORTED.
    if (pafmtc->fdwStyle & ~knownStyles)
        return MMSYSERR_INVALFLAG;
    if (pafmtc->fdwStyle & ~ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT)
        return MMSYSERR_NOTSUPPORTED;
    // Both copies through pwfx below, in and out, move a whole WAVEFORMATEX and rely on this
    // check.
    if (pafmtc->cbwfx < sizeof(WAVEFORMATEX))
        return ACMERR_NOTPOSSIBLE;
    constexpr uint32_t knownEnums = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS
        | ACM_FORMATENUMF_NSAMPLESPERSEC | ACM_FORMATENUMF_WBITSPERSAMPLE;
    if (pafmtc->fdwEnum & ~knownEnums)
        return MMSYSERR_NOTSUPPORTED;
    if (pafmtc->fdwEnum && !pafmtc->pwfxEnum)
        return MMSYSERR_INVALPARAM;

    // Without a list of formats, the platform's inputs and what the chosen one records.
    InputChoice platform;
    // `platform` is declared outside the block because `inputs` points to it until the function
    // returns. With `formats` but no inputs, the input list is disabled and there is no meter.
    if (!formats && !inputs) {
        platform = platformInputChoice();
        inputs = &platform;
    }
    // Captures locals by reference, which holds because the dialog that keeps a copy is modal and
    // ends within this function. The caller's restriction is applied again for each input.
    auto listOf = [&](const std::string& name) {
        return listable(inputs && inputs->formatsOf ? inputs->formatsOf(name) : std::vector<WAVEFORMATEX> {}, *pafmtc);
    };
    std::vector<WAVEFORMATEX> list = formats ? listable(formats(), *pafmtc) : listOf(inputs->current);

    WAVEFORMATEX current = list.empty() ? WAVEFORMATEX {} : list.front();
    int selection = list.empty() ? -1 : 0;
    // The caller's format is only a wish: the nearest listed one is selected, and the wish itself
    // goes to the dialog for matching other inputs. Without this style the first entry is
    // selected.
    if (pafmtc->fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT) {
        std::memcpy(&current, pafmtc->pwfx, sizeof current);
        selection = nearestFormat(list, current);
    }

    FormatChooserDialog dialog(pafmtc->pszTitle ? pafmtc->pszTitle : QT_TRANSLATE_NOOP("Vidolan", "Sound Selection"),
        std::move(list), selection, inputs, listOf, current);
    dialog.setOwnerWidget(pafmtc->hwndOwner);
    dialog.DoModal();
    // On cancel the caller's structure is left as it was and no input is saved.
    if (dialog.chosen < 0)
        return ACMERR_CANCELED;
    if (inputs && dialog.chosenInput >= 0 && inputs->keep) {
        const std::string& name = inputs->inputs[size_t(dialog.chosenInput)].name;
        // Saves only a changed input. If saving fails the user is told, but the chosen format is
        // still returned as a success.
        if (name != inputs->current)
            if (const platform::Status kept = inputs->keep(name); !kept.ok())
                ui::MessageBox(pafmtc->hwndOwner, kept.text(),
                    ui::localized(QT_TRANSLATE_NOOP("Vidolan", "Sound Input")), ui::MsgIcon::Exclamation);
    }

    const WAVEFORMATEX& f = dialog.list()[size_t(dialog.chosen)];
    std::memcpy(pafmtc->pwfx, &f, sizeof f);
    copyText(pafmtc->szFormatTag, sizeof pafmtc->szFormatTag, FormatTagPcm);
    copyText(pafmtc->szFormat, sizeof pafmtc->szFormat, describeFormat(f));
    return MMSYSERR_NOERROR;
}

} // namespace audio
