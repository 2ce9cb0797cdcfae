/* bench_recording.cpp: speed and memory of the recording readers and the
 * timing analysis on large recordings - 8 channels of 10 million samples as
 * .DAT (with .PAR) and as .783 (160 MB each), and a .TXT export of 1 million
 * lines - written by the benchmark into /tmp and removed again.
 *
 * Prints, per format: the file size; the conversion alone (ConvertBinary or
 * ParseText on data already in memory, into channel arrays already in
 * memory and, beside it, into freshly allocated arrays, whose first touch
 * costs the system's page faults), the whole read (ReadWorkFile: the
 * file read block by block, on several threads for a large region, plus
 * the conversion) and the analysis (AnalyseTiming), each as MB/s of file
 * data and nanoseconds per sample (best of three); and the peak resident
 * memory of the read beside the channel arrays it fills.
 *
 * Then, for the .DAT and the .TXT recordings, the whole process: the
 * command-line tool's "analyze FILE --json" beside a numpy reader of the
 * same file (bench/numpy_peer.py, Debian's python3-numpy), each as wall
 * time, throughput and peak resident memory against the channel arrays,
 * best of three in the same run. Goals: at least 1,000 MB/s (binary) and
 * 400 MB/s (text), at least 8 times the peer's speed, and a peak of at most
 * the channel arrays plus 16 MiB.
 *
 * A plain program (no Google Benchmark fixtures): the runs are few and long.
 */
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/run_state.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "shell/settings.h"

namespace {

const int kChannels = 8;
const int32_t kBinarySamples = 10000000;
const int32_t kTextLines = 1000000;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* Resets the peak resident size (Linux: clear_refs 5); 0 if not possible. */
int ResetPeakMemory()
{
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return 0;
    int ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

/* A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 if unknown. */
long StatusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return value;
}

/* The signal of channel c at sample k, in millivolts: a reference channel
 * (7) with a 50 Hz event, contact pulses on the others. step in us. */
double Signal(int c, int64_t k, double step)
{
    double t = static_cast<double>(k) * step * 1e-6;
    double noise = static_cast<double>((k * 2654435761u + c * 40503u) % 9) - 4.0;
    if (c == 7) {
        double a = (t > 20.0 && t < 60.0) ? 1000.0 : 20.0;
        return a * std::sin(2.0 * M_PI * 50.0 * t) + noise;
    }
    double period = 3.0 + c;
    double phase = std::fmod(t, period);
    return (phase > 0.5 * period && phase < 0.8 * period ? 5000.0 : 0.0) + noise;
}

void Put16(unsigned char* p, int v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(static_cast<unsigned>(v) >> 8);
}

/* Writes n frames of the signals as raw values at full scale `scale` volts. */
int WriteFrames(FILE* f, int32_t n, double step, double scale)
{
    std::vector<unsigned char> chunk;
    const int32_t perChunk = 65536;
    for (int32_t k0 = 0; k0 < n; k0 += perChunk) {
        int32_t count = n - k0 < perChunk ? n - k0 : perChunk;
        chunk.assign(static_cast<size_t>(count) * kChannels * 2, 0);
        for (int32_t k = 0; k < count; k++)
            for (int c = 0; c < kChannels; c++) {
                long raw = std::lround(Signal(c, k0 + k, step) * 32.768 / scale);
                Put16(&chunk[(static_cast<size_t>(k) * kChannels + c) * 2],
                      static_cast<int>(raw < -32768 ? -32768 : raw > 32767 ? 32767 : raw));
            }
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size())
            return 0;
    }
    return 1;
}

