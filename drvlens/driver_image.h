// The driver image: the block of board memory that holds Halvex's preloaded drivers. It begins
// with the driver information table at logical 0xE000 of the table's page, followed by the
// drivers' machine code. Shared by drvlens, which reads images, and carvimg, which cuts them out
// of full memory images.
#pragma once

#include <cstddef>
#include <cstdint>

// The processor's 16-bit logical space shows physical memory through an 8 KB window at
// 0xE000-0xFFFF; page X maps window address A to physical X * 4096 + A.
inline constexpr uint16_t kWindowBase = 0xE000;
inline constexpr uint32_t kPageSize = 4096;

inline constexpr int kEntryPointCount = 7;
inline constexpr int kMaxDriverRecords = 8;
inline constexpr size_t kTableHeaderBytes = 6;
inline constexpr size_t kDriverRecordBytes = 20;
// drvlens reads the header and room for eight records in one piece.
inline constexpr size_t kTableReadBytes =
    kTableHeaderBytes + kMaxDriverRecords * kDriverRecordBytes;

// Machine code bytes that the code scanner recognises.
inline constexpr uint8_t kOpRet = 0xC9;
inline constexpr uint8_t kOpLretPrefix = 0xED;
inline constexpr uint8_t kOpLretSuffix = 0x45;
inline constexpr uint8_t kOpCall = 0xCD;

struct DriverRecord {
    uint16_t deviceType;
    uint16_t driverVersion; // vendor index in bits 15-8, major 7-4, minor 3-0
    uint16_t compiledBaseXpc;
    uint16_t entryPoints[kEntryPointCount]; // pld_init .. pld_close; 0 = no such function
};

struct DriverTable {
    uint16_t version;
    uint16_t driverCount;
    uint16_t tableXpc;
    DriverRecord records[kMaxDriverRecords];
};

// Entry point names as the report prints them: padded to nine characters.
inline constexpr const char* kEntryPointNames[kEntryPointCount] = {
    "pld_init ", "pld_open ", "pld_ioctl", "pld_tick ", "pld_write", "pld_read ", "pld_close",
};

inline constexpr const char* kDeviceTypeNames[] = {"", "ETHERNET", "PARALLEL FLASH"};
inline constexpr const char* kVendorNames[] = {"", "parallel flash", "Realtek", "SMSC", "ASIX"};

// Every field of the table, and the address after a CALL, is stored low byte first.
inline uint16_t readLe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline DriverTable decodeDriverTable(const uint8_t (&bytes)[kTableReadBytes]) {
    DriverTable table{};
    table.version = readLe16(bytes);
    table.driverCount = readLe16(bytes + 2);
    table.tableXpc = readLe16(bytes + 4);
    for (int k = 0; k < kMaxDriverRecords; ++k) {
        const uint8_t* record = bytes + kTableHeaderBytes + k * kDriverRecordBytes;
        DriverRecord& out = table.records[k];
        out.deviceType = readLe16(record);
        out.driverVersion = readLe16(record + 2);
        out.compiledBaseXpc = readLe16(record + 4);
        for (int j = 0; j < kEntryPointCount; ++j) {
            out.entryPoints[j] = readLe16(record + 6 + 2 * j);
        }
    }
    return table;
}

// An entry point of 0 stands for no such function; any other must lie in the window.
inline bool entryPointAccepted(uint16_t entry) {
    return entry == 0 || entry >= kWindowBase;
}

// The check of the table before any code is followed: at most eight drivers (only eight records
// fit in the part of the image read as the table), and every entry point of each accepted.
inline bool tableAccepted(const DriverTable& table) {
    if (table.driverCount > kMaxDriverRecords) {
        return false;
    }
    for (int k = 0; k < table.driverCount; ++k) {
        for (uint16_t entry : table.records[k].entryPoints) {
            if (!entryPointAccepted(entry)) {
                return false;
            }
        }
    }
    return true;
}

// Position in the image file of logical address `address` of a driver compiled for a page
// `pageDelta` pages away from the table's page. Taken modulo 65536: images are at most 64 KB, and
// a negative delta lands near the top of that range.
inline uint16_t imageOffset(int pageDelta, uint16_t address) {
    return static_cast<uint16_t>(static_cast<uint32_t>(pageDelta) * kPageSize + address -
                                 kWindowBase);
}

// Physical address at which the driver image of page `xpc` starts in a full memory image; no
// wrap, so pages 0xF2 and above lie beyond the first megabyte.
constexpr uint32_t imageStartInMemory(uint8_t xpc) {
    return xpc * kPageSize + kWindowBase;
}
