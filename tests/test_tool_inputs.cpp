// vornak-host and vornak-ir given hostile input: every bad request ends with a clear message and the
// status it deserves, every doubtful input is rendered with a warning, the files in the folder are
// exactly those expected afterwards (no temporary file, no replaced device or folder), also when a
// signal ends the tool half-way. The tools run as child processes in a fresh folder each.

#include <gtest/gtest.h>

#include "sound_file.h"
#include "tool_command.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int RATE = 8000;
constexpr int64_t TAIL = 64800; // 8.1 s at 8000 Hz

void writeFloatFile(const fs::path& path, int format, int channels, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    ASSERT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    sf_close(f);
}

// Decorrelated noise at a quarter of full scale, which no codec squeezes into a few bytes.
std::vector<float> noise(int64_t samples)
{
    std::vector<float> s(size_t(samples), 0.0f);
    uint32_t state = 987654321;
    for (float& v : s) {
        state = state * 1664525u + 1013904223u;
        v = float(double(state >> 8) / double(1u << 24) * 0.5 - 0.25);
    }
    return s;
}

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

struct Outcome {
    bool exited = false;
    int status = -1; // exit status, when exited
    int signal = 0;  // the signal that ended it, otherwise
    std::string text; // standard output and error together
};

// How a child is run: a signal sent once its temporary output file exists, or once it holds data
// (optionally ignored by the child, as under nohup), and a limit on the size of the files it writes.
struct Conditions {
    int signal = 0;
    bool signalIgnored = false;
    bool signalWhileWriting = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    bool fileSizeSignalIgnored = false;
    const fs::path* stdinFrom = nullptr; // a file piped into standard input (instead of /dev/null)
};

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the file's bytes into the descriptor in pieces, as `cat` into a pipe would, and closes it.
void catInto(const fs::path& file, int fd)
{
    std::signal(SIGPIPE, SIG_IGN); // a reader that stops early ends the feed, not the test
    const int from = open(file.c_str(), O_RDONLY);
    char buffer[1000];
    for (ssize_t n; from >= 0 && (n = read(from, buffer, sizeof buffer)) > 0;)
        if (write(fd, buffer, size_t(n)) != n)
            break;
    if (from >= 0)
        close(from);
    close(fd);
}

class ToolInputs : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "vornak-tools-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The size of the tool's pending output: its temporary file (NAME.wav.XXXXXX), or the unnamed
    // file in the test's folder that process `pid` holds open; -1 while there is none.
    std::intmax_t pendingFileSize(pid_t pid) const
    {
        std::error_code error;
        for (const std::string& name : files())
            if (name.size() > 7 && name[name.size() - 7] == '.' && name.find(".wav.") != std::string::npos)
                if (const std::uintmax_t size = fs::file_size(dir / name, error); !error)
                    return std::intmax_t(size);
        const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
        for (const auto& e : fs::directory_iterator(fds, error)) {
            const std::string target = fs::read_symlink(e.path(), error).string();
            if (!error && target.rfind(dir.string() + "/", 0) == 0 && target.find(" (deleted)") != std::string::npos)
                if (const std::uintmax_t size = fs::file_size(e.path(), error); !error)
                    return std::intmax_t(size);
        }
        return -1;
    }

    // Runs `tool` with `args` in the test's folder, stdin from /dev/null, every signal at its default.
    Outcome run(const char* tool, const std::vector<std::string>& args, const Conditions& c = {}) const
    {
        std::vector<std::string> words = toolCommand(tool);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        int out[2], in[2] = {-1, -1};
        if (pipe(out) != 0 || (c.stdinFrom && pipe(in) != 0))
            return {};
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            if (c.stdinFrom) {
                close(in[1]);
                dup2(in[0], STDIN_FILENO);
            } else {
                const int devNull = open("/dev/null", O_RDONLY);
                dup2(devNull, STDIN_FILENO);
            }
            for (int s = 1; s < NSIG; ++s)
                std::signal(s, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore{0, 0}, fileSize{c.fileSizeLimit, c.fileSizeLimit};
            setrlimit(RLIMIT_CORE, &noCore);
            setrlimit(RLIMIT_FSIZE, &fileSize);
            if (c.signalIgnored)
                std::signal(c.signal, SIG_IGN);
            if (c.fileSizeSignalIgnored)
                std::signal(SIGXFSZ, SIG_IGN);
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::thread feeder;
        if (c.stdinFrom) {
            close(in[0]);
            feeder = std::thread([file = *c.stdinFrom, fd = in[1]] { catInto(file, fd); });
        }
        int status = 0;
        bool reaped = false;
        if (c.signal) {
            const std::intmax_t atLeast = c.signalWhileWriting ? 1 : 0;
            while (pendingFileSize(pid) < atLeast && !(reaped = waitpid(pid, &status, WNOHANG) == pid))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (!reaped)
                kill(pid, c.signal);
        }
        Outcome r;
        char buffer[4096];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            r.text.append(buffer, size_t(n));
        close(out[0]);
        if (!reaped)
            waitpid(pid, &status, 0);
        if (feeder.joinable())
            feeder.join();
        r.exited = WIFEXITED(status);
        r.status = r.exited ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return r;
    }

    Outcome host(std::vector<std::string> args, const Conditions& c = {}) const
    {
        args.insert(args.begin(), VORNAK_CLAP_PATH);
        return run(VORNAK_HOST_PATH, args, c);
    }
    Outcome ir(const std::vector<std::string>& args, const Conditions& c = {}) const
    {
        return run(VORNAK_IR_PATH, args, c);
    }
};