int WriteDat(const std::string& path, const std::string& parPath)
{
    unsigned char par[250] = {};
    std::memcpy(par, "2571090,1618190", 16);
    Put16(par + 48, kChannels);
    uint32_t n = kBinarySamples;
    float step = 100.0f;
    double scale = 10.0;
    uint32_t stepBits;
    uint64_t scaleBits;
    std::memcpy(&stepBits, &step, 4);
    std::memcpy(&scaleBits, &scale, 8);
    for (int i = 0; i < 4; i++) {
        par[50 + i] = static_cast<unsigned char>(n >> (8 * i));
        par[58 + i] = static_cast<unsigned char>(stepBits >> (8 * i));
    }
    for (int i = 0; i < 8; i++)
        par[130 + i] = static_cast<unsigned char>(scaleBits >> (8 * i));
    FILE* p = std::fopen(parPath.c_str(), "wb");
    FILE* f = std::fopen(path.c_str(), "wb");
    int ok = p && f && std::fwrite(par, 1, sizeof par, p) == sizeof par && WriteFrames(f, kBinarySamples, 100.0, 10.0);
    if (p)
        std::fclose(p);
    if (f)
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

int Write783(const std::string& path)
{
    unsigned char h[30] = {};
    std::memcpy(h, ".DT1", 4);
    uint32_t fields[][2] = {{4, 30}, {18, 10000}, {22, 10000}, {26, static_cast<uint32_t>(kBinarySamples)}};
    for (auto& fld : fields)
        for (int i = 0; i < 4; i++)
            h[fld[0] + i] = static_cast<unsigned char>(fld[1] >> (8 * i));
    Put16(h + 12, kChannels);
    FILE* f = std::fopen(path.c_str(), "wb");
    int ok = f && std::fwrite(h, 1, sizeof h, f) == sizeof h && WriteFrames(f, kBinarySamples, 100.0, 10.0);
    if (f)
        ok = std::fclose(f) == 0 && ok;
    return ok;
}

int WriteTxt(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fprintf(f, "ADC bench export\r\nDuration:\t%d s\r\nChannels:\t%d\r\nSize:\t%d\r\nStep:\t100\r\n"
                    "\r\nTime, s\tU1, V\tU2, V\tU3, V\tU4, V\tU5, V\tU6, V\tU7, V\tU8, V\r\n",
                 kTextLines / 10000, kChannels, kTextLines);
    std::string chunk;
    char field[64];
    for (int32_t k = 0; k < kTextLines; k++) {
        std::snprintf(field, sizeof field, "%.4f", k * 100e-6);
        chunk += field;
        for (int c = 0; c < kChannels; c++) {
            /* The reference channel, 7, is column 1 of the text map. */
            int role = c == 1 ? 7 : c == 7 ? 1 : c;
            std::snprintf(field, sizeof field, "\t%.3f", std::round(Signal(role, k, 100.0)) / 1000.0);
            chunk += field;
        }
        chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            for (char& ch : chunk)
                if (ch == '.')
                    ch = ',';
            if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
                std::fclose(f);
                return 0;
            }
            chunk.clear();
        }
    }
    for (char& ch : chunk)
        if (ch == '.')
            ch = ',';
    int ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    return std::fclose(f) == 0 && ok;
}

long long FileBytes(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long long n = std::ftell(f);
    std::fclose(f);
    return n;
}

/* Allocates the channel arrays for the open recording. */
int AllocateSamples()
{
    recording.sampleBytes = static_cast<int32_t>(RecordingSampleBytes(recording.channels, recording.samplesPerChannel));
    recording.samples = static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(recording.sampleBytes)));
    return recording.samples != nullptr;
}

/* Reads the data region of the open recording into rawData (untimed). */
int LoadRaw()
{
    FILE* f = recording.recordingFile;
    std::fseek(f, 0, SEEK_END);
    long long length = std::ftell(f);
    recording.rawSize = static_cast<int32_t>(length - recording.dataOffset);
    recording.rawData = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(recording.rawSize)));
    std::fseek(f, recording.dataOffset, SEEK_SET);
    return recording.rawData &&
           std::fread(recording.rawData, 1, static_cast<size_t>(recording.rawSize), f) ==
               static_cast<size_t>(recording.rawSize);
}

void Report(const char* what, double seconds, double bytes, double samples)
{
    std::printf("  %-34s %8.1f ms  %9.1f MB/s  %7.2f ns/sample\n", what, seconds * 1e3, bytes / seconds / 1e6,
                seconds * 1e9 / samples);
}

