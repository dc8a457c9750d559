#include "image_diff.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>
#include <utility>

#include "gaps.h"

namespace {

FieldValue number(long value) {
    return {true, value, {}};
}

FieldValue text(std::string value) {
    return {true, 0, std::move(value)};
}

// One side of a driver pair; `record` is null where the table has no such driver.
struct DriverSide {
    const DriverRecord* record;
    const ScannedDriver& scanned;
    const ImageFile& image;
    int pageDelta;
};

const ScannedDriver kNoDriver{};

DriverSide sideOf(const ScannedImage& image, int k) {
    if (k >= image.table.driverCount) {
        return {nullptr, kNoDriver, image.image, 0};
    }
    return {&image.table.records[k], image.drivers[k], image.image, pageDeltaOf(image.table, k)};
}

// ---- Fields

struct TableField {
    const char* field;
    const char* label;
    ValueFormat format;
    long (*read)(const ScannedImage&);
};

const TableField kTableFields[] = {
    {"table_version", "table version", ValueFormat::Decimal,
     [](const ScannedImage& s) -> long { return s.table.version; }},
    {"driver_count", "driver count", ValueFormat::Decimal,
     [](const ScannedImage& s) -> long { return s.table.driverCount; }},
    {"page", "table page", ValueFormat::Page,
     [](const ScannedImage& s) -> long { return s.table.tableXpc; }},
    {"bytes_required", "bytes required", ValueFormat::Decimal,
     [](const ScannedImage& s) { return bytesRequired(s.table, s.total); }},
    {"bytes_used", "bytes used", ValueFormat::Decimal,
     [](const ScannedImage& s) { return static_cast<long>(bytesUsed(s.image)); }},
};

struct DriverField {
    const char* field;
    const char* label;
    ValueFormat format;
    FieldValue (*read)(const DriverRecord&, const AddressTables&);
};

const DriverField kDriverFields[] = {
    {"device_type", "device type", ValueFormat::Text,
     [](const DriverRecord& r, const AddressTables&) { return text(deviceTypeName(r)); }},
    {"vendor", "vendor", ValueFormat::Text,
     [](const DriverRecord& r, const AddressTables&) { return text(vendorName(r)); }},
    {"driver_version", "driver version", ValueFormat::Text,
     [](const DriverRecord& r, const AddressTables&) { return text(versionNumber(r)); }},
    {"length", "length", ValueFormat::Decimal,
     [](const DriverRecord&, const AddressTables& t) { return number(driverLength(t)); }},
    {"page", "page", ValueFormat::Page,
     [](const DriverRecord& r, const AddressTables&) { return number(r.compiledBaseXpc); }},
    {"first_address", "first address", ValueFormat::Address,
     [](const DriverRecord&, const AddressTables& t) {
         return t.functions.empty() ? FieldValue{} : number(t.functions.begin()->first);
     }},
    {"last_address", "last address", ValueFormat::Address,
     [](const DriverRecord&, const AddressTables& t) {
         return t.functions.empty() ? FieldValue{} : number(lastCodeAddress(t.functions));
     }},
};

// The entry point names as the JSON report spells them, without the padding of the text.
const char* const kEntryPointFields[kEntryPointCount] = {
    "pld_init", "pld_open", "pld_ioctl", "pld_tick", "pld_write", "pld_read", "pld_close",
};

void addIfChanged(std::vector<FieldChange>& changes, const char* field, const char* label,
                  ValueFormat format, FieldValue oldValue, FieldValue newValue) {
    if (oldValue != newValue) {
        changes.push_back({field, label, format, std::move(oldValue), std::move(newValue)});
    }
}

std::vector<FieldChange> compareTables(const ScannedImage& a, const ScannedImage& b) {
    std::vector<FieldChange> changes;
    for (const TableField& f : kTableFields) {
        addIfChanged(changes, f.field, f.label, f.format, number(f.read(a)), number(f.read(b)));
    }
    return changes;
}

FieldValue entryPointValue(const DriverSide& side, int j) {
    uint16_t entry = side.record->entryPoints[j];
    return entry == 0 ? FieldValue{} : number(entry);
}

void compareFields(const DriverSide& a, const DriverSide& b, std::vector<FieldChange>& changes) {
    for (const DriverField& f : kDriverFields) {
        addIfChanged(changes, f.field, f.label, f.format,
                     a.record ? f.read(*a.record, a.scanned.tables) : FieldValue{},
                     b.record ? f.read(*b.record, b.scanned.tables) : FieldValue{});
    }
    for (int j = 0; j < kEntryPointCount; ++j) {
        addIfChanged(changes, kEntryPointFields[j], kEntryPointFields[j], ValueFormat::Address,
                     a.record ? entryPointValue(a, j) : FieldValue{},
                     b.record ? entryPointValue(b, j) : FieldValue{});
    }
}

// ---- Warnings

// Walks two tables in key order and calls `emit(status, key, value)` for every pair that only one
// holds: a key whose value changed is removed, then added.
template <typename Emit>
void compareEntries(const AddressTable& a, const AddressTable& b, Emit emit) {
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() || y != b.end()) {
        if (y == b.end() || (x != a.end() && x->first < y->first)) {
            emit(EntryStatus::Removed, x->first, x->second);
            ++x;
        } else if (x == a.end() || y->first < x->first) {
            emit(EntryStatus::Added, y->first, y->second);
            ++y;
        } else {
            if (x->second != y->second) {
                emit(EntryStatus::Removed, x->first, x->second);
                emit(EntryStatus::Added, y->first, y->second);
            }
            ++x;
            ++y;
        }
    }
}

