#include "Players.h"

#include "MediaTools.h"
#include "platform/avifile/Layout.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace players {

using mediatools::quoted;
using mediatools::run;

namespace {

// A reader that hangs must fail its test, not the whole suite's time limit.
const char* const kTimeout = "timeout -k 5 120 ";

// The hash at the end of each framemd5 line ("0, 0, 0, 1, 57600, 72d6...").
std::vector<std::string> frameMd5s(const std::string& output)
{
    std::vector<std::string> hashes;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t comma = line.rfind(',');
        if (comma != std::string::npos && line.size() - comma == 34)
            hashes.push_back(line.substr(comma + 2));
    }
    return hashes;
}

std::vector<std::string> framesMd5(const std::filesystem::path& file, std::string& log)
{
    const auto r
        = run(std::string(kTimeout) + "ffmpeg -nostdin -v error -i " + quoted(file) + " -map 0:v:0 -f framemd5 -");
    if (r.exitCode != 0)
        log += r.output;
    return frameMd5s(r.output);
}

// playbin opens URIs: a file's, with every unsafe character escaped.
std::filesystem::path uri(const std::filesystem::path& file)
{
    return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

} // namespace

Reading ffmpeg(const std::filesystem::path& file, bool hashes)
{
    Reading reading;
    const auto r = run(std::string(kTimeout) + "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        + "stream=nb_read_frames:format=duration -of json " + quoted(file));
    reading.log = r.output;
    const size_t brace = r.output.find('{');
    const QJsonObject json
        = QJsonDocument::fromJson(QByteArray::fromStdString(brace == std::string::npos ? "{}" : r.output.substr(brace)))
              .object();
    const QJsonArray streams = json.value("streams").toArray();
    if (!streams.isEmpty())
        reading.frames = streams.at(0).toObject().value("nb_read_frames").toString("-1").toInt();
    const QString duration = json.value("format").toObject().value("duration").toString();
    if (!duration.isEmpty())
        reading.seconds = duration.toDouble();
    // Anything said before the answer is a complaint about the file.
    reading.ok = r.exitCode == 0 && brace == 0 && reading.frames >= 0;
    if (hashes)
        reading.hashes = framesMd5(file, reading.log);
    return reading;
}

Reading gstreamer(const std::filesystem::path& file, bool hashes)
{
    Reading reading;
    const auto discovered = run(std::string(kTimeout) + "gst-discoverer-1.0 " + quoted(file));
    reading.log = discovered.output;
    static const QRegularExpression durationLine(R"(Duration: (\d+):(\d\d):(\d\d)\.(\d+))");
    const auto m = durationLine.match(QString::fromStdString(discovered.output));
    if (m.hasMatch())
        reading.seconds = m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble()
            + ("0." + m.captured(4)).toDouble();
    // A stream no installed plugin decodes is "Missing plugins" here (the player below would skip it).
    const bool discoveredOk = discovered.exitCode == 0 && m.hasMatch()
        && discovered.output.find("An error was encountered") == std::string::npos
        && discovered.output.find("Missing plugins") == std::string::npos;

    // Played as a GStreamer player plays it: playbin with every stream linked. Pictures reach checksumsink as
    // decoded ("native-video": no conversion), which prints "<timestamp> <md5>" for each. A hand-made
    // `decodebin ! video/x-raw` pipeline leaves the sound or text pad unlinked and then hangs at the end a few
    // runs in a hundred (ffmpeg's files as ours, time lapses with their text stream most).
    const auto played = run(std::string(kTimeout) + "gst-launch-1.0 -q playbin uri=" + mediatools::quoted(uri(file))
        + " flags=video+audio+text+native-video+native-audio video-sink='checksumsink hash=md5 sync=false'"
        + " audio-sink='fakesink sync=false' text-sink='fakesink sync=false'");
    reading.log += played.output;
    reading.frames = 0;
    std::istringstream in(played.output);
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.rfind(' ');
        if (line.size() > 33 && line[1] == ':' && space == line.size() - 33) {
            ++reading.frames;
            if (hashes)
                reading.hashes.push_back(line.substr(space + 1));
        }
    }
    reading.ok = discoveredOk && played.exitCode == 0 && played.output.find("ERROR") == std::string::npos;
    return reading;
}

Reading mpv(const std::filesystem::path& file, bool hashes)
{
    Reading reading;
    char out[] = "/tmp/vidolan-mpv-XXXXXX";
    const int fd = ::mkstemp(out);
    if (fd < 0)
        return reading;
    ::close(fd);
    const std::filesystem::path nut = std::string(out);
    // The duration mpv states, said by a script once the file is loaded.
    const std::filesystem::path script = nut.string() + ".lua";
    std::ofstream(script) << "mp.register_event('file-loaded', function() io.stderr:write('DURATION=' .. "
                             "tostring(mp.get_property_number('duration')) .. '\\n') end)\n";
    // Encoding mode plays every frame as fast as it decodes, through mpv's own demuxing, decoding and filters.
    const auto r = run(std::string(kTimeout) + "mpv --no-config --msg-level=all=warn --script=" + quoted(script)
        + " --untimed --ao=null --o=" + quoted(nut) + " --of=nut --ovc=rawvideo --oac=pcm_s16le " + quoted(file)
        + " </dev/null");
    reading.log = r.output;
    static const QRegularExpression durationLine(R"(DURATION=([0-9.]+))");
    const auto m = durationLine.match(QString::fromStdString(r.output));
    if (m.hasMatch())
        reading.seconds = m.captured(1).toDouble();
    const auto counted = run(std::string(kTimeout)
        + "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets "
          "-of csv=p=0 "
        + quoted(nut));
    reading.frames = counted.exitCode == 0 ? std::atoi(counted.output.c_str()) : -1;
    reading.ok = r.exitCode == 0 && reading.frames >= 0;
    if (hashes)
        reading.hashes = framesMd5(nut, reading.log);
    std::filesystem::remove(nut);
    std::filesystem::remove(script);
    return reading;
}