/* Measures one recording; returns 0 if it could not be opened. */
int Measure(const char* title, const std::string& path, const char* ext)
{
    CopyText(workFileExt, sizeof workFileExt, ext);
    CopyText(workFile, sizeof workFile, path.c_str());
    long long fileBytes = FileBytes(path);
    std::printf("%s: %s, %lld bytes\n", title, path.c_str(), fileBytes);
    if (!OpenWorkFile(path.c_str()))
        return 0;
    const double samples = static_cast<double>(recording.channels) * recording.samplesPerChannel;
    const int text = RunFlagsTest(RF_FMT_TXT);
    int32_t roles[6];
    TimingChannelMap(RunFlagsLoad(), recording.channels, roles);

    double freshBest = 1e9, convertBest = 1e9, readBest = 1e9, analyseBest = 1e9, dataBytes = 0;
    long peakKb = -1;
    long long needBytes = 0;
    for (int round = 0; round < 3; round++) {
        /* The conversion alone, on data already in memory. */
        if (!AllocateSamples() || !LoadRaw()) {
            std::printf("  out of memory\n");
            return 0;
        }
        dataBytes = recording.rawSize;
        double t0 = Now();
        if (text)
            ParseText();
        else
            ConvertBinary();
        double t1 = Now();
        freshBest = t1 - t0 < freshBest ? t1 - t0 : freshBest;
        /* Again into the same arrays, now in memory: the conversion without
         * the system's first-touch page faults. (The text has its points
         * already; the comma pass then finds none.) */
        t0 = Now();
        if (text)
            ParseText();
        else
            ConvertBinary();
        t1 = Now();
        convertBest = t1 - t0 < convertBest ? t1 - t0 : convertBest;
        PlatformRelease(recording.rawData);
        recording.rawData = nullptr;

        /* The analysis of those samples. */
        ClearTimingResults();
        t0 = Now();
        AnalyseTiming(roles[0], roles[1], roles[2], roles[3], roles[4], roles[5]);
        t1 = Now();
        analyseBest = t1 - t0 < analyseBest ? t1 - t0 : analyseBest;
        PlatformRelease(recording.samples);
        recording.samples = nullptr;

        /* The whole read, with the peak memory of it. */
        int reset = ResetPeakMemory();
        long before = StatusKb("VmRSS");
        if (!AllocateSamples())
            return 0;
        t0 = Now();
        int ok = ReadWorkFile();
        t1 = Now();
        readBest = t1 - t0 < readBest ? t1 - t0 : readBest;
        long hwm = StatusKb("VmHWM");
        if (reset && before >= 0 && hwm >= 0 && (peakKb < 0 || hwm - before > peakKb))
            peakKb = hwm - before;
        needBytes = recording.sampleBytes;
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
        if (!ok)
            return 0;
    }
    CloseWorkFile();

    Report(text ? "import (ParseText)" : "conversion (ConvertBinary)", convertBest, dataBytes, samples);
    Report("  the same into fresh arrays", freshBest, dataBytes, samples);
    Report("read + conversion (ReadWorkFile)", readBest, dataBytes, samples);
    Report("analysis (AnalyseTiming)", analyseBest, dataBytes, samples);
    if (peakKb >= 0)
        std::printf("  peak memory of the read: %.1f MiB above the start (channel arrays: %.1f MiB, %+.1f MiB beside "
                    "them)\n",
                    peakKb / 1024.0, needBytes / 1048576.0, peakKb / 1024.0 - needBytes / 1048576.0);
    std::printf("  results: StartOZZ %d EndOZZ %d OVZ4 %d Okno %d\n\n", StartOZZ, EndOZZ, OVZ4, Okno);
    return 1;
}

/* Runs argv as a process, its output thrown away; returns its wall time
 * in seconds (or -1 when it failed) and its peak resident size in *peakKb. */
double RunProcess(const std::vector<std::string>& args, long* peakKb)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);   /* the child would print the pending output again */
    double t0 = Now();
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    double t1 = Now();
    *peakKb = usage.ru_maxrss;
    return t1 - t0;
}

