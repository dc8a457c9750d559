// Runs the built carvimg binary on small memory images and checks its output file, messages and
// exit code; where a read fault must be injected, runs the copy in-process on a failing stream.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "carvimg/carvimg.h"
#include "testsupport/capture_output.h"
#include "testsupport/run_program.h"
#include "testsupport/temp_folder.h"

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

using testsupport::RunResult;

constexpr int kTimeLimitMs = 60000;

class CarvimgCommand : public ::testing::Test {
  public:
    fs::path path(const char* name) const { return work_.path() / name; }

    RunResult run(const std::vector<std::string>& args, const std::string& stdinText = "") {
        return testsupport::runProgram(CARVIMG_BIN, args, stdinText, kTimeLimitMs);
    }

    // `input` is a shell fragment placed before the command, e.g. "umask 027;" or a pipe.
    RunResult runWithInput(const std::string& input, const std::vector<std::string>& args) {
        std::vector<std::string> shellArgs = {"-c", input + " \"$@\"", "sh", CARVIMG_BIN};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return testsupport::runProgram("/bin/sh", shellArgs, "", kTimeLimitMs);
    }

    // Runs a shell script with the work folder as $1 and returns its exit status.
    int runScript(const std::string& script) {
        return testsupport::runProgram("/bin/sh", {"-c", script, "sh", work_.path().string()}, "",
                                       kTimeLimitMs)
            .exitCode;
    }

    // Names in the work folder apart from the given ones.
    std::vector<std::string> otherFiles(std::initializer_list<std::string> known) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_.path())) {
            std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                names.push_back(name);
            }
        }
        return names;
    }

    testsupport::TempFolder work_{"carvimg-test"};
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
    RunResult result = throughPipe ? test.run({"/dev/stdin", c.page, output},
                                              std::string(memory.begin(), memory.end()))
                                   : test.run({input, c.page, output});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    // An empty copy is warned about on standard error; its text has a test of its own.
    EXPECT_EQ(result.err.empty(), c.start < c.inputBytes) << result.err;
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

