/*
 * Keeps the list of compressors and looks them up by the pair fccType and fccHandler, which add
 * keeps unique. Each method takes m_mutex for its access to the list and hands out shared
 * pointers, so a compressor that someone still holds outlives its removal. working() filters the
 * list by self-test, running the tests without the lock and storing the results back in the
 * entries.
 */
#include "platform/codec/Registry.h"

#include "platform/codec/Ffv1Compressor.h"
#include "platform/codec/H264Compressor.h"
#include "platform/codec/HuffyuvCompressor.h"
#include "platform/codec/MjpegCompressor.h"
#include "platform/codec/UtVideoCompressor.h"

namespace codec {

Registry& Registry::installed()
{
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, so nobody sees a partly filled registry. The order of the add calls is the order
    // in which entries() and working() return them.
    static Registry* registry = [] {
        auto* r = new Registry; // lives for the process, like the system's list of installed compressors
        r->add(makeMjpegCompressor());
        r->add(makeFfv1Compressor());
        r->add(makeUtVideoCompressor());
        r->add(makeHuffyuvCompressor());
        r->add(makeH264Compressor());
        return r;
    }();
    return *registry;
}

bool Registry::add(std::shared_ptr<const Compressor> compressor)
{
    if (!compressor)
        return false;
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.compressor->info().fccType == compressor->info().fccType
            && e.compressor->info().fccHandler == compressor->info().fccHandler)
            return false;
    m_entries.push_back(Entry { std::move(compressor) });
    return true;
}

bool Registry::remove(records::FOURCC fccType, records::FOURCC fccHandler)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->compressor->info().fccType == fccType && it->compressor->info().fccHandler == fccHandler) {
            m_entries.erase(it);
            return true;
        }
    return false;
}

std::shared_ptr<const Compressor> Registry::find(records::FOURCC fccType, records::FOURCC fccHandler) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries)
        if (e.compressor->info().fccType == fccType && e.compressor->info().fccHandler == fccHandler)
            return e.compressor;
    return nullptr;
}

std::vector<std::shared_ptr<const Compressor>> Registry::entries() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<const Compressor>> list;
    for (const Entry& e : m_entries)
        list.push_back(e.compressor);
    return list;
}

std::vector<std::shared_ptr<const Compressor>> Registry::working() const
{
    // Test outside the lock: a self-test may take a moment and must not block other callers.
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(m_mutex);
        snapshot = m_entries;
    }
    std::vector<std::shared_ptr<const Compressor>> list;
    for (Entry& e : snapshot) {
        if (e.selfTest < 0) {
            e.selfTest = e.compressor->selfTest() ? 1 : 0;
            // The list may have changed during the test, so the result is matched by pointer and
            // not by position; if the entry has been removed meanwhile, nothing is stored.
            std::lock_guard lock(m_mutex);
            for (Entry& kept : m_entries)
                if (kept.compressor == e.compressor)
                    kept.selfTest = e.selfTest;
        }
        if (e.selfTest == 1)
            list.push_back(e.compressor);
    }
    return list;
}

} // namespace codec
