// The report as one JSON document, for scripts and build steps: the same values as the text
// report, as numbers and strings. Version 1 of its layout; drvlens(1) describes it, and any change
// to it gets a new version number.
#pragma once

#include <cstdio>
#include <string>

inline constexpr int kJsonReportVersion = 1;

// The JSON report on the driver image file `path`, from reading the file on: prints the document,
// or the refusal when the text report would refuse the file, to `out`. Returns the exit status,
// which is the text report's. `badCode` as for reportImageFile.
int reportImageFileAsJson(const char* path, FILE* out, bool* badCode = nullptr);

// Prints {"version": 1, "error": "...", "status": N} and a line end: the refusal's lines as the
// text report prints them, without the last line end, and the exit status. Another document gives
// its own `version`, and with `file` the name of the refused file: {"version": V, "file": ...}.
void printJsonRefusal(const std::string& refusal, int status, FILE* out,
                      int version = kJsonReportVersion, const char* file = nullptr);
