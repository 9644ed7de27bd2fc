// An ALSA capture plugin for tests: mono 16-bit samples that count up (sample n holds n mod 65536), and one
// overrun after a given number of hardware pointer updates, after which the count jumps ahead as if samples
// were lost. Loaded by the tests' own ALSA configuration:
//
//   pcm_type.vidolanxrun { lib "/path/libasound_module_pcm_vidolanxrun.so" }
//   pcm.xrun { type vidolanxrun xrun_at 7 lost 1000 }
//
// Two more options make it a device of another kind: `ring_bytes N` holds its ring to at most N bytes (as
// dsnoop's fixed ring), `stall_after N` stops delivering after N periods (a device that went quiet).

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

struct Device {
    snd_pcm_ioplug_t io {};
    int pipe[2] { -1, -1 };
    long xrunAt { -1 };
    long lost { 0 };
    long pointerCalls { 0 };
    long ringBytes { 1 << 20 };
    long stallAfter { -1 };
    long periods { 0 };
    snd_pcm_uframes_t position { 0 }; // frames the "hardware" has captured since prepare
    uint16_t next { 0 }; // value of the next sample handed over
};

Device* device(snd_pcm_ioplug_t* io)
{
    return static_cast<Device*>(io->private_data);
}

int start(snd_pcm_ioplug_t*)
{
    return 0;
}
int stop(snd_pcm_ioplug_t*)
{
    return 0;
}

int prepare(snd_pcm_ioplug_t* io)
{
    device(io)->position = 0;
    return 0;
}

snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io)
{
    Device* d = device(io);
    if (++d->pointerCalls == d->xrunAt) {
        d->next = uint16_t(d->next + d->lost);
        return -EPIPE;
    }
    // A period arrives whenever the ring has room for it, so only the planned overrun happens.
    snd_pcm_uframes_t filled = io->hw_ptr - io->appl_ptr;
    if (filled + io->period_size <= io->buffer_size && (d->stallAfter < 0 || d->periods < d->stallAfter)) {
        d->position += io->period_size;
        ++d->periods;
    }
    return snd_pcm_sframes_t(d->position % io->buffer_size);
}

snd_pcm_sframes_t transfer(
    snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Device* d = device(io);
    auto* base = static_cast<char*>(areas->addr) + (areas->first + areas->step * offset) / 8;
    for (snd_pcm_uframes_t i = 0; i < size; ++i) {
        uint16_t v = d->next++;
        std::memcpy(base + i * (areas->step / 8), &v, 2);
    }
    return snd_pcm_sframes_t(size);
}

int closeDevice(snd_pcm_ioplug_t* io)
{
    Device* d = device(io);
    ::close(d->pipe[0]);
    ::close(d->pipe[1]);
    delete d;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c {};
    c.start = start;
    c.stop = stop;
    c.pointer = pointer;
    c.transfer = transfer;
    c.close = closeDevice;
    c.prepare = prepare;
    return c;
}();

} // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(vidolanxrun)
{
    (void)root;
    if (stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;
    auto* d = new Device;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (!strcmp(id, "xrun_at"))
            snd_config_get_integer(n, &d->xrunAt);
        else if (!strcmp(id, "lost"))
            snd_config_get_integer(n, &d->lost);
        else if (!strcmp(id, "ring_bytes"))
            snd_config_get_integer(n, &d->ringBytes);
        else if (!strcmp(id, "stall_after"))
            snd_config_get_integer(n, &d->stallAfter);
    }
    // Always readable, so ALSA's wait for data returns at once and the pointer decides.
    if (pipe(d->pipe) != 0 || write(d->pipe[1], "x", 1) != 1) {
        delete d;
        return -errno;
    }
    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "vidolan overrun test";
    d->io.callback = &callbacks;
    d->io.private_data = d;
    d->io.poll_fd = d->pipe[0];
    d->io.poll_events = POLLIN;
    int err = snd_pcm_ioplug_create(&d->io, name, stream, mode);
    if (err < 0) {
        ::close(d->pipe[0]);
        ::close(d->pipe[1]);
        delete d;
        return err;
    }
    const unsigned int access[] = { SND_PCM_ACCESS_RW_INTERLEAVED };
    const unsigned int formats[] = { SND_PCM_FORMAT_S16_LE };
    if ((err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0
        || (err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0
        || (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, unsigned(d->ringBytes)))
            < 0) {
        snd_pcm_ioplug_delete(&d->io);
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(vidolanxrun)
