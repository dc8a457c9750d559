// drvlens --json end to end: on every image, the document parses, matches its published schema and
// holds the text report of the same image, value for value; a refusal holds the text report's
// message and exit status.
#include <gtest/gtest.h>

#include "json_reading.h"
#include "test_support.h"
#include "testsupport/validate_json.h"

namespace {

std::string sample(const std::string& name) {
    return std::string(DRVLENS_SAMPLES_DIR) + "/" + name;
}

// Runs the text report and the JSON report with the same arguments after the option; empty when
// they agree, else what differs.
std::string compareRuns(const std::vector<std::string>& args, const std::string& path) {
    RunResult text = runDrvlensBinary(args, 60);
    std::vector<std::string> jsonArgs = {"--json"};
    jsonArgs.insert(jsonArgs.end(), args.begin(), args.end());
    RunResult json = runDrvlensBinary(jsonArgs, 60);
    if (!json.err.empty()) {
        return "standard error: " + json.err;
    }
    if (std::string faults = testsupport::checkJsonSchema("drvlens-report", json.out).faults;
        !faults.empty()) {
        return "against its schema: " + faults;
    }
    return compareJsonWithText(path, json.out, json.exitCode, text.out, text.exitCode);
}

TEST(DrvlensJson, WorkedExampleDocument) {
    RunResult run = runDrvlensBinary({"--json", sample("example.bin")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(
        run.out,
        "{\"version\": 1, \"file\": \"" + sample("example.bin") +
            "\", \"table\": {\"page\": 16, \"address\": 57344, \"last_address\": 57369, "
            "\"table_version\": 1, \"driver_count\": 1}, \"bytes_required\": 54, "
            "\"bytes_used\": 194, \"drivers\": [{\"index\": 0, \"device_type\": "
            "\"ETHERNET\", \"vendor\": \"SMSC\", \"driver_version\": \"1.2\", \"length\": "
            "28, \"page\": 16, \"first_address\": 57510, \"last_address\": 57537, "
            "\"bad_calls\": [{\"from\": 57514, \"to\": 256}], \"wrong_returns\": [{\"kind\": "
            "\"ret_in_api\", \"function\": 57536, \"at\": 57537}], \"entry_points\": "
            "[{\"name\": \"pld_init\", \"address\": 57510, \"length\": 8}, {\"name\": "
            "\"pld_open\", \"address\": null, \"length\": null}, {\"name\": \"pld_ioctl\", "
            "\"address\": 57536, \"length\": 2}, {\"name\": \"pld_tick\", \"address\": "
            "null, \"length\": null}, {\"name\": \"pld_write\", \"address\": null, "
            "\"length\": null}, {\"name\": \"pld_read\", \"address\": null, \"length\": "
            "null}, {\"name\": \"pld_close\", \"address\": null, \"length\": null}], "
            "\"functions\": [{\"address\": 57520, \"length\": 3}], \"gaps\": [{\"from\": "
            "57518, \"to\": 57520, \"length\": 2, \"bytes\": \"0000\"}, {\"from\": 57523, "
            "\"to\": 57536, \"length\": 13, \"bytes\": \"ffffffffffffffffffffffffff\"}]}]}\n");
    EXPECT_EQ(run.err, "");
}

struct ImageCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

TEST(DrvlensJson, AgreesWithTheTextReport) {
    // Every warning, names by number, a driver without code, and a refusal in the middle of the
    // map after a driver's box.
    ImageBuilder warnings;
    warnings.header(2, 3, 0x10)
        .driver(0, 7, 0x0923, 0x10, {0xE0A6, 0, 0, 0xE0C0})
        .driver(1, 2, 0x0100, 0x22, {})
        .driver(2, 1, 0x0421, 0x0F, {0, 0, 0, 0, 0, 0, 0xF0A6})
        .place(0xA6, {0xCD, 0x00, 0x01, 0xCD, 0xB0, 0xE0, 0xC9})
        .place(0xB0, {0x00, 0xED, 0x45})
        .place(0xC0, {0xED, 0x45});
    ImageBuilder beyondFile;
    beyondFile.header(1, 2, 0x10)
        .driver(0, 1, 0, 0x10, {0xE0A6})
        .driver(1, 1, 0, 0x10, {0xE0B0})
        .place(0xA6, {0xC9});
    std::vector<uint8_t> shortFile = ImageBuilder().header(1, 0, 0x10).bytes;
    shortFile.resize(165);
    const ImageCase cases[] = {
        {"warnings", warnings.bytes},
        {"code beyond the file", beyondFile.bytes},
        {"call chains", benchImage(BenchImage::CallChains)},
        {"gaps", benchImage(BenchImage::Gaps)},
        {"call ladders", ladderImage(0x10000, 8, 2000)},
        {"one call ladder in 1 MiB", ladderImage(size_t{1} << 20, 1, 2000)},
        {"empty file", {}},
        {"short file", shortFile},
        {"nine drivers", ImageBuilder().header(1, 9, 0x10).bytes},
        {"entry points outside the window",
         ImageBuilder().header(1, 2, 0x10).driver(0, 1, 0, 0x10, {0x1234, 0, 0xDFFF}).bytes},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeTempFile("image.bin", c.bytes);
        EXPECT_EQ(compareRuns({path}, path), "");
    }
    for (const char* name : {"example.bin", "two-pages.bin", "wrong-returns.bin",
                             "memory/board-memory.img", "no-such-file.bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(compareRuns({sample(name)}, sample(name)), "");
    }
}

TEST(DrvlensJson, OptionOnlyAsTheFirstArgument) {
    const std::string path = sample("example.bin");
    // No file after it: the usage refusal; arguments after the file are ignored.
    EXPECT_EQ(compareRuns({}, ""), "");
    EXPECT_EQ(compareRuns({path, "more"}, path), "");
    RunResult usage = runDrvlensBinary({"--json"});
    EXPECT_EQ(usage.out,
              "{\"version\": 1, \"error\": \"Usage: drvlens filename.bin\", \"status\": 1}\n");
    EXPECT_EQ(usage.exitCode, 1);

    // After the file name it is an ignored argument; before --help, --help is the file name.
    RunResult text = runDrvlensBinary({path});
    EXPECT_EQ(runDrvlensBinary({path, "--json"}).out, text.out);
    RunResult help = runDrvlensBinary({"--json", "--help"});
    EXPECT_EQ(help.out, "{\"version\": 1, \"error\": \"File open failed\", \"status\": 2}\n");
    EXPECT_EQ(help.exitCode, 2);

    // A file really named --json is reached by any path other than the bare name.
    std::string example = readTextFile(path);
    std::string named =
        writeTempFile("--json", std::vector<uint8_t>(example.begin(), example.end()));
    RunResult file = runDrvlensBinary({named});
    EXPECT_EQ(file.exitCode, 0);
    EXPECT_TRUE(file.out.starts_with("Overview of preloaded drivers contained in " + named + "\n"));
    EXPECT_EQ(compareRuns({named}, named), "");
}

#ifndef _WIN32
// Windows file names cannot hold quotes, backslashes or control characters.
TEST(DrvlensJson, FileNamesOfAnyBytesStayValidJson) {
    std::string example = readTextFile(sample("example.bin"));
    const struct {
        std::string name;
        std::string inJson; // the name as the document's string holds it
    } cases[] = {
        {"quote\" and backslash\\.bin", "quote\" and backslash\\.bin"},
        {"tab\tand line\nend.bin", "tab\tand line\nend.bin"},
        {"caf\xC3\xA9.bin", "caf\xC3\xA9.bin"},
        {"byte \xFF\xC3.bin", "byte \xEF\xBF\xBD\xEF\xBF\xBD.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path =
            writeTempFile(c.name, std::vector<uint8_t>(example.begin(), example.end()));
        RunResult run = runDrvlensBinary({"--json", path});
        EXPECT_EQ(run.exitCode, 0);
        JsonValue document;
        std::string problem;
        ASSERT_TRUE(parseJson(run.out, document, problem)) << problem;
        ASSERT_EQ(document.members.at(1).key, "file");
        std::string folder = path.substr(0, path.rfind('/') + 1);
        EXPECT_EQ(document.members.at(1).value.text, folder + c.inJson);
    }
}
#endif

} // namespace
