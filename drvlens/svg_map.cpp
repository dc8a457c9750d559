/*
 * Draws the scanned image as an SVG memory map of the window, one column for the table and one per
 * driver. reportImageFileAsSvg scans the whole file first through scanImageFile. svgDocument then
 * turns the table and each driver's address tables into columns of clamped regions and bad-call
 * markers. buildAxis merges the boundaries of every column into one shared vertical axis, and yOf
 * places addresses on it, so equal addresses line up across columns. The append helpers write the
 * XML into one string, passing all shown text through appendXmlText; nothing reaches `out` unless
 * the scan succeeded.
 */
#include "svg_map.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "common/text.h"
#include "report.h"

namespace {

// One window spans 8 KiB of logical addresses; regions are clamped to it.
constexpr uint32_t kWindowEnd = 0x10000;

// Geometry, in pixels. Heights are not to scale: every stretch between two region boundaries gets
// 12 pixels plus 4 for each power of two of its length, so one byte and 8 KiB both stay legible.
constexpr int kMargin = 10;
// Address labels are right-aligned (text-anchor:end) so that they end at this x; the guide lines
// start 4 pixels to its right.
constexpr int kAxisRight = 64;
constexpr int kColumnLeft = 80;
constexpr int kColumnWidth = 200;
// Columns are 200 pixels wide with 16 pixels between neighbours; svgDocument subtracts that space
// again so the guides stop at the last column's right edge.
constexpr int kColumnStep = kColumnWidth + 16;
constexpr int kMapTop = 84;
constexpr int kLegendWidth = 250;
constexpr int kMarkerWidth = 12;
constexpr int kMarkerHeight = 8;
// A region's label is drawn only when its rectangle is at least this tall; a shorter one keeps
// only its tooltip.
constexpr int kLabelMinHeight = 14;

// The class names here must match the `kind` strings of regions, markers and legend items. Entry
// rectangles are dark, so their labels use on-dark.
constexpr char kStyle[] =
    "<style>\n"
    ".window{fill:#f6f6f6;stroke:#999999}\n"
    ".table{fill:#c9b8e6;stroke:#5b4a85}\n"
    ".entry{fill:#4f8fd8;stroke:#1d4f8a}\n"
    ".function{fill:#a9cdf2;stroke:#3b6ea5}\n"
    ".gap{fill:#f3d77e;stroke:#9a7b12}\n"
    ".bad-call{fill:#d93025;stroke:#7a120b}\n"
    ".guide{stroke:#dddddd}\n"
    "text{font-family:sans-serif;font-size:11px;fill:#222222;pointer-events:none}\n"
    ".address{font-family:monospace;text-anchor:end}\n"
    ".heading{font-weight:bold;text-anchor:middle}\n"
    ".subheading{text-anchor:middle}\n"
    ".caption{font-size:15px;font-weight:bold}\n"
    ".on-dark{fill:#ffffff}\n"
    "</style>\n";

// A stretch of one window, [from, to), drawn as one rectangle of CSS class `kind`.
struct Region {
    // Logical addresses, `to` exclusive; clampedRegion keeps both within the window and `to` above
    // `from`, so every region covers at least one byte.
    uint32_t from;
    uint32_t to;
    const char* kind;
    std::string label; // inside the rectangle, where it fits
    std::string title; // the tooltip
};

// A bad call: a small mark at the address of its CALL byte.
struct Marker {
    uint32_t at;
    std::string title;
};

struct Column {
    std::string heading;
    std::string subheading;
    std::vector<Region> regions;
    std::vector<Marker> markers;
};

// The vertical axis shared by all columns: each boundary address and its height.
struct Axis {
    // `ys` holds one height per entry of `addresses`, at the same index, increasing.
    std::vector<uint32_t> addresses; // ascending, from 0xE000 to the window end
    std::vector<int> ys;
};

// A page as the text report's map prints it.
std::string hexPage(unsigned page) {
    // A page below 0x10 is padded to two digits, so 7 prints as "07".
    char text[8];
    std::snprintf(text, sizeof text, "%02x", page);
    return text;
}

std::string hex4(uint32_t value) {
    char text[8];
    // Masking to 16 bits keeps the text at four digits, but 0x10000 prints as "0000"; appendAxis
    // labels the window's end with its last address instead.
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

// "e0a6-e0ad, 8 bytes": the region's first and last address and its length.
std::string span(uint32_t start, uint32_t length) {
    // The last address is start + length - 1: start 0xe0a6 with length 8 gives e0ad.
    return hex4(start) + "-" + hex4(start + length - 1) + ", " + std::to_string(length) +
           (length == 1 ? " byte" : " bytes");
}

Region clampedRegion(uint32_t start, uint32_t length, const char* kind, std::string label,
                     std::string title) {
    // For example, start 0xfff0 with length 0x20 keeps from 0xfff0 and clamps `to` to 0x10000. A
    // start below the window, such as 0x1000 with length 4, becomes from 0xe000 and to =
    // clamp(0x1004, 0xe001, 0x10000) = 0xe001, a one-byte stretch at the window base.
    uint32_t from = std::clamp<uint32_t>(start, kWindowBase, kWindowEnd - 1);
    uint32_t to = std::clamp<uint32_t>(start + length, from + 1, kWindowEnd);
    return {from, to, kind, std::move(label), std::move(title)};
}

// The names of the entry points that start at `address`, joined by commas; empty for none.
std::string entryPointNamesAt(const DriverRecord& record, uint16_t address) {
    std::string names;
    for (int j = 0; j < kEntryPointCount; ++j) {
        if (record.entryPoints[j] == address) {
            std::string name = kEntryPointNames[j];
            // Drops the fixed-width name's trailing spaces; for a name of spaces only, npos + 1
            // wraps to 0 and the whole name is erased.
            name.erase(name.find_last_not_of(' ') + 1);
            names += (names.empty() ? "" : ", ") + name;
        }
    }
    return names;
}

Column tableColumn(const DriverTable& table) {
    Column column;
    column.heading = "Table, page " + hexPage(table.tableXpc);
    column.subheading = "version " + std::to_string(table.version) + ", driver count " +
                        std::to_string(table.driverCount);
    // Counts the table's bytes from the window base up to and including its last address.
    uint32_t length = tableLastAddress(table) - kWindowBase + 1;
    column.regions.push_back(clampedRegion(kWindowBase, length, "table", "driver information table",
                                           "driver information table " + span(kWindowBase, length)));
    return column;
}

Column driverColumn(const DriverTable& table, int k, const AddressTables& tables) {
    const DriverRecord& record = table.records[k];
    Column column;
    column.heading = "Driver " + std::to_string(k) + ", page " +
                     hexPage(record.compiledBaseXpc);
    column.subheading =
        deviceTypeName(record) + ", " + vendorName(record) + " " + versionNumber(record);
    // The map yields functions in ascending address order; a function is drawn as an entry only
    // when its start equals one of the record's entry points.
    for (const auto& [start, length] : tables.functions) {
        std::string names = entryPointNamesAt(record, start);
        if (names.empty()) {
            column.regions.push_back(clampedRegion(start, length, "function", hex4(start),
                                                   "internal function " + span(start, length)));
        } else {
            column.regions.push_back(clampedRegion(start, length, "entry", names,
                                                   names + " " + span(start, length)));
        }
    }
    for (const auto& [start, length] : tables.gaps) {
        column.regions.push_back(
            clampedRegion(start, length, "gap", "gap", "gap " + span(start, length)));
    }
    for (const auto& [target, from] : tables.badCalls) {
        // `from` is the address after the CALL's 0xCD.
        uint32_t at = std::clamp<uint32_t>(static_cast<uint16_t>(from - 1), kWindowBase,
                                           kWindowEnd - 1);
        column.markers.push_back({at, "bad call to " + hex4(target) + " from " + hex4(from)});
    }
    return column;
}

Axis buildAxis(const std::vector<Column>& columns) {
    Axis axis;
    axis.addresses = {kWindowBase, kWindowEnd};
    for (const Column& column : columns) {
        for (const Region& region : column.regions) {
            axis.addresses.push_back(region.from);
            axis.addresses.push_back(region.to);
        }
    }
    // Sorting and removing duplicates leaves each boundary once, shared by all columns, whichever
    // column it came from.
    std::sort(axis.addresses.begin(), axis.addresses.end());
    axis.addresses.erase(std::unique(axis.addresses.begin(), axis.addresses.end()),
                         axis.addresses.end());
    int y = kMapTop;
    for (size_t i = 0; i < axis.addresses.size(); ++i) {
        axis.ys.push_back(y);
        if (i + 1 < axis.addresses.size()) {
            // The step grows with the bit width of the stretch's length: one byte gives 12 + 4·1 =
            // 16 pixels, 0x2000 bytes give 12 + 4·14 = 68.
            y += 12 + 4 * std::bit_width(axis.addresses[i + 1] - axis.addresses[i]);
        }
    }
    return axis;
}

// The height of `address` on the axis: a boundary's own, or between the two around it in
// proportion.
int yOf(const Axis& axis, uint32_t address) {
    // Every address passed in is clamped to at least kWindowBase, which is the first boundary, so
    // upper_bound never returns begin() and `i` never wraps.
    auto above = std::upper_bound(axis.addresses.begin(), axis.addresses.end(), address);
    size_t i = static_cast<size_t>(above - axis.addresses.begin()) - 1;
    // Only an address at or beyond the last boundary, the window's end, gets here.
    if (i + 1 >= axis.addresses.size()) {
        return axis.ys.back();
    }
    uint32_t from = axis.addresses[i];
    uint32_t length = axis.addresses[i + 1] - from;
    // Linear within the stretch. For example, 0xe080 between boundaries 0xe000 (y 84) and 0xe100
    // (y 132) gives 84 + 0x80·48/0x100 = 108. The product stays below 0x2000·68, which fits in 32
    // bits.
    return axis.ys[i] +
           static_cast<int>((address - from) * static_cast<uint32_t>(axis.ys[i + 1] - axis.ys[i]) /
                            length);
}

// Text for XML content and attribute values: shown as the terminal would show it (no control
// character, which XML cannot hold), with the markup characters escaped.
void appendXmlText(std::string& svg, const std::string& text) {
    for (char c : kit::visible(text)) {
        switch (c) {
        case '&': svg += "&amp;"; break;
        case '<': svg += "&lt;"; break;
        case '>': svg += "&gt;"; break;
        // Only the four characters that matter inside content and double-quoted attributes are
        // escaped; single quotes pass through unchanged.
        case '"': svg += "&quot;"; break;
        default: svg += c;
        }
    }
}

void appendNumberAttribute(std::string& svg, const char* name, int value) {
    svg += ' ';
    svg += name;
    svg += "=\"";
    svg += std::to_string(value);
    svg += '"';
}

void appendRect(std::string& svg, const char* kind, int x, int y, int width, int height,
                const std::string* title) {
    svg += "<rect class=\"";
    svg += kind;
    svg += '"';
    appendNumberAttribute(svg, "x", x);
    appendNumberAttribute(svg, "y", y);
    appendNumberAttribute(svg, "width", width);
    appendNumberAttribute(svg, "height", height);
    // Without a title the rectangle closes at once; with one, the <title> child becomes the
    // viewer's tooltip.
    if (title == nullptr) {
        svg += "/>\n";
        return;
    }
    svg += "><title>";
    appendXmlText(svg, *title);
    svg += "</title></rect>\n";
}

void appendText(std::string& svg, const char* kind, int x, int y, const std::string& text) {
    svg += "<text";
    if (kind != nullptr) {
        svg += " class=\"";
        svg += kind;
        svg += '"';
    }
    appendNumberAttribute(svg, "x", x);
    appendNumberAttribute(svg, "y", y);
    svg += '>';
    appendXmlText(svg, text);
    svg += "</text>\n";
}

void appendAxis(std::string& svg, const Axis& axis, int right) {
    for (size_t i = 0; i < axis.addresses.size(); ++i) {
        const int y = axis.ys[i];
        svg += "<line class=\"guide\"";
        appendNumberAttribute(svg, "x1", kAxisRight + 4);
        appendNumberAttribute(svg, "y1", y);
        appendNumberAttribute(svg, "x2", right);
        appendNumberAttribute(svg, "y2", y);
        svg += "/>\n";
        // The window's end is shown as its last address.
        const bool end = axis.addresses[i] == kWindowEnd;
        appendText(svg, "address", kAxisRight, end ? y : y + 4,
                   hex4(end ? kWindowEnd - 1 : axis.addresses[i]));
    }
}

void appendColumn(std::string& svg, const Column& column, int x, const Axis& axis) {
    const int center = x + kColumnWidth / 2;
    appendText(svg, "heading", center, kMapTop - 30, column.heading);
    appendText(svg, "subheading", center, kMapTop - 14, column.subheading);
    // The window rectangle spans the whole axis and is drawn before the regions, so whatever the
    // regions leave uncovered shows as unused space.
    appendRect(svg, "window", x, kMapTop, kColumnWidth, axis.ys.back() - kMapTop, nullptr);
    for (const Region& region : column.regions) {
        const int top = yOf(axis, region.from);
        const int height = yOf(axis, region.to) - top;
        appendRect(svg, region.kind, x, top, kColumnWidth, height, &region.title);
        if (height >= kLabelMinHeight) {
            const bool dark = std::string(region.kind) == "entry";
            appendText(svg, dark ? "on-dark" : nullptr, x + 6, top + height / 2 + 4,
                       region.label);
        }
    }
    for (const Marker& marker : column.markers) {
        // The marker is right-aligned in the column and centred vertically on the height of the
        // CALL byte, so it stays visible on top of the function that contains it.
        appendRect(svg, "bad-call", x + kColumnWidth - kMarkerWidth - 2,
                   yOf(axis, marker.at) - kMarkerHeight / 2 + 1, kMarkerWidth, kMarkerHeight,
                   &marker.title);
    }
}

void appendLegend(std::string& svg, int x) {
    // The legend shows the items in this order; each kind must be a class of kStyle.
    const std::pair<const char*, const char*> items[] = {
        {"table", "driver information table"},
        {"entry", "function at an entry point"},
        {"function", "internal function"},
        {"gap", "gap between functions"},
        {"bad-call", "call below the window"},
        {"window", "window space not in use"},
    };
    appendText(svg, "caption", x, kMapTop - 30, "Legend");
    int y = kMapTop;
    for (const auto& [kind, text] : items) {
        appendRect(svg, kind, x, y, 16, 12, nullptr);
        appendText(svg, nullptr, x + 24, y + 10, text);
        y += 20;
    }
    appendText(svg, nullptr, x, y + 10, "Addresses in hexadecimal; heights");
    appendText(svg, nullptr, x, y + 24, "grow with each doubling of length,");
    appendText(svg, nullptr, x, y + 38, "not to scale. Hover for details.");
}

std::string svgDocument(const char* path, const ScannedImage& scanned) {
    std::vector<Column> columns = {tableColumn(scanned.table)};
    for (size_t k = 0; k < scanned.drivers.size(); ++k) {
        columns.push_back(driverColumn(scanned.table, static_cast<int>(k), scanned.drivers[k].tables));
    }
    const Axis axis = buildAxis(columns);
    const int columnsRight = kColumnLeft + static_cast<int>(columns.size()) * kColumnStep;
    const int width = columnsRight + kLegendWidth;
    // The legend's last text line lies near y 242, below kMapTop + 180 = 264, so a short axis
    // cannot cut the legend off.
    const int height = std::max(axis.ys.back(), kMapTop + 180) + kMargin * 2;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    appendNumberAttribute(svg, "width", width);
    appendNumberAttribute(svg, "height", height);
    svg += " viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\">\n";
    svg += "<title>";
    appendXmlText(svg, std::string("Memory map of ") + path);
    svg += "</title>\n";
    svg += kStyle;
    // Paints white behind everything, since the SVG canvas is otherwise transparent.
    svg += "<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    appendText(svg, "caption", kMargin, 24, std::string("Memory map of ") + path);
    // columnsRight minus the 16-pixel space is the right edge of the last column.
    appendAxis(svg, axis, columnsRight - (kColumnStep - kColumnWidth));
    for (size_t i = 0; i < columns.size(); ++i) {
        appendColumn(svg, columns[i], kColumnLeft + static_cast<int>(i) * kColumnStep, axis);
    }
    appendLegend(svg, columnsRight + kMargin);
    svg += "</svg>\n";
    return svg;
}

} // namespace

// The reason for a refusal goes to `messages` and its status is returned, with nothing written to
// `out`. `badCode` is set only on success, to whether any driver's tables show bad code.
int reportImageFileAsSvg(const char* path, FILE* out, FILE* messages, bool* badCode) {
    ScannedImage scanned;
    std::string refusal;
    if (int status = scanImageFile(path, scanned, refusal); status != drvlens::kExitSuccess) {
        std::fputs(refusal.c_str(), messages);
        return status;
    }
    const std::string svg = svgDocument(path, scanned);
    std::fwrite(svg.data(), 1, svg.size(), out);
    if (badCode != nullptr) {
        *badCode = std::any_of(scanned.drivers.begin(), scanned.drivers.end(),
                               [](const ScannedDriver& driver) { return hasBadCode(driver.tables); });
    }
    return drvlens::kExitSuccess;
}
