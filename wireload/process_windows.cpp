// The loader through the COMSPEC interpreter (else CMD.EXE) with /c, started with CreateProcess so
// that an interpreter that cannot be started is reported as such. A loader in the background runs
// in a job object that ends it with every process it started.

#include "process.h"

#include <string>
#include <vector>
#include <windows.h>

namespace {

std::string interpreterPath() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("COMSPEC", path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return "cmd.exe";
    return std::string(path, length);
}

// "interpreter" /c text: cmd looks only at what follows /c.
std::string interpreterCommandLine(const char* text) {
    std::string commandLine = "\"";
    commandLine += interpreterPath();
    commandLine += "\" /c ";
    commandLine += text;
    return commandLine;
}

HANDLE handleOf(intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

intptr_t valueOf(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

bool startInterpreter(const char* text, STARTUPINFOA* startup, DWORD flags, bool inherit,
                      PROCESS_INFORMATION* started) {
    std::string commandLine = interpreterCommandLine(text);
    return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, inherit ? TRUE : FALSE,
                          flags, nullptr, nullptr, startup, started) != 0;
}

int exitCodeOf(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

// A job object whose processes all end when it is closed, also if wireload itself ends first.
HANDLE createLoaderJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

} // namespace

InterpreterEnding runCommandInterpreter(const char* text) {
    InterpreterEnding ending;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!startInterpreter(text, &startup, 0, true, &started))
        return ending;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    ending.started = true;
    ending.status = exitCodeOf(started.hProcess);
    CloseHandle(started.hProcess);
    return ending;
}

bool startLoaderProcess(const std::string& text, LoaderProcess* loader) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0))
        return false;
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
    HANDLE job = createLoaderJob();
    // The write end is inheritable only while this one interpreter starts, so that no other
    // loader holds it and its end is seen when this loader ends.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started = {};
    bool ok = job != nullptr &&
              startInterpreter(text.c_str(), &startup, CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP,
                               true, &started);
    CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    if (!ok) {
        CloseHandle(readEnd);
        if (job != nullptr)
            CloseHandle(job);
        return false;
    }
    // In the job before it runs, so that everything it starts is in the job as well.
    AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    loader->process = valueOf(started.hProcess);
    loader->group = valueOf(job);
    loader->output = valueOf(readEnd);
    loader->outputEnded = false;
    return true;
}

OutputRead readLoaderOutput(LoaderProcess* loader, char* buffer, size_t capacity, size_t* got) {
    *got = 0;
    if (loader->outputEnded)
        return OutputRead::Ended;
    DWORD available = 0;
    HANDLE pipe = handleOf(loader->output);
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        loader->outputEnded = true;
        return OutputRead::Ended;
    }
    if (available == 0)
        return OutputRead::Nothing;
    DWORD wanted = available < capacity ? available : static_cast<DWORD>(capacity);
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, wanted, &read, nullptr) || read == 0) {
        loader->outputEnded = true;
        return OutputRead::Ended;
    }
    *got = read;
    return OutputRead::Bytes;
}

void waitForLoaderOutput(LoaderProcess* const* loaders, size_t count, int timeoutMs) {
    // Anonymous pipes cannot be waited on: look at them every few milliseconds.
    constexpr int kStepMs = 10;
    for (int waited = 0; waited < timeoutMs; waited += kStepMs) {
        for (size_t i = 0; i < count; ++i) {
            // A loader whose output has ended is waited for by its end, not here.
            if (loaders[i]->outputEnded)
                continue;
            DWORD available = 0;
            if (!PeekNamedPipe(handleOf(loaders[i]->output), nullptr, 0, nullptr, &available,
                               nullptr) ||
                available > 0)
                return;
        }
        Sleep(kStepMs);
    }
}

bool loaderEnded(LoaderProcess* loader, int* status, bool* interpreterStarted) {
    if (WaitForSingleObject(handleOf(loader->process), 0) != WAIT_OBJECT_0)
        return false;
    // CreateProcess has already told whether the interpreter started.
    *interpreterStarted = true;
    *status = exitCodeOf(handleOf(loader->process));
    return true;
}

void stopLoaderGroup(LoaderProcess* loader, Stop /*how*/) {
    // A console program in a group of its own gets no Ctrl-C from another process: the job ends
    // it at once.
    constexpr UINT kStoppedExitCode = 1;
    if (loader->group != -1)
        TerminateJobObject(handleOf(loader->group), kStoppedExitCode);
}

void releaseLoader(LoaderProcess* loader) {
    if (loader->process == -1)
        return;
    stopLoaderGroup(loader, Stop::Force);
    WaitForSingleObject(handleOf(loader->process), INFINITE);
    CloseHandle(handleOf(loader->process));
    CloseHandle(handleOf(loader->group));
    CloseHandle(handleOf(loader->output));
    *loader = LoaderProcess{};
}
