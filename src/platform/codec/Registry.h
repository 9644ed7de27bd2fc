#pragma once

// The installed compressors, in the order the chooser lists them. This table and the manager's table of open
// compressors are the platform's own state, as the operating system kept them; they live for the process.

#include "platform/codec/Compressor.h"

#include <memory>
#include <mutex>
#include <vector>

namespace codec {

class Registry {
public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The process's compressors: MJPEG, FFV1 and H.264, then whatever was added.
    static Registry& installed();

    // Adds an entry at the end; an entry with the same type and handler as an existing one is refused.
    bool add(std::shared_ptr<const Compressor> compressor);
    // Removes an entry; open instances of it stay usable until they are closed.
    bool remove(records::FOURCC fccType, records::FOURCC fccHandler);

    std::shared_ptr<const Compressor> find(records::FOURCC fccType, records::FOURCC fccHandler) const;
    std::vector<std::shared_ptr<const Compressor>> entries() const;
    // Entries whose self-test passes; each entry is tested once and the answer kept.
    std::vector<std::shared_ptr<const Compressor>> working() const;

private:
    struct Entry {
        std::shared_ptr<const Compressor> compressor;
        int selfTest { -1 }; // -1 untested, 0 failed, 1 passed
    };
    mutable std::mutex m_mutex;
    mutable std::vector<Entry> m_entries;
};

} // namespace codec
