// Runs the built carvimg binary on small memory images and checks its output file, messages and
// exit code.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const char kUsage[] = "Usage: carvimg filename.bin xpc newfilename.bin\n";

// Every byte value occurs, among them the ones a text-mode stream would change or stop at:
// 0x0D, 0x0A, 0x1A and 0x00.
Bytes memoryImage(size_t size) {
    Bytes bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

Bytes tail(const Bytes& bytes, size_t from) {
    return from >= bytes.size() ? Bytes{} : Bytes(bytes.begin() + from, bytes.end());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    result += '\'';
    return result;
}

std::string commandLine(const std::vector<std::string>& args) {
    std::string command = quoted(CARVIMG_BIN);
    for (const std::string& arg : args) {
        command += ' ';
        command += quoted(arg);
    }
    return command;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class CarvimgCommand : public ::testing::Test {
  public:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "carvimg-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const char* name) const { return dir_ / name; }

    // `input` is a shell fragment placed before the command, e.g. "cat file |".
    RunResult runWithInput(const std::string& input, const std::vector<std::string>& args) {
        fs::path out = dir_ / "stdout.txt";
        fs::path err = dir_ / "stderr.txt";
        std::string command = input;
        command += ' ';
        command += commandLine(args);
        command += " >";
        command += quoted(out.string());
        command += " 2>";
        command += quoted(err.string());
        int status = std::system(command.c_str());
        RunResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        Bytes outBytes = readFile(out);
        Bytes errBytes = readFile(err);
        result.out.assign(outBytes.begin(), outBytes.end());
        result.err.assign(errBytes.begin(), errBytes.end());
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    RunResult run(const std::vector<std::string>& args) { return runWithInput("", args); }

    // Names in the work folder apart from the given ones.
    std::vector<std::string> otherFiles(std::initializer_list<std::string> known) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                names.push_back(name);
            }
        }
        return names;
    }

    fs::path dir_;
};

void expectRun(const RunResult& result, int exitCode, const std::string& message) {
    EXPECT_EQ(result.exitCode, exitCode);
    EXPECT_EQ(result.out, message);
    EXPECT_EQ(result.err, "");
}

// The highest page starts at 0x10D000; the image reaches a little past it.
constexpr size_t kLargeImageBytes = 0x10D000 + 0x100;

TEST_F(CarvimgCommand, PageArgumentSelectsStartOffsetWithoutWrap) {
    const Bytes memory = memoryImage(kLargeImageBytes);
    writeFile(path("memory.img"), memory);
    const struct {
        const char* argument;
        uint32_t start;
    } cases[] = {
        {"0", 0xE000},
        {"10", 0x1E000},
        {"0x7e", 0x8C000},
        {"7E", 0x8C000},
        {"7e", 0x8C000},
        {"3g", 0x11000},
        {"-1", 0x10D000},
        // Page 0xFF: neither the unreduced 0x1FF nor an offset wrapped at 1 MiB.
        {"1FF", 0x10D000},
        {"F2", 0x100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        fs::remove(path("driver.bin"));
        expectRun(run({path("memory.img"), c.argument, path("driver.bin")}), 0, "");
        EXPECT_EQ(readFile(path("driver.bin")), tail(memory, c.start));
    }
}

struct CopyCase {
    const char* name;
    size_t inputBytes;
    const char* page;
    size_t start;
};

// Cuts from a fresh memory image, read as a file or through a pipe, and checks the copy.
void expectCopyFrom(CarvimgCommand& test, const CopyCase& c, bool throughPipe) {
    SCOPED_TRACE(c.name);
    const Bytes memory = memoryImage(c.inputBytes);
    const std::string input = test.path("memory.img");
    const std::string output = test.path("driver.bin");
    writeFile(input, memory);
    RunResult result = throughPipe ? test.runWithInput("cat " + quoted(input) + " |",
                                                       {"/dev/stdin", c.page, output})
                                   : test.run({input, c.page, output});
    expectRun(result, 0, "");
    EXPECT_EQ(readFile(output), tail(memory, c.start));
}

TEST_F(CarvimgCommand, CopiesFromStartOffsetToEndOfInput) {
    const CopyCase cases[] = {
        {"64 KiB input, page 0: its last 8 KiB", 0x10000, "0", 0xE000},
        {"start offset equal to the length: empty", 0x1E000, "10", 0x1E000},
        {"start offset beyond the end: empty", 0x10000, "10", 0x1E000},
        {"empty input", 0, "0", 0xE000},
    };
    for (const CopyCase& c : cases) {
        expectCopyFrom(*this, c, false);
    }
}

TEST_F(CarvimgCommand, IgnoresFourthArgument) {
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("memory.img"), memory);
    expectRun(run({path("memory.img"), "0", path("driver.bin"), path("extra.bin"), "more"}), 0, "");
    EXPECT_EQ(readFile(path("driver.bin")), tail(memory, 0xE000));
    EXPECT_FALSE(fs::exists(path("extra.bin")));
}

