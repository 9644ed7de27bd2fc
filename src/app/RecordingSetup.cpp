/*
 * Matches the texts of a settings file with the driver table, format headers and compressors of
 * this machine. Listing and lookup share FourCCText, so a compressor code that was printed is
 * found again by the same text. Lookups that find nothing return an empty result and leave the
 * reporting to the caller.
 */
#include "app/RecordingSetup.h"

#include "platform/codec/Compvars.h"
#include "platform/codec/Registry.h"

namespace app {

// Takes the lowest byte first: 0x32595559 gives "YUY2". The result has four characters whatever
// the bytes are.
std::string FourCCText(records::FOURCC code)
{
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += char((code >> (8 * i)) & 0xFF);
    return text;
}

std::string PixelFormatName(const records::BITMAPINFOHEADER& format)
{
    if (format.biCompression == records::BI_RGB)
        return "RGB" + std::to_string(format.biBitCount);
    return FourCCText(format.biCompression);
}

config::VideoFormatSetting VideoFormatOf(const records::BITMAPINFOHEADER& format)
{
    // A negative height marks a top-down bitmap. The setting holds only the size, so -480 becomes
    // 480.
    const int32_t height = format.biHeight; // a copy: the header is packed
    return { format.biWidth, height < 0 ? -height : height, PixelFormatName(format) };
}

std::string DriverListText(const capwin::DriverList& list)
{
    std::string text;
    for (int i = 0; i < capwin::DriverList::MaxDrivers; ++i) {
        const capwin::DriverEntry* entry = list.at(i);
        if (!entry)
            continue;
        if (!text.empty())
            text += ", ";
        text += std::to_string(i) + ": " + entry->name;
        if (!entry->node.empty())
            text += " (" + entry->node.string() + ")";
    }
    return text.empty() ? "none" : text;
}

std::optional<int> FindDriver(
    const capwin::DriverList& list, const std::optional<std::string>& name, const std::optional<std::string>& node)
{
    // Gives the lowest matching index, so of two drivers that match equally the earlier one wins.
    auto find = [&](auto matches) -> std::optional<int> {
        for (int i = 0; i < capwin::DriverList::MaxDrivers; ++i)
            if (const capwin::DriverEntry* entry = list.at(i); entry && matches(*entry))
                return i;
        return std::nullopt;
    };
    const bool haveNode = node && !node->empty();
    if (haveNode)
        if (auto at = find([&](const capwin::DriverEntry& e) { return e.node == *node && (!name || e.name == *name); }))
            return at;
    // A given name settles the search here: if no driver bears it, the result is empty even when
    // another driver sits at the given node.
    if (name)
        return find([&](const capwin::DriverEntry& e) { return e.name == *name; });
    // A node that matched nothing must stop here, or the search below would pick a driver without
    // a node. That search also answers a call with neither name nor node.
    if (haveNode)
        return std::nullopt;
    // An empty node alone: the driver without one (the test pattern).
    return find([&](const capwin::DriverEntry& e) { return e.node.empty(); });
}

std::vector<capwin::VideoFormatOffer> ProbeFormats(
    const capwin::DriverEntry& entry, timing::Clock& clock, std::string& problem)
{
    // A missing open function and one that returns null both end as NotFound, so `driver` is not
    // used below unless it connected.
    std::unique_ptr<capwin::Driver> driver = entry.open ? entry.open(clock) : nullptr;
    const platform::Status connected
        = driver ? driver->connect() : platform::Status(platform::Code::NotFound, "it cannot be opened");
    if (!connected.ok()) {
        problem = connected.text();
        return {};
    }
    // The offers are read while connected, and the driver is released before returning. `problem`
    // is left untouched on success, so callers pass it in empty.
    std::vector<capwin::VideoFormatOffer> offers = driver->formatOffers();
    driver->disconnect();
    return offers;
}

std::vector<std::shared_ptr<const codec::Compressor>> WorkingCompressors()
{
    return codec::Registry::installed().working();
}

std::shared_ptr<const codec::Compressor> FindCompressor(const std::string& fourcc)
{
    // Both the code and the video type must match, and case counts. The returned pointer shares
    // ownership, so it outlasts this temporary list.
    for (const auto& c : WorkingCompressors())
        if (FourCCText(c->info().fccHandler) == fourcc && c->info().fccType == codec::ICTYPE_VIDEO)
            return c;
    return nullptr;
}

std::string ChoicesText(const std::vector<std::string>& choices)
{
    std::string text;
    for (size_t i = 0; i < choices.size(); ++i) {
        // Only the last item is joined with "or"; a single choice gets no separator, and two give
        // "a or b".
        if (i > 0)
            text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text;
}

} // namespace app
