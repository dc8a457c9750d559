#include "scanner.h"

namespace {

enum class EndKind : uint32_t { PlainReturn = 0, LongReturn = 1 };

// One function being scanned. Calls are followed with an explicit stack of these, so a long chain
// of nested calls cannot exhaust the program's own stack.
struct Frame {
    uint16_t start;
    bool api;
    size_t begin;           // image offset of the start
    size_t position;        // next byte to read
    bool edSeen;            // the byte just read was 0xED
    size_t firstCheckpoint; // this frame's first entry in the pending checkpoint list
};

// Every function's bytes follow the same path through the image from a given state, so two scans
// that meet continue identically and end at the same place. The first scan that completes notes
// its end at checkpoint states; a later scan that reaches one of them skips straight to the end:
// everything on the way has been recorded already. A scan advances by 1 byte or by 3 (a followed
// CALL), so it cannot pass three neighbouring offsets without stopping on one; a few per block
// of kCheckpointSpacing bytes are enough.
constexpr size_t kCheckpointSpacing = 64;
constexpr size_t kCheckpointsPerBlock = 3;

bool isCheckpoint(size_t position) {
    return position % kCheckpointSpacing < kCheckpointsPerBlock;
}

size_t checkpointSlot(size_t position, bool edSeen) {
    size_t block = position / kCheckpointSpacing;
    size_t within = position % kCheckpointSpacing;
    return (block * kCheckpointsPerBlock + within) * 2 + (edSeen ? 1 : 0);
}

uint32_t encodeEnd(size_t position, EndKind kind) {
    return static_cast<uint32_t>((position << 1) | static_cast<uint32_t>(kind)) + 1;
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

// Logical address of an image offset within a frame's function: lengths count every byte read.
uint16_t addressAt(const Frame& frame, size_t position) {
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
        size_t begin = imageOffset(pageDelta_, start);
        frames_.push_back({start, api, begin, begin, false, pending_.size()});
    }

    // Reads one byte of the innermost function; false when the file ends first.
    bool step() {
        Frame& frame = frames_.back();
        const std::vector<uint8_t>& bytes = image_.bytes;
        if (frame.position >= bytes.size()) {
            return false;
        }
        if (isCheckpoint(frame.position)) {
            size_t slot = checkpointSlot(frame.position, frame.edSeen);
            if (uint32_t known = scan_.knownEnds[slot]; known != 0) {
                finish((known - 1) >> 1, static_cast<EndKind>((known - 1) & 1));
                return true;
            }
            pending_.push_back(slot);
        }
        uint8_t byte = bytes[frame.position++];
        if (byte == kOpRet) {
            finish(frame.position, EndKind::PlainReturn);
            return true;
        }
        if (byte == kOpLretSuffix && frame.edSeen) {
            finish(frame.position, EndKind::LongReturn);
            return true;
        }
        frame.edSeen = byte == kOpLretPrefix;
        if (byte != kOpCall) {
            return true;
        }
        if (bytes.size() - frame.position < 2) {
            return false; // the call's address bytes are cut off
        }
        uint16_t target = readLe16(&bytes[frame.position]);
        if (target >= kWindowBase) {
            // The address bytes belong to the caller; the callee is scanned in full first.
            frame.position += 2;
            if (claimStart(scan_, target, false)) {
                push(target, false);
            }
        } else {
            // A call that leaves the window; its address bytes are read on as ordinary bytes.
            scan_.tables.badCalls.emplace(target, addressAt(frame, frame.position));
        }
        return true;
    }

    void finish(size_t end, EndKind kind) {
        const Frame& frame = frames_.back();
        uint16_t length = static_cast<uint16_t>(end - frame.begin);
        uint16_t last = addressAt(frame, end - 1);
        AddressTables& tables = scan_.tables;
        if (frame.api && kind == EndKind::PlainReturn) {
            tables.retInApi.emplace(frame.start, last);
        }
        if (!frame.api && kind == EndKind::LongReturn) {
            tables.lretInNonApi.emplace(frame.start, static_cast<uint16_t>(last - 1));
        }
        tables.functions.emplace(frame.start, length);

        uint32_t encoded = encodeEnd(end, kind);
        for (size_t i = frame.firstCheckpoint; i < pending_.size(); ++i) {
            scan_.knownEnds[pending_[i]] = encoded;
        }
        pending_.resize(frame.firstCheckpoint);
        frames_.pop_back();
    }

    const ImageFile& image_;
    int pageDelta_;
    DriverScan& scan_;
    std::vector<Frame> frames_;
    std::vector<size_t> pending_; // checkpoint states passed by the scans still in progress
};

} // namespace

void resetDriverScan(DriverScan& scan, const ImageFile& image) {
    AddressTables& tables = scan.tables;
    tables.functions.clear();
    tables.gaps.clear();
    tables.badCalls.clear();
    tables.retInApi.clear();
    tables.lretInNonApi.clear();
    scan.started.assign(65536, 0);
    size_t blocks = image.bytes.size() / kCheckpointSpacing + 1;
    scan.knownEnds.assign(blocks * kCheckpointsPerBlock * 2, 0);
}

bool scanFunction(const ImageFile& image, uint16_t start, int pageDelta, bool api,
                  DriverScan& scan) {
    if (start == 0 || !claimStart(scan, start, api)) {
        return true;
    }
    return Scanner(image, pageDelta, scan).run(start, api);
}
