/*
 * Maps integer handles to open compressors and drives frame sequences on them. The caller's
 * COMPVARS record holds settings, counters and the handle, while the instance, its running flag
 * and the format copies live in a table entry. ICSeqCompressFrameStart marks the record by writing
 * the handle into its buffer fields, and the later sequence calls accept a record only if that
 * mark is there and the entry is running. The table's mutex protects the map, not the calls made
 * on an instance.
 */
#include "platform/codec/Manager.h"

#include "platform/codec/Registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace codec {

using records::BITMAPINFO;
using records::BITMAPINFOHEADER;

namespace {

// One open compressor and the sequence it runs, if any.
struct OpenCompressor {
    std::shared_ptr<const Compressor> compressor;
    std::unique_ptr<CompressorInstance> instance;
    // True from a successful begin() to the matching end(); the stored formats are handed out only
    // while it is set.
    bool running { false };
    std::vector<uint8_t> inFormat; // the sequence's input format, as the caller gave it
    std::vector<uint8_t> outFormat; // the compressor's output format for it
    double framesPerSecond { 0 }; // ICSetFrameRate
};

// The table behind every HIC. Ids count up and are never reused, so a stale id finds nothing.
class Table {
public:
    HIC insert(std::shared_ptr<OpenCompressor> open)
    {
        std::lock_guard lock(m_mutex);
        // Passes over 0, which means no compressor, and ids still open, in case the counter wraps
        // around.
        do
            ++m_last;
        while (m_last == 0 || m_open.count(m_last));
        m_open.emplace(m_last, std::move(open));
        return m_last;
    }
    // Returns a shared pointer, so an entry stays alive for the caller even if its handle is
    // closed meanwhile.
    std::shared_ptr<OpenCompressor> find(HIC hic)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(hic);
        return it == m_open.end() ? nullptr : it->second;
    }
    // Looks up and removes under one lock, so of two calls closing the same handle just one gets
    // the entry.
    std::shared_ptr<OpenCompressor> take(HIC hic)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_open.find(hic);
        if (it == m_open.end())
            return nullptr;
        auto open = std::move(it->second);
        m_open.erase(it);
        return open;
    }

private:
    std::mutex m_mutex;
    HIC m_last { 0 };
    std::map<HIC, std::shared_ptr<OpenCompressor>> m_open;
};

Table& table()
{
    // Allocated once and never destroyed, so handles can still be used or closed while other
    // static objects are being torn down.
    static Table* t = new Table; // the process's open compressors, as the system kept them
    return *t;
}

void clearSequenceFields(COMPVARS& cv)
{
    cv.lpbiIn = cv.lpbiOut = cv.lpBitsOut = cv.lpBitsPrev = 0;
}

// The open compressor of a record whose sequence is running, or nullptr.
std::shared_ptr<OpenCompressor> runningSequence(const COMPVARS& cv)
{
    // lpBitsOut equal to hic is the mark of a started sequence. A copy of the record carries the
    // mark as well, so the entry's own flag decides whether the sequence still runs.
    if (cv.hic == 0 || cv.lpBitsOut != cv.hic)
        return nullptr;
    auto open = table().find(cv.hic);
    return open && open->running ? open : nullptr;
}

std::vector<uint8_t> copyFormat(const BITMAPINFO& format, size_t size)
{
    // At least a whole BITMAPINFO, zero-filled, because the bytes are later read through a
    // BITMAPINFO pointer; `size` is how much may be read from the caller.
    std::vector<uint8_t> copy(std::max(size, sizeof(BITMAPINFO)), 0);
    std::memcpy(copy.data(), &format, size);
    return copy;
}

} // namespace

HIC ICOpen(records::FOURCC fccType, records::FOURCC fccHandler, uint32_t mode)
{
    if (mode != ICMODE_COMPRESS)
        return 0;
    auto compressor = Registry::installed().find(fccType, fccHandler);
    if (!compressor)
        return 0;
    auto open = std::make_shared<OpenCompressor>();
    open->instance = compressor->open();
    if (!open->instance)
        return 0;
    open->compressor = std::move(compressor);
    return table().insert(std::move(open));
}

int32_t ICClose(HIC hic)
{
    auto open = table().take(hic);
    if (!open)
        return ICERR_BADHANDLE;
    // The entry has already left the table, so no new lookup can reach the instance while its
    // sequence is ended.
    if (open->running)
        open->instance->end();
    return ICERR_OK;
}

bool ICGetInfo(HIC hic, CompressorInfo& info)
{
    auto open = table().find(hic);
    if (!open)
        return false;
    info = open->compressor->info();
    return true;
}

bool ICSetState(HIC hic, uint32_t state)
{
    auto open = table().find(hic);
    if (!open)
        return false;
    open->instance->setState(state);
    return true;
}

bool ICSetFrameRate(HIC hic, double framesPerSecond)
{
    auto open = table().find(hic);
    if (!open)
        return false;
    // Zero, negative and NaN rates fail the comparison and are stored as 0, meaning unknown. The
    // value is read when a sequence starts, so a change does not affect one already running.
    open->framesPerSecond = framesPerSecond > 0 ? framesPerSecond : 0;
    return true;
}

int32_t ICCompressGetFormat(HIC hic, const BITMAPINFO* in, BITMAPINFO* out)
{
    auto open = table().find(hic);
    if (!open)
        return ICERR_BADHANDLE;
    if (!in)
        return ICERR_BADPARAM;
    BITMAPINFOHEADER header;
    std::memcpy(&header, &in->bmiHeader, sizeof header);
    int32_t size = open->instance->formatSize(header);
    // A negative size is an error code and is returned even when a buffer was given, so format()
    // runs only for input the compressor accepts.
    if (size < 0 || !out)
        return size;
    return open->instance->format(header, *out);
}

