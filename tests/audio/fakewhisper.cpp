// Stand-in for whisper-cli in the tests. Takes exactly the command line the
// speech back end uses:
//   -m MODEL -f WAV -l auto -otxt -of OUT -nt
// checks the model and the WAV (16 kHz, mono, 16-bit PCM, sizes consistent)
// and writes OUT.txt describing the audio it got:
//   "samples=N peak=P crossings=C voiced=V bytes=B"
// (C counts rising zero crossings, so a tone's frequency is C per second of
// sound; V counts the samples in 20 ms frames louder than silence, so a gap
// in the capture does not read as a lower pitch).
//
// FAKE_WHISPER_LOG     file that receives one argument per line, then "pid=N"
//                      and "running"
// FAKE_WHISPER_MODE    ok (default) | text | fail | noisy | crash | nooutput | hang
// FAKE_WHISPER_TEXT    the result written in mode "text" (UTF-8)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

int reject(const std::string& why)
{
    std::cerr << "fake-whisper-cli: " << why << std::endl;
    return 3;
}

uint32_t le32(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<unsigned char>& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string logPath = env("FAKE_WHISPER_LOG");
    if (!logPath.empty()) {
        std::ofstream log(logPath, std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            log << argv[i] << '\n';
        log << "pid=" << getpid() << "\nrunning\n";
    }

    if (argc != 11)
        return reject("expected 10 arguments, got " + std::to_string(argc - 1));
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a[0] != "-m" || a[2] != "-f" || a[4] != "-l" || a[5] != "auto" || a[6] != "-otxt" || a[7] != "-of"
        || a[9] != "-nt")
        return reject("unexpected arguments");
    const std::string& model = a[1];
    const std::string& wav = a[3];
    const std::string& out = a[8];
    if (out != wav + ".result")
        return reject("output name is not the input name followed by .result");

    std::ifstream modelFile(model);
    if (!modelFile)
        return reject("cannot read the model " + model);

    std::ifstream in(wav, std::ios::binary);
    if (!in)
        return reject("cannot read " + wav);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVEfmt ", 8) != 0
        || std::memcmp(bytes.data() + 36, "data", 4) != 0)
        return reject("not a WAV file");
    if (le32(bytes, 16) != 16 || le16(bytes, 20) != 1 || le16(bytes, 22) != 1 || le32(bytes, 24) != 16000
        || le32(bytes, 28) != 32000 || le16(bytes, 32) != 2 || le16(bytes, 34) != 16)
        return reject("not 16 kHz mono 16-bit PCM");
    if (le32(bytes, 4) != bytes.size() - 8 || le32(bytes, 40) != bytes.size() - 44)
        return reject("header sizes do not match the file");

    const std::string mode = env("FAKE_WHISPER_MODE");
    if (mode == "fail") {
        std::cerr << "  error: failed to initialize whisper context  \n";
        return 1;
    }
    if (mode == "noisy") {
        for (int i = 0; i < 300; ++i)
            std::cerr << "whisper_model_load: line " << (1000 + i) << " of the log\n";
        std::cerr << "LAST LINE\n";
        return 1;
    }
    if (mode == "crash") {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        return 0;
    }
    if (mode == "nooutput")
        return 0;
    if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }

    std::string result;
    if (mode == "text") {
        result = env("FAKE_WHISPER_TEXT");
    } else {
        const size_t samples = (bytes.size() - 44) / 2;
        int peak = 0;
        long crossings = 0;
        size_t voiced = 0;
        int framePeak = 0;
        const size_t frame = 320;
        int previous = 0;
        for (size_t i = 0; i < samples; ++i) {
            const int v = int16_t(le16(bytes, 44 + 2 * i));
            peak = std::max(peak, std::abs(v));
            framePeak = std::max(framePeak, std::abs(v));
            if (i > 0 && previous < 0 && v >= 0)
                ++crossings;
            previous = v;
            if ((i + 1) % frame == 0 || i + 1 == samples) {
                if (framePeak > 1000)
                    voiced += (i % frame) + 1;
                framePeak = 0;
            }
        }
        result = "\n  samples=" + std::to_string(samples) + " peak=" + std::to_string(peak)
            + " crossings=" + std::to_string(crossings) + " voiced=" + std::to_string(voiced)
            + " bytes=" + std::to_string(bytes.size()) + "  \n";
    }
    std::ofstream txt(out + ".txt", std::ios::binary | std::ios::trunc);
    txt << result;
    return txt ? 0 : 4;
}
