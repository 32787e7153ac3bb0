// vornak-host as a user runs it: renders short generated sound files (and the built-in demo phrase)
// through the built plug-in, and refuses bad requests with one line and no file left behind.

#include <gtest/gtest.h>

#include "sound_file.h"
#include "tool_command.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes 32-bit float WAV whatever the Sound's own format field says, so samples reach the tool
// without rounding and tests can compare them exactly. A failed ASSERT in this void helper returns
// only from the helper, and the calling test runs on.
void writeSound(const fs::path& path, const Sound& s)
{
    SF_INFO info{};
    info.samplerate = s.rate;
    info.channels = s.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(f, s.samples.data(), s.frames()), s.frames());
    sf_close(f);
}

// A short decaying noise burst in the first 50 ms, different on each channel, then silence.
Sound burst(int rate, int channels, double seconds)
{
    // The vector starts zeroed, so whatever the loop below leaves untouched is the silence. Half a
    // second of stereo at 8000 Hz is 4000 frames, 8000 samples.
    Sound s{rate, channels, 0, std::vector<float>(size_t(seconds * rate) * size_t(channels))};
    // The fixed seed makes equal arguments give equal samples. The state advances once per sample,
    // not per frame, which is what makes the channels differ.
    uint32_t noise = 12345;
    for (int64_t i = 0; i < int64_t(0.05 * rate); ++i)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits become a fraction from 0 up to but not including 1, then are
            // stretched to the range from -1 up to 1.
            const double white = double(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
            // The envelope falls with a time constant of 10 ms, so by the end of the 50 ms it is
            // near exp(-5), about 0.007, and the step into silence is small.
            s.samples[size_t(i * channels + c)] = float(0.5 * white * std::exp(-double(i) / (0.01 * rate)));
        }
    return s;
}

// Root mean square over frames from (included) to to (excluded), all channels pooled. The range
// must hold at least one frame, since its length is the divisor.
double rms(const Sound& s, int64_t from, int64_t to)
{
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i)
        for (int c = 0; c < s.channels; ++c)
            sum += double(s.at(i, c)) * s.at(i, c);
    return std::sqrt(sum / double((to - from) * s.channels));
}

bool allFinite(const Sound& s)
{
    for (float v : s.samples)
        if (!std::isfinite(v))
            return false;
    return true;
}

struct Outcome {
    // The exit status, or -1 when the pipe could not be opened or the shell did not exit normally.
    int status;
    std::string text; // standard output and error together
};