Reading vlc(const std::filesystem::path& file)
{
    Reading reading;
    // As root, VLC runs as nobody, who reads a copy in a folder of its own (test folders are private).
    const bool root = ::geteuid() == 0;
    std::filesystem::path copy = file;
    std::filesystem::path folder;
    if (root) {
        char dir[] = "/tmp/vidolan-vlc-XXXXXX";
        if (!::mkdtemp(dir))
            return reading;
        folder = dir;
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        copy = folder / file.filename();
        std::filesystem::copy_file(file, copy);
        std::filesystem::permissions(copy, std::filesystem::perms(0644));
        // With its subtitle file, which VLC picks up beside it.
        std::filesystem::path subtitles = file;
        subtitles.replace_extension(".srt");
        std::error_code ec;
        std::filesystem::copy_file(subtitles, std::filesystem::path(copy).replace_extension(".srt"), ec);
    }
    const auto r = run(std::string(kTimeout) + (root ? "runuser -u nobody -- " : "")
        + "cvlc -vv --no-interact --play-and-exit --vout=dummy --aout=dummy --rate=32 " + quoted(copy)
        + " vlc://quit </dev/null");
    if (root)
        std::filesystem::remove_all(folder);
    reading.log = r.output;
    static const QRegularExpression created(R"(avi demux debug: stream\[0\] created (\d+) index entries)");
    static const QRegularExpression length(R"(avi demux debug: stream\[0\] length:(\d+))");
    for (auto it = created.globalMatch(QString::fromStdString(r.output)); it.hasNext();)
        reading.frames = it.next().captured(1).toInt();
    for (auto it = length.globalMatch(QString::fromStdString(r.output)); it.hasNext();)
        reading.seconds = it.next().captured(1).toDouble();
    // What VLC says when a file is not what it claims: it then rebuilds or guesses.
    reading.ok = r.exitCode == 0 && reading.frames >= 0 && r.output.find("avi demux error") == std::string::npos
        && r.output.find("broken or missing index") == std::string::npos;
    return reading;
}

Reading mediainfo(const std::filesystem::path& file)
{
    Reading reading;
    const auto r = run(std::string(kTimeout) + "mediainfo '--Inform=Video;%FrameCount% %Duration%' " + quoted(file));
    reading.log = r.output;
    std::istringstream in(r.output);
    double ms = -1;
    in >> reading.frames >> ms;
    reading.seconds = ms >= 0 ? ms / 1000 : -1;
    reading.ok = r.exitCode == 0 && reading.frames >= 0;
    return reading;
}

static uint32_t le32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

static std::vector<uint8_t> bytesOf(const std::filesystem::path& file, uint64_t at, size_t count)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(std::streamoff(at));
    std::vector<uint8_t> b(count);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(count));
    b.resize(size_t(in.gcount()));
    return b;
}

Indexed indexedVideo(const std::filesystem::path& file)
{
    Indexed n;
    const std::vector<uint8_t> head = bytesOf(file, 0, 2048);
    const auto layout = avifile::readLayout(head);
    if (!layout || layout->streams.empty() || layout->streams[0].indx < 0)
        return n;
    const size_t indx = size_t(layout->streams[0].indx);
    for (uint32_t e = 0; e < le32At(head, indx + 12); ++e) {
        const size_t entry = indx + 32 + 16 * e;
        const uint64_t at = le32At(head, entry) | uint64_t(le32At(head, entry + 4)) << 32;
        const std::vector<uint8_t> ixHead = bytesOf(file, at, 32);
        if (ixHead.size() < 32)
            return {};
        const uint32_t count = le32At(ixHead, 12);
        const std::vector<uint8_t> entries = bytesOf(file, at + 32, 8ull * count);
        for (uint32_t i = 0; i + 1 < entries.size() / 8 + 1 && i < count; ++i) {
            ++n.chunks;
            n.withData += (le32At(entries, 8 * i + 4) & 0x7FFFFFFF) != 0;
        }
    }
    return n;
}

bool haveGstreamer()
{
    return mediatools::haveTool("gst-launch-1.0") && mediatools::haveTool("gst-discoverer-1.0")
        && run("gst-inspect-1.0 checksumsink").exitCode == 0;
}

bool haveMpv()
{
    return mediatools::haveTool("mpv");
}

bool haveVlc()
{
    if (!mediatools::haveTool("cvlc"))
        return false;
    return ::geteuid() != 0 || run("runuser -u nobody -- true").exitCode == 0;
}

bool haveMediainfo()
{
    return mediatools::haveTool("mediainfo");
}

} // namespace players