/* The whole process on one recording: the command-line tool's analyze and
 * the numpy peer, best of three, with their peaks beside the channel
 * arrays. */
void WholeProcess(const char* title, const std::string& tool, const std::string& peer, const std::string& path,
                  double arraysBytes, double goalMBs)
{
    const double bytes = static_cast<double>(FileBytes(path));
    double best[2] = {1e9, 1e9};
    long peak[2] = {0, 0};
    const std::vector<std::string> commands[2] = {{tool, "analyze", path, "--json"},
                                                  {"/usr/bin/python3", peer, path}};
    for (int round = 0; round < 3; round++)
        for (int which = 0; which < 2; which++) {
            long kb = 0;
            double t = RunProcess(commands[which], &kb);
            if (t < 0) {
                best[which] = -1;
                continue;
            }
            if (best[which] >= 0 && t < best[which])
                best[which] = t;
            if (kb > peak[which])
                peak[which] = kb;
        }
    std::printf("%s, whole process (%.1f MB; channel arrays %.1f MiB):\n", title, bytes / 1e6, arraysBytes / 1048576.0);
    const char* names[2] = {"telvbench analyze", "numpy peer"};
    for (int which = 0; which < 2; which++) {
        if (best[which] < 0) {
            std::printf("  %-18s failed\n", names[which]);
            continue;
        }
        std::printf("  %-18s %8.1f ms  %7.1f MB/s  peak %6.1f MiB (%+.1f MiB beside the arrays)\n", names[which],
                    best[which] * 1e3, bytes / best[which] / 1e6, peak[which] / 1024.0,
                    peak[which] / 1024.0 - arraysBytes / 1048576.0);
    }
    if (best[0] > 0 && best[1] > 0)
        std::printf("  goals >= %.0f MB/s, >= 8x the peer, peak <= arrays + 16 MiB: %.0f MB/s, %.1fx, %+.1f MiB\n\n",
                    goalMBs, bytes / best[0] / 1e6, best[1] / best[0], peak[0] / 1024.0 - arraysBytes / 1048576.0);
}

}  // namespace

int main()
{
    SimReset();
    SimSetQuiet(1);
    SimSetSpeed(0.0);
    const std::string base = "/tmp/telv-bench-" + std::to_string(static_cast<long>(getpid()));
    SimSetProfilePath((base + ".ini").c_str());
    const std::string dat = base + ".DAT", par = base + ".par", m783 = base + ".783", txt = base + ".TXT";

    std::printf("Writing the recordings into /tmp ...\n\n");
    int ok = WriteDat(dat, par) && Write783(m783) && WriteTxt(txt);
    if (ok) {
        ok = Measure(".DAT, 8 x 10,000,000 samples", dat, "DAT") &&
             Measure(".783, 8 x 10,000,000 samples", m783, "783") &&
             Measure(".TXT, 8 channels x 1,000,000 lines", txt, "TXT");
    }
    if (ok) {
        /* The command-line tool beside this program's folder, the peer in
         * the source tree's bench/. */
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("./bench_recording");
        dir = dir.substr(0, dir.rfind('/'));
        const std::string tool = dir + "/../telvbench";
        const std::string peer = std::string(TELV_SOURCE_DIR) + "/bench/numpy_peer.py";
        const double binaryArrays = 2.0 * kChannels * kBinarySamples + 2;
        const double textArrays = 2.0 * kChannels * kTextLines + 2;
        WholeProcess(".DAT, 8 x 10,000,000 samples", tool, peer, dat, binaryArrays, 1000.0);
        WholeProcess(".TXT, 8 channels x 1,000,000 lines", tool, peer, txt, textArrays, 400.0);
    }
    for (const std::string* p : {&dat, &par, &m783, &txt})
        std::remove(p->c_str());
    std::remove((base + ".ini").c_str());
    if (!ok) {
        std::fprintf(stderr, "bench_recording: could not write or read the recordings\n");
        return 1;
    }
    return 0;
}
