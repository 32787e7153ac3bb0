// The tools as they are installed: vornak-host finds the plug-in where the installers put it, in the
// order CLAP_PATH, ~/.clap, /usr/local/lib/clap, /usr/lib/clap, and says where it looked when it
// finds none; the manual pages built with the tools say word for word what their --help says.

#include <gtest/gtest.h>

#include "plugin_search.h"
#include "tool_command.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;
using vornaktools::findPlugin;
using vornaktools::pluginFolders;

namespace {

struct Outcome {
    int status = -1;
    std::string text; // standard output and error together
};

// Runs a command through the shell in an environment of its own.
Outcome run(const std::string& command)
{
    Outcome o;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return o;
    std::array<char, 4096> buf{};
    size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        o.text.append(buf.data(), n);
    const int status = pclose(p);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A built tool as a shell command (under the build's emulator, if it has one).
std::string toolLine(const std::string& tool)
{
    std::string line;
    for (const std::string& word : toolCommand(tool)) {
        if (!line.empty())
            line += ' ';
        line += quoted(word);
    }
    return line;
}

class TempDir : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "vornak-setup-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A folder under the temporary one, holding a link to the built plug-in when asked.
    std::string folder(const std::string& name, bool withPlugin)
    {
        fs::create_directories(dir / name);
        if (withPlugin)
            fs::create_symlink(VORNAK_CLAP_PATH, dir / name / "Vornak140.clap");
        return (dir / name).string();
    }
};

} // namespace

TEST(PluginSearch, FoldersInOrderClapPathThenHomeThenTheSystem)
{
    struct Case {
        const char* clapPath;
        const char* home;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {nullptr, "/h", {"/h/.clap", "/usr/local/lib/clap", "/usr/lib/clap"}},
        {"/a:/b", "/h", {"/a", "/b", "/h/.clap", "/usr/local/lib/clap", "/usr/lib/clap"}},
        {"::/a:", nullptr, {"/a", "/usr/local/lib/clap", "/usr/lib/clap"}},
        {"", "", {"/usr/local/lib/clap", "/usr/lib/clap"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.clapPath ? c.clapPath : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(pluginFolders(c.clapPath, c.home), c.folders);
    }
}

TEST_F(TempDir, TheFirstFolderHoldingTheFileWinsAndAFolderOfThatNameIsNotIt)
{
    const std::string none = folder("none", false), shadow = folder("shadow", false);
    fs::create_directory(fs::path(shadow) / "Vornak140.clap");
    const std::string first = folder("first", true), second = folder("second", true);
    EXPECT_EQ(findPlugin({none, shadow, first, second}, "Vornak140.clap"), first + "/Vornak140.clap");
    EXPECT_EQ(findPlugin({second, first}, "Vornak140.clap"), second + "/Vornak140.clap");
    try {
        findPlugin({none, shadow}, "Vornak140.clap");
        ADD_FAILURE() << "found a plug-in in folders without one";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Vornak140.clap in " + none + ", " + shadow), std::string::npos) << e.what();
    }
}

// vornak-host without a plug-in path, run with a CLAP_PATH and a HOME of the test's own.
TEST_F(TempDir, VornakHostLoadsThePlugInFromClapPathThenFromHome)
{
    const std::string empty = folder("empty", false), listed = folder("listed", true);
    const std::string home = folder("home", false);
    folder("home/.clap", true);
    const std::string host = toolLine(VORNAK_HOST_PATH);

    const Outcome fromClapPath = run("env -i HOME=" + quoted(home) + " CLAP_PATH=" + quoted(empty + ":" + listed) + " " + host);
    EXPECT_EQ(fromClapPath.status, 0) << fromClapPath.text;
    EXPECT_EQ(fromClapPath.text.rfind("Plug-in file " + listed + "/Vornak140.clap ", 0), 0u) << fromClapPath.text;

    const Outcome fromHome = run("env -i HOME=" + quoted(home) + " " + host);
    EXPECT_EQ(fromHome.status, 0) << fromHome.text;
    EXPECT_EQ(fromHome.text.rfind("Plug-in file " + home + "/.clap/Vornak140.clap ", 0), 0u) << fromHome.text;

    // Nowhere, as long as this machine has none installed for everyone.
    if (!fs::exists("/usr/local/lib/clap/Vornak140.clap") && !fs::exists("/usr/lib/clap/Vornak140.clap")) {
        const Outcome nowhere = run("env -i HOME=" + quoted(empty) + " CLAP_PATH=" + quoted(empty) + " " + host + " --render");
        EXPECT_EQ(nowhere.status, 1) << nowhere.text;
        EXPECT_EQ(nowhere.text, "vornak-host: found no Vornak140.clap in " + empty + ", " + empty +
                                    "/.clap, /usr/local/lib/clap, /usr/lib/clap (name the plug-in file, or its folder in CLAP_PATH)\n");
    }
}

namespace {

std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The words a manual page shows below its NAME section, its section headings left out.
std::vector<std::string> manPageWords(const std::string& page)
{
    std::istringstream in(page);
    std::string shown;
    bool inName = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0)
            inName = line == ".SH NAME";
        if (line.empty() || line[0] == '.' || inName)
            continue;
        line = std::regex_replace(line, std::regex(R"(\\f[BIR])"), "");
        line = std::regex_replace(line, std::regex(R"(\\&)"), "");
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
        shown += line + "\n";
    }
    return wordsOf(shown);
}

} // namespace

TEST(ManualPages, SayWhatHelpSaysWordForWord)
{
    const std::string tools[][2] = {{"vornak-host", VORNAK_HOST_PATH}, {"vornak-ir", VORNAK_IR_PATH}};
    for (const auto& [name, path] : tools) {
        SCOPED_TRACE(name);
        const Outcome help = run(toolLine(path) + " --help");
        ASSERT_EQ(help.status, 0) << help.text;
        std::vector<std::string> helpWords = wordsOf(help.text);
        ASSERT_GT(helpWords.size(), 20u);
        ASSERT_EQ(helpWords.front(), "usage:");
        helpWords.erase(helpWords.begin());

        std::ifstream file(fs::path(VORNAK_MAN_DIR) / (name + ".1"));
        ASSERT_TRUE(file) << "no manual page " << name << ".1 in " << VORNAK_MAN_DIR;
        const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string title = name;
        for (char& c : title)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(page.rfind(".TH " + title + " 1 ", 0), 0u) << page;
        EXPECT_NE(page.find(".SH NAME\n" + std::regex_replace(name, std::regex("-"), "\\-") + " \\- "), std::string::npos)
            << page;
        EXPECT_EQ(manPageWords(page), helpWords) << page;
    }
}
