// The code scanner on small images: how functions end, calls, bad calls, the end of the file,
// call cycles and call graphs too large to walk path by path.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "plain_rescan.h"
#include "scanner.h"
#include "test_support.h"

namespace {

using Entries = std::vector<std::pair<uint16_t, uint16_t>>;

Entries entriesOf(const AddressTable& table) {
    return Entries(table.begin(), table.end());
}

ImageFile imageOf(std::vector<uint8_t> bytes) {
    return ImageFile{std::move(bytes)};
}

// An image whose code lies in page delta 0: address A at image offset A - 0xE000.
ImageFile codeAt(uint16_t start, std::vector<uint8_t> code) {
    ImageBuilder builder;
    builder.place(start - kWindowBase, std::move(code));
    return imageOf(builder.bytes);
}

struct ScanCase {
    const char* name;
    std::vector<uint8_t> code;
    bool api;
    Entries functions;
    Entries badCalls;
    Entries retInApi;
    Entries lretInNonApi;
};

constexpr uint16_t A = 0xE0B0;

TEST(Scanner, FindsEndsCallsAndWarnings) {
    const ScanCase cases[] = {
        {"ret at start, api", {0xC9}, true, {{A, 1}}, {}, {{A, A}}, {}},
        {"ret at start, internal", {0xC9}, false, {{A, 1}}, {}, {}, {}},
        {"lret at start, api", {0xED, 0x45}, true, {{A, 2}}, {}, {}, {}},
        {"lret in internal function", {0x00, 0xED, 0x45}, false, {{A, 3}}, {}, {}, {{A, A + 1}}},
        {"0x45 not after 0xED, api", {0x3E, 0x45, 0xC9}, true, {{A, 3}}, {}, {{A, A + 2}}, {}},
        {"0x45 not after 0xED, internal", {0x3E, 0x45, 0xC9}, false, {{A, 3}}, {}, {}, {}},
        {"ed ed 45", {0xED, 0xED, 0x45}, true, {{A, 3}}, {}, {}, {}},
        {"ed then ret", {0xED, 0xC9}, true, {{A, 2}}, {}, {{A, A + 1}}, {}},
        {"bad call, address bytes read again",
         {0xCD, 0x00, 0x12, 0xC9},
         false,
         {{A, 4}},
         {{0x1200, A + 1}},
         {},
         {}},
        {"bad call whose address byte is a ret",
         {0xCD, 0xC9, 0x10},
         false,
         {{A, 2}},
         {{0x10C9, A + 1}},
         {},
         {}},
        {"bad call whose address bytes are an lret",
         {0xCD, 0xED, 0x45},
         false,
         {{A, 3}},
         {{0x45ED, A + 1}},
         {},
         {{A, A + 1}}},
        {"two calls to one target below the window: the first stays",
         {0xCD, 0x00, 0x08, 0x00, 0xCD, 0x00, 0x08, 0xC9},
         false,
         {{A, 8}},
         {{0x0800, A + 1}},
         {},
         {}},
        {"followed call",
         {0xCD, 0xC0, 0xE0, 0xC9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC9},
         false,
         {{A, 4}, {0xE0C0, 1}},
         {},
         {},
         {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile image = codeAt(A, c.code);
        DriverScan scan;
        resetDriverScan(scan, image);
        ASSERT_TRUE(scanFunction(image, A, 0, c.api, scan));
        EXPECT_EQ(entriesOf(scan.tables.functions), c.functions);
        EXPECT_EQ(entriesOf(scan.tables.badCalls), c.badCalls);
        EXPECT_EQ(entriesOf(scan.tables.retInApi), c.retInApi);
        EXPECT_EQ(entriesOf(scan.tables.lretInNonApi), c.lretInNonApi);
        EXPECT_TRUE(scan.tables.gaps.empty());
    }
}

TEST(Scanner, FollowsCallThroughAnAddressWhoseHighByteIsED) {
    // CALL 0xED00: the 0xED is an address byte, so the 0x45 after it is an ordinary byte.
    ImageFile image = codeAt(A, {0xCD, 0x00, 0xED, 0x45, 0xC9});
    image.bytes.resize(0xD01, 0);
    image.bytes[0xD00] = 0xC9;
    DriverScan scan;
    resetDriverScan(scan, image);
    ASSERT_TRUE(scanFunction(image, A, 0, true, scan));
    EXPECT_EQ(entriesOf(scan.tables.functions), (Entries{{A, 5}, {0xED00, 1}}));
}

TEST(Scanner, ReadsCodeOfOtherPages) {
    // Page delta 1: address 0xE020 lies at image offset 0x1020; delta -1: 0xE000 at 0xF000.
    ImageFile image = imageOf(std::vector<uint8_t>(0xF003, 0));
    image.bytes[0x1020] = 0xC9;
    image.bytes[0xF001] = 0xC9;
    DriverScan scan;
    resetDriverScan(scan, image);
    ASSERT_TRUE(scanFunction(image, 0xE020, 1, true, scan));
    ASSERT_TRUE(scanFunction(image, 0xE000, -1, true, scan));
    EXPECT_EQ(entriesOf(scan.tables.functions), (Entries{{0xE000, 2}, {0xE020, 1}}));
}

TEST(Scanner, ReadsOnInFileOrderPastOffset65535) {
    // Page delta -1 puts 0xEFFE at image offset 0xFFFE; the code goes on at offset 0x10000, not
    // back at 0. Its CALL below the window has its address bytes there and is read on as code.
    ImageFile image = imageOf(std::vector<uint8_t>(0x10003, 0));
    image.bytes[0] = 0xC9;
    image.bytes[1] = 0xC9;
    image.bytes[0xFFFF] = kOpCall;
    image.bytes[0x10000] = 0x00;
    image.bytes[0x10001] = 0x12;
    image.bytes[0x10002] = kOpRet;
    DriverScan scan;
    resetDriverScan(scan, image);
    ASSERT_TRUE(scanFunction(image, 0xEFFE, -1, true, scan));
    EXPECT_EQ(entriesOf(scan.tables.functions), (Entries{{0xEFFE, 5}}));
    EXPECT_EQ(entriesOf(scan.tables.badCalls), (Entries{{0x1200, 0xF000}}));
    EXPECT_EQ(entriesOf(scan.tables.retInApi), (Entries{{0xEFFE, 0xF002}}));
}

TEST(Scanner, EntryPointZeroScansNothing) {
    ImageFile image = codeAt(A, {0xC9});
    DriverScan scan;
    resetDriverScan(scan, image);
    EXPECT_TRUE(scanFunction(image, 0, 0, true, scan));
    EXPECT_TRUE(scan.tables.functions.empty());
}

TEST(Scanner, CodeBeyondTheEndOfTheFileFails) {
    struct {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t start;
    } cases[] = {
        {"start beyond the end", {0xC9}, A + 2},
        {"start at the end", {0xC9}, A + 1},
        {"no return before the end", {0x00, 0xED, 0x00}, A},
        {"call without address bytes", {0x00, 0xCD}, A},
        {"call with one address byte", {0x00, 0xCD, 0xE0}, A},
        {"call target beyond the end", {0xCD, 0x00, 0xF0, 0xC9}, A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile image = codeAt(A, c.code);
        DriverScan scan;
        resetDriverScan(scan, image);
        EXPECT_FALSE(scanFunction(image, c.start, 0, true, scan));
    }
}

// Functions placed back to back from 0xE0B0, function i made by `body(i)`.
ImageFile functionsBackToBack(int count, const std::function<std::vector<uint8_t>(int)>& body) {
    ImageBuilder builder;
    size_t offset = A - kWindowBase;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> code = body(i);
        builder.place(offset, code);
        offset += code.size();
    }
    return imageOf(builder.bytes);
}

std::vector<uint8_t> callTo(uint16_t target) {
    return {kOpCall, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)};
}

TEST(Scanner, CallCyclesEndAtTheFunctionBeingScanned) {
    // A calls itself.
    ImageFile self = codeAt(A, {0xCD, 0xB0, 0xE0, 0xC9});
    DriverScan scan;
    resetDriverScan(scan, self);
    ASSERT_TRUE(scanFunction(self, A, 0, true, scan));
    EXPECT_EQ(entriesOf(scan.tables.functions), (Entries{{A, 4}}));
    // Scanned as an entry point and again as a call target, both checks apply.
    EXPECT_EQ(entriesOf(scan.tables.retInApi), (Entries{{A, A + 3}}));

    // A calls B, B calls A.
    ImageFile pair = codeAt(A, {0xCD, 0xB4, 0xE0, 0xC9, 0xCD, 0xB0, 0xE0, 0xC9});
    resetDriverScan(scan, pair);
    ASSERT_TRUE(scanFunction(pair, A, 0, false, scan));
    EXPECT_EQ(entriesOf(scan.tables.functions), (Entries{{A, 4}, {A + 4, 4}}));
}

TEST(Scanner, CallGraphWithExponentiallyManyPathsFinishesAtOnce) {
    // 40 functions, each calling the next one twice: 2^40 paths.
    constexpr int kCount = 40;
    ImageFile image = functionsBackToBack(kCount + 1, [](int i) {
        if (i == kCount) {
            return std::vector<uint8_t>{kOpRet};
        }
        uint16_t next = static_cast<uint16_t>(A + 7 * (i + 1));
        std::vector<uint8_t> code = callTo(next);
        std::vector<uint8_t> again = callTo(next);
        code.insert(code.end(), again.begin(), again.end());
        code.push_back(kOpRet);
        return code;
    });
    DriverScan scan;
    resetDriverScan(scan, image);
    ASSERT_TRUE(scanFunction(image, A, 0, true, scan));
    ASSERT_EQ(scan.tables.functions.size(), kCount + 1u);
    EXPECT_EQ(scan.tables.functions.at(A), 7);
    EXPECT_EQ(scan.tables.functions.at(A + 7 * kCount), 1);
}

TEST(Scanner, ThousandsOfNestedCallsNeedNoDeepStack) {
    // Nearly the whole window of page 0 as a chain: each function calls the next one, which starts
    // right behind the call, so every function runs on to the single RET at the end of the window.
    constexpr int kCount = 2600;
    ImageFile image = functionsBackToBack(kCount + 1, [](int i) {
        return i == kCount ? std::vector<uint8_t>{kOpRet}
                           : callTo(static_cast<uint16_t>(A + 3 * (i + 1)));
    });
    image.bytes.resize(65536, 0);
    DriverScan scan;
    resetDriverScan(scan, image);
    ASSERT_TRUE(scanFunction(image, A, 0, true, scan));
    ASSERT_EQ(scan.tables.functions.size(), kCount + 1u);
    EXPECT_EQ(scan.tables.functions.at(A), 3 * kCount + 1);
    EXPECT_EQ(scan.tables.functions.at(A + 3 * 1000), 3 * (kCount - 1000) + 1);
}

// A random driver for the comparison below: code bytes rich in returns, LRET pairs and calls, in
// two stretches, 0xE000-0xE2FF and 0xED00-0xEDFF, with RET bytes between them. The places where a
// shortcut could go wrong are planted often: functions that start right behind a 0xED (a scan that
// comes through the 0xED takes the 0x45 there as LRET, one that starts there does not), calls into
// the middle of other functions, calls to 0xEDxx (the 0xED is an address byte), and calls below the
// window whose address bytes are RET, LRET or CALL bytes.
struct RandomDriver {
    std::vector<uint8_t> bytes;
    uint16_t entries[kEntryPointCount];
    int pageDelta;
};

RandomDriver randomDriver(std::mt19937& random) {
    constexpr size_t kLowCode = 0x300;
    constexpr size_t kHighCode = 0xD00;
    constexpr size_t kSize = 0xE00;
    const uint8_t interesting[] = {0xC9, 0xED, 0x45, 0xCD, 0xCD, 0xE0, 0xE1, 0xE2, 0x05, 0x10};
    const uint8_t badHighBytes[] = {0xC9, 0x45, 0xCD, 0x10, 0x00};
    RandomDriver driver{std::vector<uint8_t>(kSize, kOpRet), {}, 0};
    std::vector<uint8_t>& bytes = driver.bytes;
    auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
    auto anywhere = [&] {
        size_t at = random() % (kLowCode + 0x100);
        return at < kLowCode ? at : at - kLowCode + kHighCode;
    };
    auto behindAnEd = [&] {
        for (int tries = 0; tries < 64; ++tries) {
            size_t at = anywhere();
            if (at > 0 && bytes[at - 1] == kOpLretPrefix) {
                return at;
            }
        }
        return anywhere();
    };
    auto target = [&] {
        return static_cast<uint16_t>(kWindowBase + (random() % 2 ? behindAnEd() : anywhere()));
    };
    auto put = [&](size_t at, std::initializer_list<uint8_t> code) {
        for (uint8_t byte : code) {
            if (at < kSize) {
                bytes[at++] = byte;
            }
        }
    };

    for (size_t at = 0; at < kSize; ++at) {
        if (at < kLowCode || at >= kHighCode) {
            bytes[at] = random() % 3 == 0 ? static_cast<uint8_t>(random()) : pick(interesting);
        }
    }
    for (int i = 0; i < 40; ++i) {
        put(anywhere(), {kOpLretPrefix, kOpLretSuffix});
    }
    for (int i = 0; i < 12; ++i) {
        uint16_t to = target();
        put(anywhere(), {kOpCall, static_cast<uint8_t>(to), static_cast<uint8_t>(to >> 8)});
        put(anywhere(), {kOpCall, pick(interesting), pick(badHighBytes)});
    }
    for (uint16_t& entry : driver.entries) {
        entry = random() % 4 == 0 ? 0 : target();
    }
    // 16 pages away the offsets wrap to the same place.
    driver.pageDelta = static_cast<int>(random() % 3) * 16 - 16;
    return driver;
}

TEST(Scanner, MatchesScanningEveryCallAgainOnRandomCode) {
    // Every random driver that the plain definition gets through must give exactly its tables, and
    // fail exactly when it fails.
    std::mt19937 random(20240611);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        RandomDriver driver = randomDriver(random);
        ImageFile image{driver.bytes};

        PlainRescan reference{image, driver.pageDelta};
        bool referenceOk = reference.scanEntryPoints(driver.entries);
        if (reference.gaveUp) {
            continue;
        }
        DriverScan scan;
        resetDriverScan(scan, image);
        bool ok = true;
        for (uint16_t entry : driver.entries) {
            ok = ok && scanFunction(image, entry, driver.pageDelta, true, scan);
        }
        SCOPED_TRACE(round);
        ASSERT_EQ(ok, referenceOk);
        if (ok) {
            ++compared;
            ASSERT_EQ(scan.tables.functions, reference.tables.functions);
            ASSERT_EQ(scan.tables.badCalls, reference.tables.badCalls);
            ASSERT_EQ(scan.tables.retInApi, reference.tables.retInApi);
            ASSERT_EQ(scan.tables.lretInNonApi, reference.tables.lretInNonApi);
        }
    }
    RecordProperty("compared", compared);
    EXPECT_GT(compared, 1000);
}

TEST(Scanner, MatchesScanningEveryCallAgainOnCallLadders) {
    // Every callee of a ladder walks the rest of the file again, past rungs whose callees are
    // still being scanned: skipping the code already walked must keep the plain definition's
    // tables.
    struct {
        size_t fileSize;
        int drivers;
        int rungs;
    } ladders[] = {
        {400, 1, 1}, {400, 1, 7}, {1000, 1, 8}, {8192 + 400, 2, 6}, {3 * 8192 + 50, 3, 5}};
    for (const auto& ladder : ladders) {
        ImageFile image{ladderImage(ladder.fileSize, ladder.drivers, ladder.rungs)};
        DriverTable table = decodeImageTable(image);
        for (int k = 0; k < ladder.drivers; ++k) {
            SCOPED_TRACE(std::to_string(ladder.fileSize) + " bytes, " +
                         std::to_string(ladder.rungs) + " rungs, driver " + std::to_string(k));
            int pageDelta = table.records[k].compiledBaseXpc - table.tableXpc;
            PlainRescan reference{image, pageDelta};
            DriverScan scan;
            resetDriverScan(scan, image);
            for (uint16_t entry : table.records[k].entryPoints) {
                ASSERT_TRUE(reference.scan(entry, true));
                ASSERT_TRUE(scanFunction(image, entry, pageDelta, true, scan));
            }
            ASSERT_FALSE(reference.gaveUp);
            EXPECT_EQ(scan.tables.functions.size(), static_cast<size_t>(ladder.rungs) + (k > 0));
            EXPECT_EQ(scan.tables.functions, reference.tables.functions);
            EXPECT_EQ(scan.tables.badCalls, reference.tables.badCalls);
            EXPECT_EQ(scan.tables.retInApi, reference.tables.retInApi);
            EXPECT_EQ(scan.tables.lretInNonApi, reference.tables.lretInNonApi);
        }
    }
}

TEST(Scanner, CallLadderOfAMebibyteGivesEveryRungItsLength) {
    // 2000 rungs at the end of 1 MiB of code: every callee runs on to the RET that ends the file.
    constexpr size_t kFileSize = size_t{1} << 20;
    constexpr int kRungs = 2000;
    constexpr uint16_t kEntry = kWindowBase + kTableReadBytes;
    ImageFile image{ladderImage(kFileSize, 1, kRungs)};
    DriverScan scan;
    resetDriverScan(scan, image);
    ASSERT_TRUE(scanFunction(image, kEntry, 0, true, scan));
    ASSERT_EQ(scan.tables.functions.size(), static_cast<size_t>(kRungs));
    for (int i = 0; i < kRungs; i += 37) {
        uint16_t start = static_cast<uint16_t>(kEntry + 3 * i);
        EXPECT_EQ(scan.tables.functions.at(start),
                  static_cast<uint16_t>(kFileSize - (start - kWindowBase)));
    }
    EXPECT_EQ(entriesOf(scan.tables.retInApi),
              (Entries{{kEntry, static_cast<uint16_t>(kWindowBase + kFileSize - 1)}}));
    EXPECT_TRUE(scan.tables.badCalls.empty());
    EXPECT_TRUE(scan.tables.lretInNonApi.empty());
}

} // namespace