TEST_F(CarvimgCommand, ReplacesExistingOutput) {
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("memory.img"), memory);
    writeFile(path("driver.bin"), Bytes(0x5000, 0xAA)); // longer than what is copied
    expectRun(run({path("memory.img"), "0", path("driver.bin")}), 0, "");
    EXPECT_EQ(readFile(path("driver.bin")), tail(memory, 0xE000));
}

TEST_F(CarvimgCommand, UsageMessageCreatesNoFile) {
    writeFile(path("memory.img"), memoryImage(0x10000));
    const std::string input = path("memory.img");
    const std::string output = path("driver.bin");
    const std::vector<std::vector<std::string>> argumentLists = {
        {},
        {input},
        {input, "10"},
        // No hexadecimal number in the page argument.
        {input, "zz", output},
        {input, "", output},
        {input, "-", output},
    };
    for (const auto& args : argumentLists) {
        SCOPED_TRACE(commandLine(args));
        RunResult result = run(args);
        expectRun(result, 1, kUsage);
        EXPECT_EQ(otherFiles({"memory.img"}), std::vector<std::string>{});
    }
}

TEST_F(CarvimgCommand, MissingInputKeepsExistingOutput) {
    const Bytes kept = {'k', 'e', 'p', 't', 0x00, 0x1A};
    writeFile(path("driver.bin"), kept);
    expectRun(run({path("no-such.img"), "10", path("driver.bin")}), 2, "File open failed\n");
    EXPECT_EQ(readFile(path("driver.bin")), kept);

    expectRun(run({path("no-such.img"), "10", path("new.bin")}), 2, "File open failed\n");
    EXPECT_FALSE(fs::exists(path("new.bin")));
}

TEST_F(CarvimgCommand, OutputThatIsTheInputKeepsTheMemoryImage) {
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("memory.img"), memory);
    fs::create_hard_link(path("memory.img"), path("linked.img"));
    for (const char* output : {"memory.img", "linked.img"}) {
        expectRun(run({path("memory.img"), "0", path(output)}), 2, "File open failed\n");
        EXPECT_EQ(readFile(path("memory.img")), memory) << output;
    }
    // Not a regular file: nothing to lose.
    expectRun(run({"/dev/null", "0", "/dev/null"}), 0, "");
}

TEST_F(CarvimgCommand, UnopenableOutputFails) {
    writeFile(path("memory.img"), memoryImage(0x10000));
    expectRun(run({path("memory.img"), "0", path("no-such-folder/driver.bin")}), 2,
              "File open failed\n");
}

TEST_F(CarvimgCommand, PipeInputGivesSameBytesAsFile) {
    const CopyCase cases[] = {
        // More than one copy block is discarded before the image starts.
        {"page 0xFF", kLargeImageBytes, "ff", 0x10D000},
        {"page 0", 0x10000, "0", 0xE000},
        {"pipe ends before the start offset", 0x10000, "10", 0x1E000},
    };
    for (const CopyCase& c : cases) {
        expectCopyFrom(*this, c, true);
    }
}

TEST_F(CarvimgCommand, FullOutputDeviceReportsWriteFailure) {
    // A short copy fails only when the stream is flushed on closing; a long one already while
    // writing.
    for (size_t inputBytes : {size_t{0xE000 + 100}, size_t{0xE000 + 3 * 1024 * 1024}}) {
        SCOPED_TRACE(inputBytes);
        writeFile(path("memory.img"), memoryImage(inputBytes));
        expectRun(run({path("memory.img"), "0", "/dev/full"}), 3, "File write failed\n");
    }
}

TEST_F(CarvimgCommand, UnreadableInputReportsReadFailure) {
    // A folder opens for reading but every read of it fails.
    fs::create_directory(path("folder"));
    expectRun(run({path("folder"), "0", path("driver.bin")}), 3, "File read failed\n");
}

} // namespace
