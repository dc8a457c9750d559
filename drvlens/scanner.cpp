// Invariant: each byte of the image is walked at most once per driver, whatever the calls.
//
// A scan's path depends on the bytes alone: +1 byte, +3 after a CALL into the window, stop at RET
// or LRET (an 0xED 0x45 pair counts as one LRET, so each offset is one state). What a byte adds, a
// callee claimed and scanned or a bad call noted, counts only the first time a scan of the driver
// reads it; later readers find the callee claimed and the bad call in its table. So each scan skips
// the bytes walked before and walks the new ones in path order: the findings, and their depth-first
// order, are those of walking everything. A union-find forest over offsets finds each skip: a
// walked offset joins the one after it, and a set's root keeps the first unwalked offset on its
// paths (behind the CALL where an unfinished caller waits) or the end they reach.
#include "scanner.h"

#include <algorithm>
#include <new>

namespace {

// One word per image offset. 0: a root that is its own set's first unwalked offset, rank 0. With
// the top bit: a root, its set's rank and first unwalked (or ending) offset. Else: parent + 1.
// Union by rank and path halving keep every lookup near constant time.
constexpr uint32_t kRootBit = 0x80000000u;
constexpr uint32_t kRankShift = 26;
constexpr uint32_t kOffsetMask = (uint32_t{1} << kRankShift) - 1;
static_assert(kMaxImageFileBytes < kOffsetMask, "an image offset and its end fit the link word");

enum class Step { Ordinary, FollowedCall, BadCall, PlainReturn, LongReturn, BeyondFile };

// What the byte at `offset` does to any scan that reads it.
struct ByteStep {
    Step kind;
    uint32_t next;   // the following offset, or where the function ends
    uint16_t target; // of a CALL
};

ByteStep stepAt(const std::vector<uint8_t>& bytes, uint32_t offset) {
    size_t size = bytes.size();
    if (offset >= size) {
        return {Step::BeyondFile, offset, 0};
    }
    uint8_t byte = bytes[offset];
    if (byte == kOpRet) {
        return {Step::PlainReturn, offset + 1, 0};
    }
    if (byte == kOpLretPrefix && offset + 1 < size && bytes[offset + 1] == kOpLretSuffix) {
        return {Step::LongReturn, offset + 2, 0};
    }
    if (byte != kOpCall) {
        return {Step::Ordinary, offset + 1, 0};
    }
    if (size - (offset + 1) < 2) {
        return {Step::BeyondFile, offset, 0}; // the call's address bytes are cut off
    }
    uint16_t target = readLe16(&bytes[offset + 1]);
    if (target >= kWindowBase) {
        return {Step::FollowedCall, offset + 3, target}; // the address bytes belong to the caller
    }
    return {Step::BadCall, offset + 1, target}; // the address bytes are read on as code
}

bool isRoot(uint32_t word) {
    return word == 0 || (word & kRootBit) != 0;
}

uint32_t linkWord(const DriverScan& scan, uint32_t offset) {
    return offset < scan.walked.size() ? scan.walked[offset] : 0;
}

// Grows the forest to hold `offset`, in steps that keep the copying linear.
void growForest(DriverScan& scan, uint32_t offset, size_t limit) {
    std::vector<uint32_t>& walked = scan.walked;
    if (offset >= size_t{1} << 16) {
        walked.reserve(limit); // address space only: pages are used as the forest grows into them
    }
    size_t wanted = std::max<size_t>({offset + size_t{1}, 2 * walked.size(), size_t{1} << 16});
    walked.resize(std::min(limit, wanted), 0);
}

void setLinkWord(DriverScan& scan, uint32_t offset, uint32_t word, size_t limit) {
    if (offset >= scan.walked.size()) {
        growForest(scan, offset, limit);
    }
    scan.walked[offset] = word;
}

uint32_t findRoot(DriverScan& scan, uint32_t offset) {
    for (;;) {
        uint32_t word = linkWord(scan, offset);
        if (isRoot(word)) {
            return offset;
        }
        uint32_t parent = word - 1;
        uint32_t parentWord = linkWord(scan, parent);
        if (isRoot(parentWord)) {
            return parent;
        }
        scan.walked[offset] = parentWord; // halve the path: point at the grandparent
        offset = parentWord - 1;
    }
}

uint32_t firstUnwalked(const DriverScan& scan, uint32_t root) {
    uint32_t word = linkWord(scan, root);
    return word == 0 ? root : word & kOffsetMask;
}

uint32_t rankOf(uint32_t rootWord) {
    return rootWord == 0 ? 0 : (rootWord & ~kRootBit) >> kRankShift;
}

uint32_t rootWord(uint32_t rank, uint32_t first) {
    return kRootBit | rank << kRankShift | first;
}

// The first unwalked offset of the set with root `mine` has just been walked and goes on at an
// offset of the set with root `theirs` (a later set: paths only go forward). The two sets become
// one, with the first unwalked offset of `theirs`; returns its root.
uint32_t joinSets(DriverScan& scan, uint32_t mine, uint32_t theirs, size_t limit) {
    uint32_t first = firstUnwalked(scan, theirs);
    uint32_t myRank = rankOf(linkWord(scan, mine));
    uint32_t theirRank = rankOf(linkWord(scan, theirs));
    if (myRank < theirRank) {
        setLinkWord(scan, mine, theirs + 1, limit);
        setLinkWord(scan, theirs, rootWord(theirRank, first), limit);
        return theirs;
    }
    setLinkWord(scan, theirs, mine + 1, limit);
    setLinkWord(scan, mine, rootWord(myRank == theirRank ? myRank + 1 : myRank, first), limit);
    return mine;
}

// Marks a function as scanned with the given flag; false when it already was (or still is being)
// scanned that way. Such a call adds nothing new, and not following it ends call cycles.
bool claimStart(DriverScan& scan, uint16_t start, bool api) {
    uint8_t bit = api ? 1 : 2;
    if (scan.started[start] & bit) {
        return false;
    }
    scan.started[start] |= bit;
    return true;
}

// One function being scanned. Calls are followed with an explicit stack of these, so a long chain
// of nested calls cannot exhaust the program's own stack.
struct Frame {
    uint16_t start;
    bool api;
    uint32_t begin;    // image offset of the start
    uint32_t position; // where this scan's path goes on
};

// Logical address of an image offset within a frame's function: lengths count every byte read.
uint16_t addressAt(const Frame& frame, uint32_t position) {
    return static_cast<uint16_t>(frame.start + (position - frame.begin));
}

class Scanner {
  public:
    Scanner(const ImageFile& image, int pageDelta, DriverScan& scan)
        : image_(image), pageDelta_(pageDelta), scan_(scan) {}