void compareWarnings(const AddressTables& a, const AddressTables& b, DriverDiff& diff) {
    compareEntries(a.badCalls, b.badCalls, [&](EntryStatus status, uint16_t target, uint16_t from) {
        diff.badCalls.push_back({status, target, from});
    });
    const std::pair<bool, AddressTable AddressTables::*> kinds[] = {
        {true, &AddressTables::retInApi},
        {false, &AddressTables::lretInNonApi},
    };
    for (const auto& kind : kinds) {
        const bool retInApi = kind.first;
        compareEntries(a.*kind.second, b.*kind.second,
                       [&](EntryStatus status, uint16_t function, uint16_t at) {
                           diff.wrongReturns.push_back({status, retInApi, function, at});
                       });
    }
}

// ---- Changed bytes

// Changed bytes from `first` to `last`, both included, counted in bytes of the old image.
struct OffsetRange {
    size_t first;
    size_t last;
};

// Adds the ranges where a[0..count) and b[0..count) differ, numbered from `base`. Equal stretches
// are passed over a block at a time.
void findChangedRanges(const uint8_t* a, const uint8_t* b, size_t count, size_t base,
                       std::vector<OffsetRange>& ranges) {
    constexpr size_t kBlock = 64;
    size_t i = 0;
    while (i < count) {
        size_t block = std::min(kBlock, count - i);
        if (std::memcmp(a + i, b + i, block) == 0) {
            i += block;
            continue;
        }
        while (a[i] == b[i]) {
            ++i;
        }
        size_t first = i;
        while (i < count && a[i] != b[i]) {
            ++i;
        }
        if (!ranges.empty() && ranges.back().last + 1 == base + first) {
            ranges.back().last = base + i - 1; // goes on from the previous piece's last byte
        } else {
            ranges.push_back({base + first, base + i - 1});
        }
    }
}

// Lists in `region` the ranges of `changed` (sorted, in the old image's bytes) that fall within
// the `count` bytes from `begin`, clipped to them, as addresses from `start`.
void listRanges(const std::vector<OffsetRange>& changed, size_t begin, size_t count,
                uint16_t start, RegionChange& region) {
    if (count == 0) {
        return;
    }
    size_t end = begin + count;
    auto first = std::lower_bound(changed.begin(), changed.end(), begin,
                                  [](const OffsetRange& r, size_t at) { return r.last < at; });
    auto last = std::lower_bound(first, changed.end(), end,
                                 [](const OffsetRange& r, size_t at) { return r.first < at; });
    size_t total = static_cast<size_t>(last - first);
    size_t listed = std::min(total, kMaxListedRanges);
    for (auto r = first; r != first + static_cast<std::ptrdiff_t>(listed); ++r) {
        size_t from = std::max(r->first, begin) - begin;
        size_t to = std::min(r->last, end - 1) - begin;
        region.ranges.push_back(
            {static_cast<uint16_t>(start + from), static_cast<uint16_t>(start + to)});
    }
    region.unlistedRanges = total - listed;
}

// The bytes of one function that both images hold, to be compared.
struct CodePiece {
    size_t oldBegin;
    size_t newBegin;
    size_t count;
    size_t region; // index in the driver's function changes
};

