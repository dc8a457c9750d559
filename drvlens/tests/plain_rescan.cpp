/*
 * Walks driver code from a start address to its first RET or LRET. Along the way it records each
 * function's length, every CALL target below kWindowBase as a bad call, and each return of the
 * wrong kind, and it recurses into every CALL inside the window. Three counters shared across all
 * calls bound the work and set gaveUp when one runs out. scanEntryPoints passes the entry points
 * through scan in order, and all of them write into the same tables.
 */
#include "plain_rescan.h"

#include <algorithm>

#include "driver_image.h"

bool PlainRescan::scan(uint16_t start, bool api) {
    // An entry point of zero is unused: nothing is scanned, and it is not a failure.
    if (start == 0) {
        return true;
    }
    // Reaching a bound is not a failure: scan returns true with gaveUp set, and its callers stop
    // at that flag.
    if (--callsLeft < 0 || beingScanned.size() > maxDepth) {
        gaveUp = true;
        return true;
    }
    const std::vector<uint8_t>& bytes = image.bytes;
    size_t position = imageOffset(pageDelta, start);
    uint16_t length = 0;
    bool edSeen = false;
    bool longReturn = false;
    for (;;) {
        if (--bytesLeft < 0) {
            gaveUp = true;
            return true;
        }
        if (position >= bytes.size()) {
            return false;
        }
        uint8_t byte = bytes[position++];
        ++length;
        if (byte == kOpRet) {
            break;
        }
        // LRET takes two bytes; edSeen says whether the byte just read before this one was its
        // prefix.
        if (byte == kOpLretSuffix && edSeen) {
            longReturn = true;
            break;
        }
        edSeen = byte == kOpLretPrefix;
        if (byte == kOpCall) {
            if (position + 2 > bytes.size()) {
                return false;
            }
            uint16_t target = readLe16(&bytes[position]);
            if (target >= kWindowBase) {
                position += 2;
                length += 2;
                if (std::find(beingScanned.begin(), beingScanned.end(), target) ==
                    beingScanned.end()) {
                    beingScanned.push_back(target);
                    bool ok = scan(target, false);
                    beingScanned.pop_back();
                    if (!ok || gaveUp) {
                        return ok;
                    }
                }
            } else {
                // start + length is the address just after the CALL opcode, e.g. e0aa in the
                // worked example's bad call.
                tables.badCalls.emplace(target, static_cast<uint16_t>(start + length));
            }
        }
    }
    if (api && !longReturn) {
        // start + length - 1 is the RET byte: pld_ioctl at e0c0 with length 2 gives e0c1.
        tables.retInApi.emplace(start, static_cast<uint16_t>(start + length - 1));
    }
    if (!api && longReturn) {
        tables.lretInNonApi.emplace(start, static_cast<uint16_t>(start + length - 2));
    }
    tables.functions.emplace(start, length);
    return true;
}

bool PlainRescan::scanEntryPoints(const uint16_t (&entries)[kEntryPointCount]) {
    for (uint16_t entry : entries) {
        if (gaveUp) {
            return true;
        }
        if (!scan(entry, true)) {
            return false;
        }
    }
    return true;
}