    bool run(uint16_t start, bool api) {
        push(start, api);
        while (!frames_.empty()) {
            if (!step()) {
                return false;
            }
        }
        return true;
    }

  private:
    void push(uint16_t start, bool api) {
        uint32_t begin = std::min<uint32_t>(imageOffset(pageDelta_, start),
                                            static_cast<uint32_t>(image_.bytes.size()));
        frames_.push_back({start, api, begin, begin});
    }

    // Walks the innermost function on from where it stands, through the bytes no scan has walked
    // yet, up to its end or to a call it follows; false when the file ends first.
    bool step() {
        Frame& frame = frames_.back();
        size_t limit = image_.bytes.size() + 1;
        uint32_t root = findRoot(scan_, frame.position);
        for (;;) {
            uint32_t offset = firstUnwalked(scan_, root);
            ByteStep byte = stepAt(image_.bytes, offset);
            switch (byte.kind) {
            case Step::BeyondFile:
                return false;
            case Step::PlainReturn:
            case Step::LongReturn:
                finish(byte.next, byte.kind);
                return true;
            default:
                break;
            }
            root = joinSets(scan_, root, findRoot(scan_, byte.next), limit);
            frame.position = byte.next;
            if (byte.kind == Step::BadCall) {
                scan_.tables.badCalls.emplace(byte.target, addressAt(frame, offset + 1));
            } else if (byte.kind == Step::FollowedCall && claimStart(scan_, byte.target, false)) {
                push(byte.target, false); // scanned in full before the caller goes on
                return true;
            }
        }
    }

    void finish(uint32_t end, Step kind) {
        const Frame& frame = frames_.back();
        uint16_t length = static_cast<uint16_t>(end - frame.begin);
        uint16_t last = addressAt(frame, end - 1);
        AddressTables& tables = scan_.tables;
        if (frame.api && kind == Step::PlainReturn) {
            tables.retInApi.emplace(frame.start, last);
        }
        if (!frame.api && kind == Step::LongReturn) {
            tables.lretInNonApi.emplace(frame.start, static_cast<uint16_t>(last - 1));
        }
        if (tables.functions.emplace(frame.start, length).second) {
            scan_.extents.push_back({frame.start, frame.begin, end});
        }
        frames_.pop_back();
    }

    const ImageFile& image_;
    int pageDelta_;
    DriverScan& scan_;
    std::vector<Frame> frames_;
};

} // namespace

void resetDriverScan(DriverScan& scan, const ImageFile& image) {
    AddressTables& tables = scan.tables;
    tables.functions.clear();
    tables.gaps.clear();
    tables.badCalls.clear();
    tables.retInApi.clear();
    tables.lretInNonApi.clear();
    scan.extents.clear();
    scan.started.assign(65536, 0);
    // Only as far as earlier scans grew it: every word that was written lies there.
    std::fill(scan.walked.begin(), scan.walked.end(), 0);
    if (scan.walked.size() > image.bytes.size() + 1) {
        scan.walked.clear();
    }
    scan.outOfMemory = false;
}

bool sameStepAt(const ImageFile& a, const ImageFile& b, uint32_t offset) {
    ByteStep x = stepAt(a.bytes, offset);
    ByteStep y = stepAt(b.bytes, offset);
    return x.kind == y.kind && x.next == y.next && x.target == y.target;
}

bool scanFunction(const ImageFile& image, uint16_t start, int pageDelta, bool api,
                  DriverScan& scan) {
    if (start == 0 || !claimStart(scan, start, api)) {
        return true;
    }
    try {
        return Scanner(image, pageDelta, scan).run(start, api);
    } catch (const std::bad_alloc&) {
        scan.outOfMemory = true;
        return false;
    }
}