using Files = std::vector<std::string>;

struct Refusal {
    const char* tool; // "host" or "ir"
    std::vector<std::string> args;
    int status;
    std::string says;
};

// Refusals are one line on standard error; the folder keeps exactly what it held, a device node or a
// pipe stays what it was.
TEST_F(ToolInputs, RefusesBadRequestsWithOneClearLineAndTouchesNothing)
{
    writeFloatFile(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, noise(800));
    writeFloatFile(dir / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, {});
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    Files before{"empty.wav", "folder", "in.wav", "pipe"};
    // A tool that wrongly replaced the device would break the system's /dev/null when run as root; root
    // gets a null device node of its own in the test's folder instead.
    std::string device = "/dev/null";
    if (geteuid() == 0) {
        ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
        device = "null";
        before = {"empty.wav", "folder", "in.wav", "null", "pipe"};
    }
    const Refusal cases[] = {
        {"host", {"--in", "in.wav", "--out", device, "--force"}, 2,
         "vornak-host: " + device + " is a character device, not a regular file"},
        {"host", {"--in", "in.wav", "--out", device}, 2, device + " is a character device"},
        {"host", {"--in", "in.wav", "--out", "pipe", "--force"}, 2, "vornak-host: pipe is a named pipe"},
        {"ir", {"--force", device}, 2, "vornak-ir: " + device + " is a character device, not a regular file"},
        {"ir", {"--rate", "8000", "pipe"}, 2, "vornak-ir: pipe is a named pipe"},
        {"host", {"--in", "in.wav", "out.wav"}, 2,
         "vornak-host: out.wav is a sound file, not a plug-in: name the output with --out out.wav"},
        {"host", {"take.FLAC"}, 2, "take.FLAC is a sound file, not a plug-in: give it with --in take.FLAC or --out"},
        {"host", {"--in", "in.wav", "--out", "folder"}, 2,
         "vornak-host: folder is a folder; give the output a file name"},
        {"host", {"--in", "in.wav", "--out", "folder", "--force"}, 2, "folder is a folder"},
        {"ir", {"--force", "folder"}, 2, "vornak-ir: folder is a folder"},
        {"host", {"--in", "in.wav", "--out", "in.wav"}, 2, "in.wav is the input file; choose another --out"},
        {"host", {"--in", "in.wav", "--out", ""}, 2, "--out needs a file name, not an empty one"},
        {"host", {"--in=", "--out", "x.wav"}, 2, "--in needs a file name, not an empty one"},
        {"ir", {""}, 2, "vornak-ir: the output needs a file name"},
        {"ir", {}, 2, "vornak-ir: name the output file"},
        {"ir", {"a.wav", "b.wav"}, 2, "one output file only, not 'b.wav' as well"},
        {"host", {"--in", "empty.wav"}, 1, "vornak-host: empty.wav holds no audio"},
        {"host", {"--in", "in.wav", "--decay", "0x2"}, 2, "--decay needs a number, not '0x2'"},
        {"host", {"--in", "in.wav", "--mix", "inf"}, 2, "--mix needs a number, not 'inf'"},
        {"host", {"--in", "in.wav", "--output", "nan"}, 2, "--output needs a number, not 'nan'"},
        {"host", {"--in", "in.wav", "--pre-delay", "1e"}, 2, "--pre-delay needs a number, not '1e'"},
        {"host", {"--in", "in.wav", "--automate", "mix=0x1:50"}, 2, "--automate mix needs a time in seconds"},
        {"ir", {"--decay", "0x2", "x.wav"}, 2, "vornak-ir: --decay needs a number, not '0x2'"},
        {"ir", {"--decay", "0.5", "x.wav"}, 2, "vornak-ir: --decay must be from 1 to 3.8 s, not 0.5"},
        {"ir", {"--rate", "44100.5", "x.wav"}, 2, "--rate must be a whole number from 8000 to 768000 Hz, not 44100.5"},
        {"ir", {"--rate=1e9", "x.wav"}, 2, "--rate must be a whole number from 8000 to 768000 Hz, not 1e9"},
        {"ir", {"--rate", "infinity", "x.wav"}, 2, "--rate needs a number, not 'infinity'"},
        {"ir", {"--decay"}, 2, "--decay needs a value"},
        {"ir", {"--wet", "x.wav"}, 2, "unknown option --wet"},
    };
    for (const Refusal& c : cases) {
        std::string shown = c.tool;
        for (const std::string& a : c.args)
            shown += " '" + a + "'";
        SCOPED_TRACE(shown);
        const Outcome r = std::string(c.tool) == "host" ? host(c.args) : ir(c.args);
        EXPECT_EQ(r.status, c.status) << r.text;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
        EXPECT_EQ(std::count(r.text.begin(), r.text.end(), '\n'), 1) << r.text;
        EXPECT_EQ(files(), before);
    }
    struct stat st{};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(stat((dir / device).c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(stat((dir / "pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ToolInputs, HelpAndAPluginNamedRelativeToTheCurrentFolder)
{
    for (const char* flag : {"--help", "-h"}) {
        SCOPED_TRACE(flag);
        const Outcome help = ir({flag});
        EXPECT_EQ(help.status, 0) << help.text;
        EXPECT_EQ(help.text.rfind("usage: vornak-ir [--rate HZ] [--decay S] [--force] OUT.wav\n", 0), 0u) << help.text;
        EXPECT_NE(help.text.find("--decay S"), std::string::npos) << help.text;
    }
    fs::create_symlink(VORNAK_CLAP_PATH, dir / "Vornak140.clap");
    const Outcome info = run(VORNAK_HOST_PATH, {"Vornak140.clap"});
    EXPECT_EQ(info.status, 0) << info.text;
    EXPECT_NE(info.text.find("com.quorvel.vornak140"), std::string::npos) << info.text;
}

// A cut file of any format renders what can be read, with a warning naming the file and how much
// that was; the samples that arrive are the file's own.
TEST_F(ToolInputs, ACutInputIsRenderedAsFarAsItGoesWithAWarning)
{
    struct Case {
        const char* name;
        int format;
        int seconds;
        int64_t keepFrames; // of the data; -1: the header claims ten times the data; 0: half the file's bytes
        const char* says;
    };
    const Case cases[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 2000,
         "cut.wav ends early: 0.25 s (2000 frames) read of the 1.00 s (8000 frames) it announces"},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 2000,
         "cut.aiff ends early: 0.25 s (2000 frames) read of the 1.00 s (8000 frames) it announces"},
        {"claims.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, -1,
         "claims.wav ends early: 1.00 s (8000 frames) read of the 10.00 s (80000 frames) it announces"},
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 4, 0,
         "of the 4.00 s (32000 frames) it announces (flac decoder lost sync)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / c.name;
        const std::vector<float> sound = noise(int64_t(c.seconds) * RATE);
        writeFloatFile(in, c.format, 1, sound);
        std::string bytes = bytesOf(in);
        if (c.keepFrames < 0) {
            const size_t data = bytes.find("data");
            ASSERT_NE(data, std::string::npos);
            const uint32_t claimed = le32(bytes, data + 4) * 10;
            std::memcpy(bytes.data() + data + 4, &claimed, 4);
            std::ofstream(in, std::ios::binary) << bytes;
        } else if (c.keepFrames == 0) {
            fs::resize_file(in, bytes.size() / 2);
        } else {
            fs::resize_file(in, bytes.size() - size_t(int64_t(sound.size()) - c.keepFrames) * sizeof(float));
        }
        const Outcome r = host({"--mix", "0", "--in", c.name, "--out", "out.wav"});
        EXPECT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find(std::string("vornak-host: warning: ") + c.name + " ends early: "), std::string::npos)
            << r.text;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("; the render holds what was read\n"), std::string::npos) << r.text;
        const Sound out = readSound(dir / "out.wav");
        const int64_t kept = out.frames() - TAIL;
        if (c.keepFrames == 0) { // as far as whole compressed blocks go
            EXPECT_GT(kept, 0);
            EXPECT_LT(kept, int64_t(sound.size()));
        } else {
            EXPECT_EQ(kept, c.keepFrames > 0 ? c.keepFrames : int64_t(sound.size()));
        }
        // A dry render: the part read is the file's own, to the precision of its encoding.
        for (int64_t i = 0; i < std::min<int64_t>(kept, int64_t(sound.size())); ++i)
            ASSERT_NEAR(out.samples[size_t(2 * i)], sound[size_t(i)], 1e-6) << "frame " << i;
        fs::remove(dir / "out.wav");
        fs::remove(in);
    }

    const std::vector<float> second = noise(RATE);
    // Nothing readable at all is no render.
    writeFloatFile(dir / "gone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, second);
    fs::resize_file(dir / "gone.flac", 2000);
    const Outcome gone = host({"--in", "gone.flac", "--out", "out.wav"});
    EXPECT_EQ(gone.status, 1) << gone.text;
    EXPECT_NE(gone.text.find("vornak-host: gone.flac holds no audio that can be read"), std::string::npos) << gone.text;
    EXPECT_EQ(files(), Files{"gone.flac"});
}

// NaN is silence, infinities and absurd values a clipped full-strength sample; the rest untouched.
TEST_F(ToolInputs, UnusableSamplesAreReplacedWithAWarning)
{
    std::vector<float> in(800, 0.125f);
    in[10] = NAN;
    in[20] = INFINITY;
    in[30] = 1e30f;
    in[40] = -INFINITY;
    in[50] = 999.0f;
    writeFloatFile(dir / "odd.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, in);
    const Outcome r = host({"--mix", "0", "--in", "odd.wav", "--out", "out.wav"});
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("vornak-host: warning: odd.wav holds 4 samples that are NaN, infinite or beyond +60 dBFS: "
                          "NaN was rendered as silence, the others clipped to ±1000\n"),
              std::string::npos)
        << r.text;
    const Sound out = readSound(dir / "out.wav");
    ASSERT_EQ(out.frames(), 800 + TAIL);
    std::vector<float> expected = in;
    expected[10] = 0.0f;
    expected[20] = expected[30] = 1000.0f;
    expected[40] = -1000.0f;
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out.samples[2 * i], expected[i]) << "frame " << i;

    writeFloatFile(dir / "fine.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, std::vector<float>(800, -999.5f));
    const Outcome fine = host({"--mix", "0", "--in", "fine.wav", "--out", "fine-out.wav"});
    ASSERT_EQ(fine.status, 0) << fine.text;
    EXPECT_EQ(fine.text.find("warning"), std::string::npos) << fine.text;
}

// Points in the tail apply, points after the output's end are named; an automated pre-delay longer
// than the starting one lengthens the tail by the difference.
TEST_F(ToolInputs, AutomationBeyondTheEndIsToldAndAutomatedPreDelayLengthensTheTail)
{
    writeFloatFile(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, noise(2 * RATE));
    struct Case {
        std::vector<std::string> automation;
        int64_t tail;
        const char* says; // nullptr: no warning
    };
    const Case cases[] = {
        {{"--automate", "mix=50:100"}, TAIL,
         "vornak-host: warning: --automate mix: the point at 50 s lies after the end of the output (10.10 s) and is "
         "not applied\n"},
        {{"--automate", "mix=1:20,9:40,11:50,60:0"}, TAIL,
         "--automate mix: 2 points from 11 s on lie after the end of the output (10.10 s) and are not applied\n"},
        {{"--automate", "mix=9.5:80"}, TAIL, nullptr},
        {{"--automate", "pre-delay=0:0,1:200"}, TAIL + 1600, nullptr},
        {{"--pre-delay", "50", "--automate", "pre-delay=1:100,1.5:20"}, TAIL + 400 + 400, nullptr},
        {{"--automate", "pre-delay=0:100,1:20"}, TAIL + 800, nullptr},
        {{"--automate", "pre-delay=10:200"}, TAIL + 1600, nullptr}, // in the tail: it still moves the end
        {{"--automate", "pre-delay=10.2:200"}, TAIL,
         "--automate pre-delay: the point at 10.2 s lies after the end of the output (10.10 s)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--force", "--in", "in.wav", "--out", "out.wav"};
        args.insert(args.end(), c.automation.begin(), c.automation.end());
        SCOPED_TRACE(args.back());
        const Outcome r = host(args);
        ASSERT_EQ(r.status, 0) << r.text;
        if (c.says) {
            EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
        } else {
            EXPECT_EQ(r.text.find("warning"), std::string::npos) << r.text;
        }
        char plan[64];
        std::snprintf(plan, sizeof plan, "and %.2f s of tail", double(c.tail) / RATE);
        EXPECT_NE(r.text.find(plan), std::string::npos) << r.text;
        EXPECT_EQ(readSound(dir / "out.wav").frames(), 2 * RATE + c.tail);
    }
}

// A pipe (standard input, or /dev/stdin named as the input) and a FIFO are read as a file is, by one
// reader: the render is the file's, byte for byte, even where the input's length decides something
// (an automated pre-delay lengthening the tail, a point after the end), which is only known at its end.
TEST_F(ToolInputs, APipeOrAFifoRendersAsTheFileDoes)
{
    writeFloatFile(dir / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, noise(2 * 3 * RATE + 2 * 77));
    writeFloatFile(dir / "take.au", SF_FORMAT_AU | SF_FORMAT_PCM_24, 1, noise(2 * RATE + 5));
    const std::vector<std::string> automation = {"--automate", "pre-delay=0.5:120,20:200", "--automate",
                                                 "decay=1:3.1,2:1.5", "--automate", "mix=40:10"};
    for (const char* input : {"take.wav", "take.au"}) {
        SCOPED_TRACE(input);
        std::vector<std::string> args{"--force", "--in", input, "--out", "file.wav"};
        args.insert(args.end(), automation.begin(), automation.end());
        const Outcome file = host(args);
        ASSERT_EQ(file.status, 0) << file.text;
        EXPECT_NE(file.text.find("after the end of the output"), std::string::npos) << file.text;
        const std::string expected = readBytes(dir / "file.wav");
        const fs::path source = dir / input;
        Conditions piped;
        piped.stdinFrom = &source;
        for (const char* name : {"/dev/stdin", "-fifo"}) {
            SCOPED_TRACE(name);
            const bool fifo = std::string(name) == "-fifo";
            if (fifo) {
                ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
            }
            std::thread writer;
            if (fifo)
                writer = std::thread([&] { catInto(source, open((dir / "fifo").c_str(), O_WRONLY)); });
            args[2] = fifo ? "fifo" : name;
            args[4] = "streamed.wav";
            const Outcome streamed = host(args, fifo ? Conditions{} : piped);
            if (writer.joinable())
                writer.join();
            ASSERT_EQ(streamed.status, 0) << streamed.text;
            EXPECT_NE(streamed.text.find("read to its end"), std::string::npos) << streamed.text;
            EXPECT_EQ(streamed.text.find("ends early"), std::string::npos) << streamed.text;
            EXPECT_NE(streamed.text.find("after the end of the output"), std::string::npos) << streamed.text;
            EXPECT_TRUE(readBytes(dir / "streamed.wav") == expected) << "the streamed render differs from the file's";
            fs::remove(dir / "streamed.wav");
            if (fifo)
                fs::remove(dir / "fifo");
        }
    }
}

// Both tools write the canonical float WAV: an 18-byte format chunk with cbSize, a fact chunk, and
// sizes that agree with the file.
TEST_F(ToolInputs, OutputsCarryTheFullFloatWavHeader)
{
    writeFloatFile(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, noise(2 * 400));
    const Outcome rendered = host({"--in", "in.wav", "--out", "rendered.wav"});
    ASSERT_EQ(rendered.status, 0) << rendered.text;
    EXPECT_NE(rendered.text.find("32-bit float stereo WAV"), std::string::npos) << rendered.text;
    // Any decimal spelling is a number.
    const Outcome response = ir({"--rate", "8e3", "--decay=+1.50", "response.wav"});
    ASSERT_EQ(response.status, 0) << response.text;
    EXPECT_EQ(response.text, "Wrote response.wav: the plate's impulse response for DECAY 1.5 s, 64000 frames "
                             "(8.00 s), 32-bit float stereo WAV, 8000 Hz\n");

    const std::pair<const char*, int64_t> outputs[] = {{"rendered.wav", 400 + TAIL}, {"response.wav", 64000}};
    for (const auto& [name, frames] : outputs) {
        SCOPED_TRACE(name);
        const std::string b = bytesOf(dir / name);
        ASSERT_GE(b.size(), 58u);
        EXPECT_EQ(b.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(b, 4), b.size() - 8);
        EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(b, 16), 18u);      // format chunk with its extension size
        EXPECT_EQ(le16(b, 20), 3);        // IEEE float
        EXPECT_EQ(le16(b, 22), 2);        // channels
        EXPECT_EQ(le32(b, 24), 8000u);    // rate
        EXPECT_EQ(le32(b, 28), 64000u);   // bytes per second
        EXPECT_EQ(le16(b, 32), 8);        // block align
        EXPECT_EQ(le16(b, 34), 32);       // bits
        EXPECT_EQ(le16(b, 36), 0);        // cbSize
        EXPECT_EQ(b.substr(38, 4), "fact");
        EXPECT_EQ(le32(b, 42), 4u);
        EXPECT_EQ(le32(b, 46), uint32_t(frames));
        EXPECT_EQ(b.substr(50, 4), "data");
        EXPECT_EQ(le32(b, 54), uint32_t(frames * 8));
        EXPECT_EQ(b.size(), 58u + size_t(frames) * 8);
        const Sound s = readSound(dir / name);
        EXPECT_EQ(s.frames(), frames);
        EXPECT_EQ(s.rate, 8000);
    }
}

// A signal that ends a tool half-way takes its temporary file with it; an ignored one stays ignored.
TEST_F(ToolInputs, EveryEndingSignalLeavesNoTemporaryFile)
{
    writeFloatFile(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, noise(RATE));
    struct Case {
        const char* tool;
        int signal;
    };
    const Case cases[] = {{"host", SIGINT},  {"host", SIGTERM}, {"host", SIGQUIT}, {"host", SIGHUP},
                          {"host", SIGPIPE}, {"ir", SIGINT},    {"ir", SIGTERM},   {"ir", SIGQUIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + strsignal(c.signal));
        const Conditions signalled{c.signal};
        const Outcome r = std::string(c.tool) == "host" ? host({"--in", "in.wav", "--out", "out.wav"}, signalled)
                                                        : ir({"--rate", "96000", "out.wav"}, signalled);
        EXPECT_EQ(r.signal, c.signal) << r.text;
        EXPECT_EQ(files(), Files{"in.wav"});
    }

    // Half-way through a longer render at 48 kHz (seconds of work), as a user would stop it.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open((dir / "long.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<float> minute = noise(60 * 48000);
    sf_writef_float(f, minute.data(), sf_count_t(minute.size()));
    sf_close(f);
    Conditions writing{SIGQUIT};
    writing.signalWhileWriting = true;
    const Outcome stopped = host({"--in", "long.wav", "--out", "out.wav"}, writing);
    EXPECT_EQ(stopped.signal, SIGQUIT) << stopped.text;
    EXPECT_EQ(files(), (Files{"in.wav", "long.wav"}));
    // Not even SIGKILL, which no handler sees, leaves one: the pending output has no name until it
    // is complete (where the file system allows it, as the test's folder does).
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        Conditions killed{SIGKILL};
        killed.signalWhileWriting = true;
        const Outcome r = attempt == 2 ? ir({"--rate", "192000", "out.wav"}, killed)
                                       : host({"--in", "long.wav", "--out", "out.wav"}, killed);
        EXPECT_EQ(r.signal, SIGKILL) << r.text;
        EXPECT_EQ(files(), (Files{"in.wav", "long.wav"}));
    }
    fs::remove(dir / "long.wav");

    const Conditions nohup{SIGHUP, true};
    const Outcome kept = host({"--in", "in.wav", "--out", "out.wav"}, nohup);
    EXPECT_EQ(kept.status, 0) << kept.text;
    EXPECT_EQ(files(), (Files{"in.wav", "out.wav"}));
}

// A file-size limit stands in for a full disk: the tools say why writing failed and leave nothing,
// and its signal, when not ignored, cleans up as the others do.
TEST_F(ToolInputs, AFailedWriteSaysWhyAndLeavesNoFile)
{
    writeFloatFile(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, noise(RATE));
    Conditions limited;
    limited.fileSizeLimit = 100000;
    limited.fileSizeSignalIgnored = true;
    const Outcome hostFull = host({"--in", "in.wav", "--out", "out.wav"}, limited);
    EXPECT_EQ(hostFull.status, 1) << hostFull.text;
    EXPECT_NE(hostFull.text.find("vornak-host: writing out.wav failed: File too large\n"), std::string::npos)
        << hostFull.text;
    EXPECT_EQ(files(), Files{"in.wav"});
    const Outcome irFull = ir({"--rate", "8000", "out.wav"}, limited);
    EXPECT_EQ(irFull.status, 1) << irFull.text;
    EXPECT_NE(irFull.text.find("vornak-ir: writing out.wav failed: File too large\n"), std::string::npos) << irFull.text;
    EXPECT_EQ(files(), Files{"in.wav"});

    limited.fileSizeSignalIgnored = false;
    for (const char* tool : {"host", "ir"}) {
        SCOPED_TRACE(tool);
        const Outcome r = std::string(tool) == "host" ? host({"--in", "in.wav", "--out", "out.wav"}, limited)
                                                      : ir({"--rate", "8000", "out.wav"}, limited);
        EXPECT_EQ(r.signal, SIGXFSZ) << r.text;
        EXPECT_EQ(files(), Files{"in.wav"});
    }
}

} // namespace