// Compares the code bytes of all pieces and lists each piece's changed ranges in its region.
// Functions overlap (a call into the middle of another function, a function that runs through
// others), so each group of pieces that lie at the same distance in both images is merged first
// and every byte is compared once.
void compareCode(std::vector<CodePiece>& pieces, const ImageFile& a, const ImageFile& b,
                 std::vector<RegionChange>& regions) {
    std::sort(pieces.begin(), pieces.end(), [](const CodePiece& x, const CodePiece& y) {
        auto key = [](const CodePiece& p) {
            return std::pair(static_cast<long long>(p.newBegin) - static_cast<long long>(p.oldBegin),
                             p.oldBegin);
        };
        return key(x) < key(y);
    });
    std::vector<OffsetRange> changed;
    for (size_t group = 0; group < pieces.size();) {
        long long shift = static_cast<long long>(pieces[group].newBegin) -
                          static_cast<long long>(pieces[group].oldBegin);
        size_t groupEnd = group;
        changed.clear();
        size_t comparedTo = 0; // old image offset up to which the group's bytes are compared
        for (; groupEnd < pieces.size() &&
               static_cast<long long>(pieces[groupEnd].newBegin) -
                       static_cast<long long>(pieces[groupEnd].oldBegin) ==
                   shift;
             ++groupEnd) {
            const CodePiece& p = pieces[groupEnd];
            size_t from = std::max(p.oldBegin, comparedTo);
            size_t to = p.oldBegin + p.count;
            if (from < to) {
                findChangedRanges(a.bytes.data() + from, b.bytes.data() + from + shift, to - from,
                                  from, changed);
                comparedTo = to;
            }
        }
        for (size_t i = group; i < groupEnd; ++i) {
            const CodePiece& p = pieces[i];
            listRanges(changed, p.oldBegin, p.count, regions[p.region].address, regions[p.region]);
        }
        group = groupEnd;
    }
}

// ---- Functions and gaps

// The driver's function extents in the order of its function table.
std::vector<FunctionExtent> extentsByStart(const ScannedDriver& driver) {
    std::vector<FunctionExtent> extents = driver.extents;
    std::sort(extents.begin(), extents.end(),
              [](const FunctionExtent& x, const FunctionExtent& y) { return x.start < y.start; });
    return extents;
}

long lengthOf(const FunctionExtent& extent) {
    return static_cast<long>(extent.end - extent.begin);
}

void compareFunctions(const DriverSide& a, const DriverSide& b, DriverDiff& diff) {
    std::vector<FunctionExtent> x = extentsByStart(a.scanned);
    std::vector<FunctionExtent> y = extentsByStart(b.scanned);
    std::vector<RegionChange> regions;
    std::vector<CodePiece> pieces;
    size_t i = 0;
    size_t j = 0;
    while (i < x.size() || j < y.size()) {
        if (j == y.size() || (i < x.size() && x[i].start < y[j].start)) {
            regions.push_back({x[i].start, RegionStatus::Removed, lengthOf(x[i]), -1, {}, 0});
            ++i;
        } else if (i == x.size() || y[j].start < x[i].start) {
            regions.push_back({y[j].start, RegionStatus::Added, -1, lengthOf(y[j]), {}, 0});
            ++j;
        } else {
            long oldLength = lengthOf(x[i]);
            long newLength = lengthOf(y[j]);
            RegionStatus status =
                oldLength == newLength ? RegionStatus::BytesChanged : RegionStatus::Resized;
            pieces.push_back({x[i].begin, y[j].begin,
                              static_cast<size_t>(std::min(oldLength, newLength)), regions.size()});
            regions.push_back({x[i].start, status, oldLength, newLength, {}, 0});
            ++i;
            ++j;
        }
    }
    compareCode(pieces, a.image, b.image, regions);
    for (RegionChange& region : regions) {
        if (region.status != RegionStatus::BytesChanged || !region.ranges.empty()) {
            diff.functions.push_back(std::move(region));
        }
    }
}

// The bytes of a gap that both files hold are compared; those that only one file holds (a gap that
// runs past the end of the shorter file) count as changed.
void compareGapBytes(const DriverSide& a, const DriverSide& b, uint16_t start, uint16_t oldLength,
                     uint16_t newLength, RegionChange& region) {
    std::span<const uint8_t> x = gapBytesInFile(a.image, a.pageDelta, start, oldLength);
    std::span<const uint8_t> y = gapBytesInFile(b.image, b.pageDelta, start, newLength);
    size_t common = std::min(x.size(), y.size());
    std::vector<OffsetRange> changed;
    findChangedRanges(x.data(), y.data(), common, 0, changed);
    size_t shown = std::min<size_t>(std::max(x.size(), y.size()), std::min(oldLength, newLength));
    if (shown > common) {
        changed.push_back({common, shown - 1});
    }
    listRanges(changed, 0, std::min(oldLength, newLength), start, region);
}

void compareGaps(const DriverSide& a, const DriverSide& b, DriverDiff& diff) {
    const AddressTable& x = a.scanned.tables.gaps;
    const AddressTable& y = b.scanned.tables.gaps;
    auto p = x.begin();
    auto q = y.begin();
    while (p != x.end() || q != y.end()) {
        if (q == y.end() || (p != x.end() && p->first < q->first)) {
            diff.gaps.push_back({p->first, RegionStatus::Removed, p->second, -1, {}, 0});
            ++p;
        } else if (p == x.end() || q->first < p->first) {
            diff.gaps.push_back({q->first, RegionStatus::Added, -1, q->second, {}, 0});
            ++q;
        } else {
            RegionChange region{p->first,
                                p->second == q->second ? RegionStatus::BytesChanged
                                                       : RegionStatus::Resized,
                                p->second,
                                q->second,
                                {},
                                0};
            compareGapBytes(a, b, p->first, p->second, q->second, region);
            if (region.status == RegionStatus::Resized || !region.ranges.empty()) {
                diff.gaps.push_back(std::move(region));
            }
            ++p;
            ++q;
        }
    }
}