TEST_F(CarvimgCommand, PagePastTheEndGivesEmptyOutputWithWarning) {
    const struct {
        size_t inputBytes;
        const char* page;
        bool throughPipe;
        const char* warning; // after "carvimg: warning: the driver image of page "
    } cases[] = {
        {0x20000, "20", false,
         "20 would start at 0x2E000, at or past the end of the input (131072 bytes); the highest "
         "page whose driver image starts inside it is 11; the output is empty\n"},
        // Starting exactly at the end is past it too; the page before still holds one byte.
        {0x1E000, "10", true,
         "10 would start at 0x1E000, at or past the end of the input (122880 bytes); the highest "
         "page whose driver image starts inside it is F; the output is empty\n"},
        // The highest page is FF at most, whatever the page argument wrapped from.
        {0x10D000, "-1", false,
         "FF would start at 0x10D000, at or past the end of the input (1101824 bytes); the "
         "highest page whose driver image starts inside it is FE; the output is empty\n"},
        {0xE000, "0", true,
         "0 would start at 0xE000, at or past the end of the input (57344 bytes); no page's "
         "driver image starts inside it; the output is empty\n"},
        {0, "0", false,
         "0 would start at 0xE000, at or past the end of the input (0 bytes); no page's driver "
         "image starts inside it; the output is empty\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + (c.throughPipe ? " through a pipe" : ""));
        const Bytes memory = memoryImage(c.inputBytes);
        writeFile(path("memory.img"), memory);
        writeFile(path("driver.bin"), Bytes{'o', 'l', 'd'}); // replaced by the empty copy
        RunResult result = c.throughPipe
                               ? run({"/dev/stdin", c.page, path("driver.bin")},
                                     std::string(memory.begin(), memory.end()))
                               : run({path("memory.img"), c.page, path("driver.bin")});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  std::string("carvimg: warning: the driver image of page ") + c.warning);
        EXPECT_EQ(readFile(path("driver.bin")), Bytes{});
    }
    // A page that starts on the last byte of the input copies that byte, without a word.
    writeFile(path("memory.img"), memoryImage(0x1E001));
    expectRun(run({path("memory.img"), "10", path("driver.bin")}), 0, "");
    EXPECT_EQ(readFile(path("driver.bin")).size(), 1u);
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
    // Not a regular file: nothing to lose (an empty input, so the empty copy is warned about).
    RunResult devices = run({"/dev/null", "0", "/dev/null"});
    EXPECT_EQ(devices.exitCode, 0);
    EXPECT_EQ(devices.out, "");
    EXPECT_NE(devices.err.find("(0 bytes)"), std::string::npos) << devices.err;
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

unsigned permissionBits(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

const Bytes kOldOutput = {'o', 'l', 'd', ' ', 0x00, 0x1A, '\n'};

// The input holds more than one copy block behind the start of the driver image, so that a
// write fault strikes in the middle of the copy.
constexpr size_t kMultiBlockImageBytes = 0xE000 + 3 * 1024 * 1024;

struct FailedCopyCase {
    const char* name;
    const char* shellPrefix; // put before the command
    const char* input;       // a name in the work folder
    const char* message;
};

TEST_F(CarvimgCommand, FailedCopyKeepsExistingOutputAndLeavesNothingBehind) {
    writeFile(path("memory.img"), memoryImage(kMultiBlockImageBytes));
    fs::create_directory(path("folder"));
    const FailedCopyCase cases[] = {
        // A folder opens for reading but every read of it fails.
        {"folder as input", "", "folder", "File read failed\n"},
        // Writes beyond 4 KiB fail as on a full disk; the signal for it stays ignored.
        {"write fails part-way", "trap '' XFSZ; ulimit -f 8;", "memory.img", "File write failed\n"},
    };
    for (const FailedCopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("driver.bin"), kOldOutput);
        fs::permissions(path("driver.bin"), fs::perms(0604));
        expectRun(runWithInput(c.shellPrefix, {path(c.input), "0", path("driver.bin")}), 3,
                  c.message);
        EXPECT_EQ(readFile(path("driver.bin")), kOldOutput);
        EXPECT_EQ(permissionBits(path("driver.bin")), 0604u);
        EXPECT_EQ(otherFiles({"memory.img", "folder", "driver.bin"}), std::vector<std::string>{});

        fs::remove(path("driver.bin"));
        expectRun(runWithInput(c.shellPrefix, {path(c.input), "0", path("driver.bin")}), 3,
                  c.message);
        EXPECT_EQ(otherFiles({"memory.img", "folder"}), std::vector<std::string>{});
    }
}

TEST_F(CarvimgCommand, FullDiskKeepsExistingOutput) {
    // A private mount of a tiny memory file system, filled up; it ends with the script.
    const std::string script =
        "unshare --user --map-root-user --mount sh -c '\n"
        "  mkdir \"$1/disk\" && mount -t tmpfs -o size=64k tmpfs \"$1/disk\" || exit 77\n"
        "  cp \"$1/old.bin\" \"$1/disk/driver.bin\" && chmod 604 \"$1/disk/driver.bin\"\n"
        "  cat /dev/zero >\"$1/disk/filler\" 2>/dev/null\n"
        "  \"$2\" \"$1/memory.img\" 0 \"$1/disk/driver.bin\" >\"$1/stdout.txt\"\n"
        "  echo $? >\"$1/status.txt\"\n"
        "  cp \"$1/disk/driver.bin\" \"$1/kept.bin\"\n"
        "  stat -c %a \"$1/disk/driver.bin\" >\"$1/mode.txt\"\n"
        "  ls -A \"$1/disk\" >\"$1/listing.txt\"\n"
        "' sh \"$1\" " +
        quoted(CARVIMG_BIN) + " 2>/dev/null";
    writeFile(path("old.bin"), kOldOutput);
    // A short copy fails only when the stream is flushed on closing; a long one already while
    // writing.
    for (size_t inputBytes : {size_t{0xE000 + 100}, kMultiBlockImageBytes}) {
        SCOPED_TRACE(inputBytes);
        writeFile(path("memory.img"), memoryImage(inputBytes));
        int status = runScript(script);
        if (status == 77 || !fs::exists(path("status.txt"))) {
            GTEST_SKIP() << "no private mount of a small file system here";
        }
        auto text = [&](const char* name) {
            Bytes bytes = readFile(path(name));
            return std::string(bytes.begin(), bytes.end());
        };
        EXPECT_EQ(text("stdout.txt"), "File write failed\n");
        EXPECT_EQ(text("status.txt"), "3\n");
        EXPECT_EQ(readFile(path("kept.bin")), kOldOutput);
        EXPECT_EQ(text("mode.txt"), "604\n");
        EXPECT_EQ(text("listing.txt"), "driver.bin\nfiller\n");
        for (const char* name :
             {"stdout.txt", "status.txt", "kept.bin", "mode.txt", "listing.txt"}) {
            fs::remove(path(name));
        }
        fs::remove(path("disk"));
    }
}

// A memory image stream that delivers `goodBytes` bytes and then fails.
struct FailingInput {
    size_t goodBytes;
    size_t delivered = 0;
};

ssize_t readFailingInput(void* cookie, char* buffer, size_t size) {
    auto* input = static_cast<FailingInput*>(cookie);
    size_t left = input->goodBytes - input->delivered;
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    size_t count = std::min(size, left);
    std::fill(buffer, buffer + count, static_cast<char>(0x5A));
    input->delivered += count;
    return static_cast<ssize_t>(count);
}

TEST_F(CarvimgCommand, InputFailingPartWayKeepsExistingOutput) {
    const size_t failAfter[] = {
        0x1000,                 // while the input is skipped up to the image (no seek on it)
        0xE000 + 2 * (1 << 20), // after two copy blocks were written
    };
    for (size_t goodBytes : failAfter) {
        SCOPED_TRACE(goodBytes);
        for (bool outputExists : {true, false}) {
            fs::remove(path("driver.bin"));
            if (outputExists) {
                writeFile(path("driver.bin"), kOldOutput);
            }
            FailingInput state{goodBytes};
            cookie_io_functions_t functions{};
            functions.read = readFailingInput;
            FILE* input = fopencookie(&state, "rb", functions);
            ASSERT_NE(input, nullptr);
            const testsupport::OutputCapture messages;
            EXPECT_EQ(carveImage(input, 0, path("driver.bin").c_str(), messages.file(),
                                 messages.file()),
                      3);
            fclose(input);
            const std::string said = messages.text();
            EXPECT_EQ(said.substr(0, said.find('\n') + 1), "File read failed\n");
            EXPECT_EQ(fs::exists(path("driver.bin")), outputExists);
            if (outputExists) {
                EXPECT_EQ(readFile(path("driver.bin")), kOldOutput);
                EXPECT_EQ(otherFiles({"driver.bin"}), std::vector<std::string>{});
            } else {
                EXPECT_EQ(otherFiles({}), std::vector<std::string>{});
            }
        }
    }
}

TEST_F(CarvimgCommand, ReplacedOutputKeepsItsPermissionsAndLinks) {
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("memory.img"), memory);
    const Bytes driverImage = tail(memory, 0xE000);

    writeFile(path("driver.bin"), kOldOutput);
    fs::permissions(path("driver.bin"), fs::perms(0604));
    expectRun(run({path("memory.img"), "0", path("driver.bin")}), 0, "");
    EXPECT_EQ(readFile(path("driver.bin")), driverImage);
    EXPECT_EQ(permissionBits(path("driver.bin")), 0604u);

    // A new output gets the permissions the creation mask leaves.
    expectRun(runWithInput("umask 027;", {path("memory.img"), "0", path("new.bin")}), 0, "");
    EXPECT_EQ(permissionBits(path("new.bin")), 0640u);

    // Links stay links: the file they lead to gets the driver image, in its own folder.
    fs::create_directory(path("images"));
    writeFile(path("images/target.bin"), kOldOutput);
    fs::create_symlink("images/target.bin", path("link.bin"));
    fs::create_symlink("images/later.bin", path("dangling.bin"));
    for (const char* link : {"link.bin", "dangling.bin"}) {
        SCOPED_TRACE(link);
        expectRun(run({path("memory.img"), "0", path(link)}), 0, "");
        EXPECT_TRUE(fs::is_symlink(path(link)));
        EXPECT_EQ(readFile(path(link)), driverImage);
    }
    EXPECT_EQ(readFile(path("images/target.bin")), driverImage);
    // A failed copy through a link leaves the file it leads to as it was.
    fs::create_directory(path("folder"));
    writeFile(path("images/target.bin"), kOldOutput);
    expectRun(run({path("folder"), "0", path("link.bin")}), 3, "File read failed\n");
    EXPECT_EQ(readFile(path("images/target.bin")), kOldOutput);
    std::vector<std::string> images;
    for (const auto& entry : fs::directory_iterator(path("images"))) {
        images.push_back(entry.path().filename().string());
    }
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images, (std::vector<std::string>{"later.bin", "target.bin"}));

    // Another user's file stays theirs when a privileged user replaces it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("driver.bin").c_str(), 65534, 65534), 0);
        expectRun(run({path("memory.img"), "0", path("driver.bin")}), 0, "");
        struct stat st {};
        ASSERT_EQ(stat(path("driver.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(permissionBits(path("driver.bin")), 0604u);
    }
}

// A command prefix that runs carvimg as an unprivileged user: as root, as nobody. Empty when
// the test already runs unprivileged; false when it cannot.
bool unprivilegedPrefix(CarvimgCommand& test, std::string& prefix) {
    prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    return prefix.empty() || test.runScript(prefix + " true") == 0;
}

TEST_F(CarvimgCommand, OutputsTheUserMayNotReplace) {
    // Permissions bind only an unprivileged user.
    std::string asUser;
    if (!unprivilegedPrefix(*this, asUser)) {
        GTEST_SKIP() << "cannot run as an unprivileged user";
    }
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("memory.img"), memory);
    fs::create_directory(path("locked"));
    writeFile(path("locked/open.bin"), kOldOutput);
    writeFile(path("locked/read-only.bin"), kOldOutput);
    fs::permissions(path("locked/open.bin"), fs::perms(0666));
    fs::permissions(path("locked/read-only.bin"), fs::perms(0444));
    fs::permissions(path("locked"), fs::perms(0555));
    fs::permissions(work_.path(), fs::perms(0755));
    fs::permissions(path("memory.img"), fs::perms(0644));

    // No file can be made in the folder: a new output fails to open as before, and an existing
    // writable one is written in place as before.
    expectRun(runWithInput(asUser, {path("memory.img"), "0", path("locked/new.bin")}), 2,
              "File open failed\n");
    expectRun(runWithInput(asUser, {path("memory.img"), "0", path("locked/open.bin")}), 0, "");
    EXPECT_EQ(readFile(path("locked/open.bin")), tail(memory, 0xE000));
    // A file the user may not write is not replaced behind its back.
    expectRun(runWithInput(asUser, {path("memory.img"), "0", path("locked/read-only.bin")}), 2,
              "File open failed\n");
    EXPECT_EQ(readFile(path("locked/read-only.bin")), kOldOutput);

    std::vector<std::string> locked;
    for (const auto& entry : fs::directory_iterator(path("locked"))) {
        locked.push_back(entry.path().filename().string());
    }
    std::sort(locked.begin(), locked.end());
    EXPECT_EQ(locked, (std::vector<std::string>{"open.bin", "read-only.bin"}));
    fs::permissions(path("locked"), fs::perms(0755));
}

