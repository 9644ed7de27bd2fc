#pragma once

// Our files as the players people use read them: ffmpeg (ffprobe), GStreamer (what GNOME Videos and every
// GStreamer player is built on), mpv, VLC and mediainfo. Each reading plays the file to its end in that program
// and says how many video frames it gave, how long it says the file is, whether it failed, and, where asked,
// a hash of every decoded picture (for lossless files, where every decoder must give the same pictures).

#include <filesystem>
#include <string>
#include <vector>

namespace players {

struct Reading {
    bool ok { false }; // opened and played to the end without an error
    int frames { -1 }; // video frames it gave (decoded, or for VLC the frames its index leads to)
    double seconds { -1 }; // the duration it states for the file, -1 when it states none
    std::vector<std::string> hashes; // MD5 of every decoded picture, in the decoder's own pixel layout
    std::string log; // what it said, for failure messages
};

// ffprobe counting decoded frames (and the duration it states); with `hashes`, ffmpeg's framemd5.
Reading ffmpeg(const std::filesystem::path& file, bool hashes = false);
// gst-discoverer-1.0 for the duration and whether every stream has a decoder, then playbin playing the file
// untimed with the pictures counted (their md5s with `hashes`), as a GStreamer player plays it. Either failing
// fails the reading.
Reading gstreamer(const std::filesystem::path& file, bool hashes = false);
// mpv playing the file untimed into its encoder (raw pictures into a NUT file), the frames of which are counted
// (and hashed). No window, no sound device.
Reading mpv(const std::filesystem::path& file, bool hashes = false);
// VLC (cvlc) as an unprivileged user, since it refuses to run as root: plays the file to its end, and the
// frames are those its index leads to ("created N index entries"), the index it plays and seeks by.
Reading vlc(const std::filesystem::path& file);
// mediainfo's FrameCount and Duration of the video stream.
Reading mediainfo(const std::filesystem::path& file);

// The video chunks the file's super index and standard indexes lead to: all of them, and those with data (a
// dropped frame's slot is an empty chunk, which decoders have nothing to decode from, while VLC counts it).
struct Indexed {
    int chunks { 0 };
    int withData { 0 };
};
Indexed indexedVideo(const std::filesystem::path& file);

// Whether each program is installed (and, for VLC, can be run as an unprivileged user here).
bool haveGstreamer();
bool haveMpv();
bool haveVlc();
bool haveMediainfo();

} // namespace players
