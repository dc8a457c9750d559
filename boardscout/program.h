// boardscout's start-up and the choice between its modes.
#pragma once

#include <cstdio>

namespace boardscout {

// What a run did that its exit status does not tell, for main: should the output be lost, the
// message must say that boards were changed all the same.
struct RunRecord {
    bool boardsChanged = false; // a set request went out (-set, -apply)
};

// The whole program: keyboard on `in`, everything printed on `out`. Returns the exit status and,
// when asked, fills `record`.
int run(int argc, char** argv, FILE* in, FILE* out, RunRecord* record = nullptr);

} // namespace boardscout
