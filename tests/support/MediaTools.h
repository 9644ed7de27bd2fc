#pragma once

// Asking the programs that read our files about them: shell commands, ffprobe's answers, ffmpeg's decode errors.

#include <QJsonArray>
#include <QJsonObject>
#include <filesystem>
#include <string>

namespace mediatools {

struct CommandResult {
    int exitCode { -1 };
    std::string output; // stdout and stderr
};

// Runs a shell command and collects what it prints.
CommandResult run(const std::string& command);
bool haveTool(const char* name);
std::string quoted(const std::filesystem::path& path);

// ffprobe -v error <args>: its JSON answer (an empty object when it gave none; a failure is a test failure).
QJsonObject ffprobeJson(const std::string& args);
// The streams with every packet counted: index, codec_type, codec_name, codec_tag_string, nb_frames,
// nb_read_packets, duration, duration_ts, time_base, r_frame_rate, sample_rate, channels.
QJsonArray probeStreams(const std::filesystem::path& file);
// ffmpeg decoding every stream to the end with -xerror (a text stream has no decoder: its packets are copied):
// empty when clean, else the exit code and what it said.
std::string decodeErrors(const std::filesystem::path& file);

} // namespace mediatools