// Each test renders in a fresh folder of its own, which is also the tool's working folder.
class Renderer : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string, and
        // dir is set from it only afterwards.
        std::string name = (fs::temp_directory_path() / "vornak-render-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds one shell line: change to the test's folder, then the tool's words, the plug-in path
    // and args. The paths are single-quoted and must hold no single quote themselves; args goes in
    // unquoted so that the shell splits it into separate words. Standard input is /dev/null, so
    // the tool cannot wait for typing.
    Outcome run(const std::string& args, const char* plugin = VORNAK_CLAP_PATH) const
    {
        std::string command = "cd '" + dir.string() + "' &&";
        for (const std::string& word : toolCommand(VORNAK_HOST_PATH))
            command += " '" + word + "'";
        command += std::string(" '") + plugin + "' " + args + " 2>&1 </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        Outcome r{-1, {}};
        if (!pipe)
            return r;
        char buffer[4096];
        // Reads to the end of the output before pclose waits for the command; a command with much
        // to say would otherwise block on a full pipe.
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            r.text.append(buffer, n);
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // The names directly inside the folder, sorted because directory iteration has no fixed order.
    // Expected lists in the tests must therefore be in sorted order too.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

constexpr int64_t TAIL_8K = 64800; // 8.1 s at 8000 Hz

struct RenderCase {
    const char* what;
    int rate;
    int channels;
    const char* args;
    // Frames expected in the output beyond the input's own length, at the case's rate.
    int64_t tail;
};

TEST_F(Renderer, WritesStereoFloatOfInputAndTailWithTheReverbSounding)
{
    // The tail is 8.1 s plus the pre-delay: 20 ms at 8000 Hz adds 160 frames, and 8.1 s at 16000
    // Hz is 129600. The last case also mixes the two spellings of an option, --mix=40 and --decay
    // 1.5.
    const RenderCase cases[] = {
        {"mono 8 kHz", 8000, 1, "", TAIL_8K},
        {"stereo 8 kHz, 20 ms pre-delay, odd block", 8000, 2, "--pre-delay 20 --block 100", TAIL_8K + 160},
        {"stereo 16 kHz, all options", 16000, 2,
         "--decay 1.5 --bass-cut 1 --mix=40 --pre-delay 0 --output -3 --block 1024", 129600},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Sound in = burst(c.rate, c.channels, 0.5);
        // From the second case on the folder exists already, which create_directory accepts
        // without an error.
        fs::create_directory(dir / "takes");
        writeSound(dir / "takes" / "take.wav", in);
        const Outcome r = run(std::string("--in takes/take.wav ") + c.args);
        ASSERT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find("Peak "), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("realtime"), std::string::npos) << r.text;

        // With no --out the file is named after the input and lands in the working folder, not
        // beside the input in takes.
        const Sound out = readSound(dir / "take-vornak140.wav");
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(out.frames(), in.frames() + c.tail);
        EXPECT_TRUE(allFinite(out));
        // Well after the dry burst, the reverberation still rings, and dies away by the end of the tail.
        const int64_t end = in.frames();
        EXPECT_GT(rms(out, end, end + c.rate / 2), 1e-4);
        EXPECT_LT(rms(out, out.frames() - c.rate / 10, out.frames()), 1e-4);
        // The next case writes the same name, and without --force an existing output is refused.
        fs::remove(dir / "take-vornak140.wav");
    }
}

TEST_F(Renderer, DryOnlyRenderIsTheInputTimesTheOutputGain)
{
    struct Case {
        int channels;
        const char* gainArgs;
        double gain;
    };
    // A gain of -6.0206 dB is 10^(-6.0206/20), which is one half.
    const Case cases[] = {{1, "", 1.0}, {2, "", 1.0}, {2, "--output -6.0206", 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels " + c.gainArgs);
        const Sound in = burst(8000, c.channels, 0.5);
        writeSound(dir / "dry.wav", in);
        const Outcome r = run(std::string("--mix 0 --force --in dry.wav --out out.wav ") + c.gainArgs);
        ASSERT_EQ(r.status, 0) << r.text;
        const Sound out = readSound(dir / "out.wav");
        ASSERT_EQ(out.frames(), in.frames() + TAIL_8K);
        // A mono input is expected on both output channels: with one channel, min(ch, 0) picks
        // channel 0 for the left and the right alike.
        for (int64_t i = 0; i < in.frames(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR(out.at(i, ch), c.gain * in.at(i, std::min(ch, c.channels - 1)), 1e-6) << "frame " << i;
        // Exactly zero, not merely quiet: at --mix 0 no reverberation at all may leak into the
        // tail.
        EXPECT_EQ(rms(out, in.frames(), out.frames()), 0.0);
    }
}

TEST_F(Renderer, SettingsReachThePluginAndBlockSizeDoesNotChangeTheSound)
{
    writeSound(dir / "in.wav", burst(8000, 2, 0.25));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Each call overwrites out.wav, hence --force.
    auto render = [&](const std::string& args) {
        const Outcome r = run("--force --in in.wav --out out.wav " + args);
        EXPECT_EQ(r.status, 0) << r.text;
        return readSound(dir / "out.wav");
    };
    const Sound shortDecay = render("--mix 100 --decay 1");
    const Sound longDecay = render("--mix 100 --decay 3.8");
    // The input is 0.25 s, 2000 frames at 8000 Hz, so the windows compared run from frame 10000 to
    // 14000.
    const int64_t oneSecond = 2000 + 8000; // one second after the input ends
    EXPECT_GT(rms(longDecay, oneSecond, oneSecond + 4000), 4.0 * rms(shortDecay, oneSecond, oneSecond + 4000));

    const Sound oneFrameBlocks = render("--mix 100 --decay 3.8 --block 1");
    const Sound bigBlocks = render("--mix 100 --decay 3.8 --block 16384");
    // longDecay was rendered without --block, so the tool's default block size is the reference,
    // and the samples must match it exactly.
    EXPECT_EQ(oneFrameBlocks.samples, longDecay.samples);
    EXPECT_EQ(bigBlocks.samples, longDecay.samples);
}

// The whole file, header included, as raw bytes; a file that cannot be opened gives an empty
// string.
std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The render runs offline: with its automation, DECAY changes included, it is the same file at
// every block size and every time it is made.
TEST_F(Renderer, AnAutomatedRenderIsTheSameFileEveryTimeAndAtEveryBlockSize)
{
    writeSound(dir / "in.wav", burst(8000, 2, 1.0));
    const std::string args = "--force --in in.wav --automate decay=0.2:3,0.3:3.2 --automate mix=0:20,0.8:90 "
                             "--automate bass-cut=0.5:2 --automate pre-delay=0.1:40 --automate output=0.6:-3,0.9:2 ";
    std::string first;
    // The first 256 sets the reference, the second repeats the very same command, and the others
    // change only the block size.
    for (const char* block : {"256", "256", "1", "999", "16384"}) {
        SCOPED_TRACE(block);
        const Outcome r = run(args + "--out out.wav --block " + block);
        ASSERT_EQ(r.status, 0) << r.text;
        const std::string bytes = bytesOf(dir / "out.wav");
        // Guards the comparison against truncated files, and guarantees that first is no longer
        // empty after the first round.
        ASSERT_GT(bytes.size(), 100000u);
        if (first.empty())
            first = bytes;
        // Compared inside EXPECT_TRUE so that a failure does not print both files' bytes.
        EXPECT_TRUE(bytes == first) << "the file differs";
    }
}

// A step of the output gain on a dry render takes effect at its sample; the report names where
// each DECAY change is heard: its crossfade begins on the sample that ends the second long block of
// 4096 samples after the request has rested 120 ms.
TEST_F(Renderer, AutomationTakesEffectAtItsSampleAndTheReportSaysWhereDecayChanges)
{
    const Sound in = burst(8000, 1, 0.5);
    writeSound(dir / "in.wav", in);
    const Outcome dry = run("--force --in in.wav --out out.wav --mix 0 --automate output=0.02:-6.0206");
    ASSERT_EQ(dry.status, 0) << dry.text;
    EXPECT_NE(dry.text.find("DECAY changes heard: none\n"), std::string::npos) << dry.text;
    const Sound out = readSound(dir / "out.wav");
    // The point at 0.02 s falls on frame 160 at 8000 Hz; before it the samples must be untouched,
    // bit for bit.
    for (int64_t i = 0; i < 160; ++i)
        ASSERT_EQ(out.at(i, 0), in.at(i, 0)) << "frame " << i;
    // From sample 160 on the gain glides towards one half with a time constant of 20 ms.
    const double step = 1.0 - std::exp(-1.0 / (0.02 * 8000.0));
    double gain = 1.0;
    for (int64_t i = 160; i < in.frames(); ++i) {
        // The gain moves before it is applied, so frame 160 already carries the first step, about
        // 0.997. The burst ends at frame 400, by which time the gain has come down to about 0.61.
        gain += (0.5 - gain) * step;
        // The tolerance scales with the input sample; the tiny constant keeps it above zero where
        // the input is silent.
        ASSERT_NEAR(out.at(i, 0), gain * in.at(i, 0), 1e-5 * std::fabs(in.at(i, 0)) + 1e-12) << "frame " << i;
    }

    struct Case {
        const char* automation;
        const char* says;
    };
    // A request at 0.2 s has rested at 0.32 s, sample 2560; the second block end after that is
    // 8192, or 1.024 s. The one at 2.1 s gives sample 17760 and block end 24576, or 3.07 s, well
    // into the tail. Repeating 3 at 2 s counts as no change, nor does a point at 0 s.
    const Case cases[] = {
        {"decay=0.2:3", "DECAY changes heard: 1, crossfading in from 1.02 s (3 s)\n"},
        {"decay=0.2:3,2:3,2.1:1.5", "DECAY changes heard: 2, crossfading in from 1.02 s (3 s), 3.07 s (1.5 s)\n"},
        {"decay=0.1:2.003", "DECAY changes heard: none\n"},
        {"decay=0:3", "DECAY changes heard: none\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.automation);
        const Outcome r = run(std::string("--force --in in.wav --out out.wav --automate ") + c.automation);
        ASSERT_EQ(r.status, 0) << r.text;
        EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
    }
}

TEST_F(Renderer, RendersTheDemoPhraseWithoutInput)
{
    const Outcome r = run("--render");
    ASSERT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("vornak140-demo.wav"), std::string::npos) << r.text;
    const Sound out = readSound(dir / "vornak140-demo.wav");
    EXPECT_EQ(out.rate, 48000);
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), 120000 + 388800); // 2.5 s of phrase and the 8.1 s tail
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(rms(out, 0, 120000), 0.01);
    EXPECT_GT(rms(out, 120000, 120000 + 24000), 1e-4);
    EXPECT_EQ(files(), std::vector<std::string>{"vornak140-demo.wav"});
}

// Every refusal is one line on standard error, a non-zero status, and no file written or left over.
TEST_F(Renderer, RefusesBadRequestsWithOneLineAndLeavesNoFile)
{
    writeSound(dir / "in.wav", burst(8000, 1, 0.1));
    writeSound(dir / "three.wav", burst(8000, 3, 0.1));
    writeSound(dir / "slow.wav", burst(4000, 1, 0.1));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs.
    std::ofstream(dir / "garbage.wav") << "not a sound file\n";
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    // Status 1 goes with files that cannot be used, status 2 with a request that is wrong in
    // itself. The option cases name the valid in.wav, so that only the option can be at fault.
    const Case cases[] = {
        {"--in missing.wav", 1, "cannot read missing.wav"},
        {"--in garbage.wav", 1, "cannot read garbage.wav"},
        {"--in three.wav", 1, "3 channels"},
        {"--in slow.wav", 1, "slow.wav is at 4000 Hz; rates from 8000 to 768000 Hz"},
        {"--in in.wav --wet 3", 2, "unknown option --wet"},
        {"--in in.wav --decay 0.9", 2, "--decay must be from 1 to 3.8"},
        {"--in in.wav --decay 3.81", 2, "--decay must be"},
        {"--in in.wav --bass-cut 1.5", 2, "--bass-cut must be a whole number from 0 to 3"},
        {"--in in.wav --bass-cut 4", 2, "--bass-cut must be"},
        {"--in in.wav --mix -1", 2, "--mix must be from 0 to 100"},
        {"--in in.wav --mix 100.5", 2, "--mix must be"},
        {"--in in.wav --pre-delay 201", 2, "--pre-delay must be from 0 to 200"},
        {"--in in.wav --output 24.5", 2, "--output must be from -24 to 24"},
        {"--in in.wav --output -25", 2, "--output must be"},
        {"--in in.wav --block 0", 2, "--block must be a whole number from 1 to 16384"},
        {"--in in.wav --block 16385", 2, "--block must be"},
        {"--in in.wav --mix loud", 2, "--mix needs a number"},
        {"--in in.wav --mix", 2, "--mix needs a value"},
        {"--info --mix 10", 2, "do not go together"},
        {"--in in.wav --automate wet=0:1", 2, "--automate needs NAME=TIME:VALUE[,TIME:VALUE...] with NAME one of"},
        {"--in in.wav --automate decay", 2, "--automate needs NAME=TIME:VALUE"},
        {"--in in.wav --automate decay=1", 2, "--automate decay needs points TIME:VALUE, not '1'"},
        {"--in in.wav --automate mix=1:50,", 2, "--automate mix needs points TIME:VALUE, not ''"},
        {"--in in.wav --automate decay=-1:2", 2, "--automate decay needs a time in seconds from 0 on, not '-1'"},
        {"--in in.wav --automate decay=soon:2", 2, "--automate decay needs a time in seconds"},
        {"--in in.wav --automate decay=2:2,1:3", 2, "--automate decay: times must not go back (1 after 2)"},
        {"--in in.wav --automate decay=1:4", 2, "--automate decay must be from 1 to 3.8 s, not 4"},
        {"--in in.wav --automate bass-cut=1:1.5", 2, "--automate bass-cut must be a whole number from 0 to 3"},
        {"--in in.wav --automate output=1:", 2, "--automate output needs a number, not ''"},
        {"--in in.wav --automate mix=1:50 --automate=mix=2:60", 2, "--automate mix is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.text.find(c.says), std::string::npos) << r.text;
        // The first newline must be the last character, which means exactly one line. Empty output
        // would pass this check, since both sides wrap to the same value, but the search for
        // c.says above catches it.
        EXPECT_EQ(r.text.find('\n'), r.text.size() - 1) << r.text;
        EXPECT_EQ(files(), (std::vector<std::string>{"garbage.wav", "in.wav", "slow.wav", "three.wav"}));
    }

    std::ofstream(dir / "fake.clap") << "not a plug-in\n";
    const Outcome notAPlugin = run("--in in.wav", (dir / "fake.clap").c_str());
    EXPECT_EQ(notAPlugin.status, 1);
    EXPECT_NE(notAPlugin.text.find("cannot load the plug-in"), std::string::npos) << notAPlugin.text;
    EXPECT_EQ(files(), (std::vector<std::string>{"fake.clap", "garbage.wav", "in.wav", "slow.wav", "three.wav"}));
}

TEST_F(Renderer, NeverReplacesItsInputAndReplacesAnOutputOnlyWithForce)
{
    const Sound in = burst(8000, 2, 0.1);
    writeSound(dir / "in.wav", in);
    fs::create_hard_link(dir / "in.wav", dir / "alias.wav");
    // The hard link gives one file two names, so comparing path texts would not reveal that input
    // and output are the same. The last case shows the refusal without --force as well.
    for (const char* args : {"--in in.wav --out in.wav --force", "--in in.wav --out alias.wav --force",
                             "--in alias.wav --out ./in.wav"}) {
        SCOPED_TRACE(args);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.text.find("is the input file"), std::string::npos) << r.text;
        EXPECT_EQ(readSound(dir / "in.wav").samples, in.samples);
    }

    std::ofstream(dir / "taken.wav") << "keep me\n";
    const Outcome refused = run("--in in.wav --out taken.wav");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.text.find("use --force"), std::string::npos) << refused.text;
    // The eight bytes of "keep me" and its newline are still there.
    EXPECT_EQ(fs::file_size(dir / "taken.wav"), 8u);

    const Outcome forced = run("--in in.wav --out taken.wav --force");
    EXPECT_EQ(forced.status, 0) << forced.text;
    EXPECT_EQ(readSound(dir / "taken.wav").frames(), in.frames() + TAIL_8K);
    EXPECT_EQ(files(), (std::vector<std::string>{"alias.wav", "in.wav", "taken.wav"}));
}

} // namespace
