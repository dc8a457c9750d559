// The memory map of a driver image as an SVG picture: the window 0xE000-0xFFFF of the table's page
// and of each driver's page side by side, with the table, every function (entry points apart),
// the gaps and the bad calls as rectangles that carry their addresses in a <title>. The picture
// is self-contained: no script, no link, no font to fetch.
#pragma once

#include <cstdio>

// Prints the picture of the driver image file `path` on `out`. When drvlens refuses the file, the
// text report's lines that say why go to `messages` and nothing to `out`. Returns the exit status,
// which is the text report's; `badCode` as for reportImageFile.
int reportImageFileAsSvg(const char* path, FILE* out, FILE* messages, bool* badCode = nullptr);