TEST_F(CarvimgCommand, StandardOutputOntoAFileIsWrittenInPlace) {
    // /dev/stdout is a stream already open, not a file to replace. Unprivileged, so that a fault
    // here cannot replace the system's /dev/stdout.
    std::string asUser;
    if (!unprivilegedPrefix(*this, asUser)) {
        GTEST_SKIP() << "cannot run as an unprivileged user";
    }
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("memory.img"), memory);
    fs::permissions(work_.path(), fs::perms(0755));
    fs::permissions(path("memory.img"), fs::perms(0644));
    // The file lies in a folder where a temporary file could be made.
    fs::create_directory(path("out"));
    fs::permissions(path("out"), fs::perms(0777));
    writeFile(path("out/driver.bin"), kOldOutput);
    fs::permissions(path("out/driver.bin"), fs::perms(0666));
    struct stat before {};
    ASSERT_EQ(stat(path("out/driver.bin").c_str(), &before), 0);
    EXPECT_EQ(runScript(asUser + " " + quoted(CARVIMG_BIN) +
                        " \"$1/memory.img\" 0 /dev/stdout >\"$1/out/driver.bin\""),
              0);
    struct stat after {};
    ASSERT_EQ(stat(path("out/driver.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(path("out/driver.bin")), tail(memory, 0xE000));
}

TEST_F(CarvimgCommand, SignalDuringCopyLeavesNoTemporaryFile) {
    // The input pipe stays open and empty, so carvimg waits in the copy until the signal ends it.
    writeFile(path("driver.bin"), kOldOutput);
    RunResult result =
        runWithInput("sleep 2 | timeout -s TERM 0.5", {"/dev/stdin", "0", path("driver.bin")});
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_EQ(readFile(path("driver.bin")), kOldOutput);
    EXPECT_EQ(otherFiles({"driver.bin"}), std::vector<std::string>{});
}

TEST_F(CarvimgCommand, HelpAndVersionOnlyAsFirstArgument) {
    const std::string helpStart = std::string(kUsage) +
                                  "       carvimg -find filename.bin\n"
                                  "\nCuts the driver image out of a full memory image";
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        RunResult help = run({option});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.substr(0, helpStart.size()), helpStart);
        EXPECT_TRUE(help.out.ends_with("\n\nSee the manual page: man carvimg\n")) << help.out;
        EXPECT_EQ(help.err, "");
    }
    expectRun(run({"--version"}), 0, "carvimg " KIT_VERSION "\n");

    // Elsewhere they are plain arguments; a file named --help is reached as ./--help.
    const Bytes memory = memoryImage(0x10000);
    writeFile(path("--help"), memory);
    expectRun(runWithInput("cd " + quoted(work_.path().string()) + " &&",
                           {"./--help", "0", "./--version"}),
              0, "");
    EXPECT_EQ(readFile(path("--version")), tail(memory, 0xE000));
    expectRun(run({path("memory.img"), "--help", path("driver.bin")}), 1, kUsage);
}

} // namespace
