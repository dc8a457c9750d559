// drvlens --diff OLD NEW: the differences between two driver images, one line each, or as one JSON
// document (version 1 of its layout; drvlens(1) describes it, and any incompatible change to it
// gets a new version number).
#pragma once

#include <cstdio>

inline constexpr int kJsonDiffVersion = 1;

// Reads and scans both files, then prints their differences, or one line saying that there are
// none. Returns kExitSuccess when the two are the same, kExitImagesDiffer when they differ; when a
// file is refused, prints why, every line headed by the file's name, and returns its status.
int diffImageFiles(const char* oldPath, const char* newPath, FILE* out);

// The same as one JSON document; a refusal as {"version": 1, "file": FILE, "error": MESSAGE,
// "status": N}.
int diffImageFilesAsJson(const char* oldPath, const char* newPath, FILE* out);
