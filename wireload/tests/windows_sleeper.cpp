// On Windows the stand-in loader is a batch file; this is the part of it that takes time: sleeps
// the milliseconds given, so that a test can stop a production line while its loaders run.
#include <cstdlib>
#include <windows.h>

int main(int argc, char** argv) {
    int milliseconds = argc > 1 ? std::atoi(argv[1]) : 1000;
    Sleep(static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
    return 0;
}