// ---- Scans taken over from the old image

// True when a scan of driver `k` of `newImage` would walk exactly as its scan in `oldImage` did. A
// scan's step at an offset reads that byte and up to two after it (a call's address), so every
// changed byte among the walked ones and the two behind each function must leave the steps of
// itself and the two bytes before it as they were; the file's end must not come nearer either.
bool scansAlike(const ScannedImage& oldImage, const ScannedImage& newImage, int k) {
    if (k >= oldImage.table.driverCount ||
        pageDeltaOf(oldImage.table, k) != pageDeltaOf(newImage.table, k) ||
        !std::equal(std::begin(oldImage.table.records[k].entryPoints),
                    std::end(oldImage.table.records[k].entryPoints),
                    std::begin(newImage.table.records[k].entryPoints))) {
        return false;
    }
    const ImageFile& a = oldImage.image;
    const ImageFile& b = newImage.image;
    std::vector<FunctionExtent> extents = oldImage.drivers[k].extents;
    std::sort(extents.begin(), extents.end(),
              [](const FunctionExtent& x, const FunctionExtent& y) { return x.begin < y.begin; });
    size_t shorter = std::min(a.bytes.size(), b.bytes.size());
    size_t readTo = 0; // old image offset up to which bytes are compared
    std::vector<OffsetRange> changed;
    for (const FunctionExtent& extent : extents) {
        size_t to = size_t{extent.end} + 2;
        if (to > shorter && a.bytes.size() != b.bytes.size()) {
            return false;
        }
        to = std::min(to, shorter);
        size_t from = std::max<size_t>(extent.begin, readTo);
        if (from < to) {
            findChangedRanges(a.bytes.data() + from, b.bytes.data() + from, to - from, from,
                              changed);
            readTo = to;
        }
    }
    for (const OffsetRange& range : changed) {
        for (size_t at = range.first >= 2 ? range.first - 2 : 0; at <= range.last; ++at) {
            if (!sameStepAt(a, b, static_cast<uint32_t>(at))) {
                return false;
            }
        }
    }
    return true;
}

DriverDiff compareDrivers(const DriverSide& a, const DriverSide& b, int k) {
    DriverDiff diff{k, DriverStatus::Same, {}, {}, {}, {}, {}};
    compareFields(a, b, diff.changes);
    compareWarnings(a.scanned.tables, b.scanned.tables, diff);
    compareFunctions(a, b, diff);
    compareGaps(a, b, diff);
    if (a.record == nullptr) {
        diff.status = DriverStatus::Added;
    } else if (b.record == nullptr) {
        diff.status = DriverStatus::Removed;
    } else if (!diff.changes.empty() || !diff.badCalls.empty() || !diff.wrongReturns.empty() ||
               !diff.functions.empty() || !diff.gaps.empty()) {
        diff.status = DriverStatus::Changed;
    }
    return diff;
}

} // namespace

int scanImageFileBeside(const ScannedImage& oldImage, const char* path, ScannedImage& newImage,
                        std::string& refusal, DriverScan& scan) {
    if (int status = readCheckedImage(path, newImage, refusal); status != drvlens::kExitSuccess) {
        return status;
    }
    for (int k = 0; k < newImage.table.driverCount; ++k) {
        if (scansAlike(oldImage, newImage, k)) {
            newImage.drivers.push_back(oldImage.drivers[k]);
            newImage.total += driverLength(newImage.drivers.back().tables);
        } else if (int status = scanNextDriver(newImage, scan, refusal);
                   status != drvlens::kExitSuccess) {
            return status;
        }
    }
    return drvlens::kExitSuccess;
}

ImageDiff compareImages(const ScannedImage& oldImage, const ScannedImage& newImage) {
    ImageDiff diff;
    diff.table = compareTables(oldImage, newImage);
    int count = std::max(oldImage.table.driverCount, newImage.table.driverCount);
    for (int k = 0; k < count; ++k) {
        diff.drivers.push_back(compareDrivers(sideOf(oldImage, k), sideOf(newImage, k), k));
    }
    diff.same = diff.table.empty() &&
                std::all_of(diff.drivers.begin(), diff.drivers.end(),
                            [](const DriverDiff& d) { return d.status == DriverStatus::Same; });
    return diff;
}
