/*
 * Runs command-line tools through the shell and turns their exit codes and printed text into
 * values a test can compare. Everything goes through one function that captures both output
 * streams in a single string, so the callers above it have to cope with warnings mixed into the
 * answer.
 */
#include "MediaTools.h"

#include <QJsonDocument>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace mediatools {

CommandResult run(const std::string& command)
{
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    int status = pclose(p);
    // A command ended by a signal has no exit code and reports -1, the same value as when the pipe
    // could not be opened.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool haveTool(const char* name)
{
    // The shell only looks the name up, so the tool itself is not started.
    return run(std::string("command -v ") + name).exitCode == 0;
}

std::string quoted(const std::filesystem::path& path)
{
    return "'" + path.string() + "'";
}

QJsonObject ffprobeJson(const std::string& args)
{
    CommandResult r = run("ffprobe -v error " + args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Warnings come first, on the same pipe; the JSON document starts at the first brace.
    size_t brace = r.output.find('{');
    // With no brace an empty object is parsed instead; text that does not parse also ends as an
    // empty object.
    QByteArray json = QByteArray::fromStdString(brace == std::string::npos ? "{}" : r.output.substr(brace));
    return QJsonDocument::fromJson(json).object();
}

QJsonArray probeStreams(const std::filesystem::path& file)
{
    return ffprobeJson("-count_packets -show_entries "
                       "stream=index,codec_type,codec_name,codec_tag_string,nb_frames,nb_read_packets,duration,"
                       "duration_ts,time_base,r_frame_rate,sample_rate,channels -of json "
        + quoted(file))
        .value("streams")
        .toArray();
}

std::string decodeErrors(const std::filesystem::path& file)
{
    CommandResult r = run("ffmpeg -nostdin -v error -xerror -i " + quoted(file) + " -map 0 -c:s copy -f null -");
    // An exit code of 0 is not enough: anything printed at error level also counts as a failure.
    if (r.exitCode == 0 && r.output.empty())
        return {};
    return "exit " + std::to_string(r.exitCode) + ": " + r.output;
}

} // namespace mediatools
