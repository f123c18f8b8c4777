// jack_record: the tests' JACK client. It registers input ports in_1..in_N, records them from
// the first frame in which any of them is not silent, and writes that many frames as 16-bit
// little-endian interleaved samples, or compares them with the sound of a WAV file (from its first
// non-silent frame too) and names the first frame that differs. It never starts a server.
//   jack_record --ports N --frames F (--out FILE | --expect FILE.wav)
//   jack_record --xruns SECONDS     prints how many xruns the server reports in that time
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxPorts = 16;

jack_client_t* g_client;
jack_port_t* g_in[kMaxPorts];
int g_ports;
long g_frames;
std::vector<float> g_take;  // g_frames x g_ports, preallocated
std::atomic<long> g_done{0};
std::atomic<bool> g_started{false};
std::atomic<bool> g_gone{false};

int on_process(jack_nframes_t n, void*) {
    const float* in[kMaxPorts];
    for (int p = 0; p < g_ports; ++p) in[p] = static_cast<const float*>(jack_port_get_buffer(g_in[p], n));
    long done = g_done.load();
    bool started = g_started.load();
    for (jack_nframes_t i = 0; i < n && done < g_frames; ++i) {
        if (!started) {
            for (int p = 0; p < g_ports; ++p) started = started || in[p][i] != 0.0f;
            if (!started) continue;
        }
        for (int p = 0; p < g_ports; ++p) g_take[static_cast<size_t>(done) * g_ports + p] = in[p][i];
        ++done;
    }
    g_started.store(started);
    g_done.store(done);
    return 0;
}

void on_shutdown(void*) { g_gone.store(true); }

std::atomic<long> g_xruns{0};
int on_xrun(void*) {
    g_xruns.fetch_add(1);
    return 0;
}

int count_xruns(long seconds) {
    jack_status_t status{};
    g_client = jack_client_open("xruns", JackNoStartServer, &status);
    if (!g_client) {
        std::fprintf(stderr, "jack_record: no server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    jack_set_xrun_callback(g_client, on_xrun, nullptr);
    jack_on_shutdown(g_client, on_shutdown, nullptr);
    if (jack_activate(g_client)) return 1;
    for (long ms = 0; ms < seconds * 1000 && !g_gone.load(); ms += 10) usleep(10000);
    jack_client_close(g_client);
    std::printf("%ld\n", g_xruns.load());
    return g_gone.load() ? 1 : 0;
}

int16_t to16(float x) {
    long v = std::lrint(static_cast<double>(x) * 32768.0);
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The sound of a 16-bit stereo WAV from its first non-silent frame: its frames and their count.
bool read_wav_sound(const char* path, std::vector<int16_t>* frames) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (bytes.size() < 44) return false;
    // The data chunk's samples only: a render's tag chunks follow them.
    const size_t data = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | static_cast<size_t>(bytes[43]) << 24;
    size_t count = (data < bytes.size() - 44 ? data : bytes.size() - 44) / 2;
    std::vector<int16_t> all(count);
    std::memcpy(all.data(), bytes.data() + 44, count * 2);
    size_t first = 0;
    while (first + 1 < count && all[first] == 0 && all[first + 1] == 0) first += 2;
    frames->assign(all.begin() + static_cast<long>(first), all.end());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* out = nullptr;
    long xrun_seconds = 0;
    const char* expect = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (!std::strcmp(argv[i], "--ports")) g_ports = std::atoi(next), ++i;
        else if (!std::strcmp(argv[i], "--frames")) g_frames = std::atol(next), ++i;
        else if (!std::strcmp(argv[i], "--out")) out = next, ++i;
        else if (!std::strcmp(argv[i], "--expect")) expect = next, ++i;
        else if (!std::strcmp(argv[i], "--xruns")) xrun_seconds = std::atol(next), ++i;
        else {
            std::fprintf(stderr, "jack_record: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (xrun_seconds > 0) return count_xruns(xrun_seconds);
    if (g_ports < 1 || g_ports > kMaxPorts || g_frames < 1 || (!out && !expect)) {
        std::fprintf(stderr, "usage: jack_record --ports N --frames F (--out FILE | --expect FILE.wav)\n");
        return 2;
    }
    g_take.assign(static_cast<size_t>(g_frames) * g_ports, 0.0f);
    jack_status_t status{};
    g_client = jack_client_open("rec", JackNoStartServer, &status);
    if (!g_client) {
        std::fprintf(stderr, "jack_record: no server (status 0x%x)\n", static_cast<unsigned>(status));
        return 1;
    }
    for (int p = 0; p < g_ports; ++p) {
        char name[16];
        std::snprintf(name, sizeof name, "in_%d", p + 1);
        g_in[p] = jack_port_register(g_client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!g_in[p]) return 1;
    }
    jack_set_process_callback(g_client, on_process, nullptr);
    jack_on_shutdown(g_client, on_shutdown, nullptr);
    if (jack_activate(g_client)) return 1;
    // Waits for the sound, at most about as long as a minute of audio takes.
    for (int waited = 0; g_done.load() < g_frames && !g_gone.load() && waited < 60000; ++waited) usleep(1000);
    long got = g_done.load();
    jack_client_close(g_client);
    if (got < g_frames) {
        std::fprintf(stderr, "jack_record: recorded %ld of %ld frames\n", got, g_frames);
        return 1;
    }
    const int width = g_ports;
    std::vector<int16_t> take(g_take.size());
    for (size_t i = 0; i < g_take.size(); ++i) take[i] = to16(g_take[i]);
    if (out) {
        FILE* f = std::fopen(out, "wb");
        if (!f || std::fwrite(take.data(), 2, take.size(), f) != take.size() || std::fclose(f)) return 1;
    }
    if (expect) {
        std::vector<int16_t> want;
        if (!read_wav_sound(expect, &want)) {
            std::fprintf(stderr, "jack_record: couldn't read %s\n", expect);
            return 1;
        }
        if (width != 2 || want.size() < take.size()) {
            std::fprintf(stderr, "jack_record: %s holds %zu samples of sound, %zu recorded\n", expect, want.size(),
                         take.size());
            return 1;
        }
        for (size_t i = 0; i < take.size(); ++i)
            if (take[i] != want[i]) {
                std::fprintf(stderr, "jack_record: frame %zu side %zu: recorded %d, expected %d\n", i / 2, i % 2, take[i],
                             want[i]);
                return 1;
            }
    }
    return 0;
}
