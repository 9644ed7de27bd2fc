#pragma once

// Finds the structures of an AVI header region by walking its chunks: for tests, and for rewriting the
// header region of finished files. Offsets are of the chunk tags (the first byte of 'avih', 'strh', ...),
// counted from the start of the file.

#include "platform/records/Records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace avifile {

struct StreamLayout {
    records::FOURCC fccType { 0 };
    int strl { -1 };
    int strh { -1 };
    int strf { -1 };
    uint32_t strfSize { 0 };
    int indx { -1 }; // -1 without a super index
    uint32_t indxCapacity { 0 }; // entries the 'indx' chunk has room for
};

struct HeaderLayout {
    int hdrl { -1 };
    int avih { -1 };
    std::vector<StreamLayout> streams;
    int odml { -1 }; // -1 without an 'odml' list
    int dmlh { -1 };
    int junk { -1 }; // the first JUNK chunk behind the hdrl list, -1 when none
    int movi { -1 }; // the 'LIST' tag of the first 'movi' list, -1 when it lies beyond the bytes given
};

// Walks the bytes of a file's start (usually its first 2048 bytes). nullopt with a reason in *error when they
// are not the start of a RIFF AVI file or a chunk runs past its list.
std::optional<HeaderLayout> readLayout(std::span<const uint8_t> bytes, std::string* error = nullptr);

} // namespace avifile