void ICCompressorFree(COMPVARS* pc)
{
    if (!pc)
        return;
    // Closing also ends a running sequence, and it needs the handle, so this comes before the
    // fields are cleared.
    if (pc->hic != 0)
        ICClose(pc->hic);
    pc->hic = 0;
    clearSequenceFields(*pc);
    pc->dwFlags &= ~ICMF_COMPVARS_VALID;
}

bool ICSeqCompressFrameStart(COMPVARS* pc, const BITMAPINFO* lpbiIn)
{
    if (!pc)
        return false;
    // Ends this record's own sequence first and clears its marks, so if a later step fails the
    // record does not look started.
    ICSeqCompressFrameEnd(pc);
    auto open = table().find(pc->hic);
    if (!open || !lpbiIn)
        return false;
    if (open->running) { // begun through another copy of the record: one sequence per instance
        open->instance->end();
        open->running = false;
    }
    BITMAPINFOHEADER in;
    std::memcpy(&in, &lpbiIn->bmiHeader, sizeof in);
    // Has to come before the format query, because the size and content of the output format can
    // depend on the state.
    open->instance->setState(pc->lpState);
    int32_t outSize = open->instance->formatSize(in);
    // Also catches the negative ICERR_* codes, which would turn into huge sizes in the conversion
    // below.
    if (outSize < int32_t(sizeof(BITMAPINFOHEADER)))
        return false;
    std::vector<uint8_t> outFormat(std::max(size_t(outSize), sizeof(BITMAPINFO)), 0);
    if (open->instance->format(in, *reinterpret_cast<BITMAPINFO*>(outFormat.data())) != ICERR_OK)
        return false;

    const CompressorInfo& info = open->compressor->info();
    Settings settings;
    // The default marker is tested before the clamp, which would otherwise turn it into an
    // ordinary quality value. Negative key intervals and data rates below become 0.
    settings.quality = pc->lQ == ICQUALITY_DEFAULT ? info.defaultQuality : std::clamp(pc->lQ, 0, ICQUALITY_HIGH);
    settings.keyFrameEvery = std::max(pc->lKey, 0);
    settings.dataRateKBps = std::max(pc->lDataRate, 0);
    settings.state = pc->lpState;
    settings.framesPerSecond = open->framesPerSecond;
    if (!open->instance->begin(in, settings))
        return false;

    // The header only: none of our inputs has a colour table, and biClrUsed of a true-colour format may be
    // anything, so reading a table behind the header could run past the caller's buffer.
    open->inFormat = copyFormat(*lpbiIn, sizeof in);
    open->outFormat = std::move(outFormat);
    open->running = true;
    // These fields hold the handle as a mark, not addresses; runningSequence() and the two format
    // getters compare them with hic.
    pc->lpbiIn = pc->lpbiOut = pc->lpBitsOut = pc->hic;
    pc->lpBitsPrev = 0; // no compressor of ours codes differences
    pc->lFrame = 0;
    pc->lKeyCount = 0;
    return true;
}

const void* ICSeqCompressFrame(COMPVARS* pc, uint32_t uiFlags, const void* lpBits, bool* pfKey, int32_t* plSize)
{
    // *plSize is both input and output, so the wish is read before the early zeroing that gives
    // the failure paths below their result.
    int32_t requested = plSize ? *plSize : 0;
    if (pfKey)
        *pfKey = false;
    if (plSize)
        *plSize = 0;
    if (!pc || !lpBits)
        return nullptr;
    auto open = runningSequence(*pc);
    if (!open)
        return nullptr;
    Frame frame;
    frame.bits = lpBits;
    frame.requestedSize = std::max(requested, 0);
    // lKeyCount is the number of frames since the last key frame. With lKey = 5, frame 0 is
    // forced; frames 1 to 4 bring the count to 4, and 4 + 1 >= 5 forces frame 5. With lKey = 0
    // only the first frame and the caller's flag force one.
    frame.forceKey = (uiFlags & ICSEQ_FORCEKEY) || pc->lFrame == 0 || (pc->lKey > 0 && pc->lKeyCount + 1 >= pc->lKey);
    const uint8_t* data = open->instance->compress(frame);
    if (!data)
        return nullptr;
    // Reached only on success, so a failed frame leaves both counters alone and a forced key frame
    // is asked for again on the next call.
    ++pc->lFrame;
    // Follows what the compressor reports rather than what was asked, so a key frame it chose
    // itself restarts the interval.
    pc->lKeyCount = frame.isKey ? 0 : pc->lKeyCount + 1;
    if (pfKey)
        *pfKey = frame.isKey;
    if (plSize)
        *plSize = frame.size;
    return data;
}

void ICSeqCompressFrameEnd(COMPVARS* pc)
{
    if (!pc)
        return;
    if (auto open = runningSequence(*pc)) {
        open->instance->end();
        open->running = false;
        open->inFormat = {};
        open->outFormat = {};
    }
    // Done even when nothing was running, which removes stale marks from a record whose sequence
    // was ended through a copy.
    clearSequenceFields(*pc);
}

const BITMAPINFO* seqInputFormat(const COMPVARS& cv)
{
    auto open = runningSequence(cv);
    // Points into the entry's own vector, which ICSeqCompressFrameEnd empties and the next start
    // replaces, so the pointer must not be kept beyond the sequence.
    return open && cv.lpbiIn == cv.hic ? reinterpret_cast<const BITMAPINFO*>(open->inFormat.data()) : nullptr;
}

const BITMAPINFO* seqOutputFormat(const COMPVARS& cv)
{
    auto open = runningSequence(cv);
    return open && cv.lpbiOut == cv.hic ? reinterpret_cast<const BITMAPINFO*>(open->outFormat.data()) : nullptr;
}

} // namespace codec
