// Running a program on Windows: CreateProcess with its standard streams on files in the test
// program's temporary folder (standard input holds the text to feed it), in a job object when its
// memory is capped.
#include "testsupport/run_program.h"
#include "testsupport/temp_folder.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Windows command-line quoting, as the C runtime splits it back into arguments.
std::string quotedArgument(const std::string& arg) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
    // Inheritable, so CreateProcessA with inheritance on passes the handles to the child as its
    // standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The stem of this run's files: unique within the test program and among test programs.
std::string runFileStem() {
    TempFolder& folder = programTempFolder();
    return folder.file(folder.newName("run"));
}

} // namespace

RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const std::string& stdinText, int timeLimitMs, size_t addressSpaceBytes) {
    RunResult result;
    const std::string stem = runFileStem();
    const std::string inPath = stem + ".in", outPath = stem + ".out", errPath = stem + ".err";
    // The input file is written and closed before it is opened; an empty text gives an empty file,
    // so the program meets end of input at once.
    std::ofstream(inPath, std::ios::binary) << stdinText;
    HANDLE in = inheritableFile(inPath, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    std::string command = quotedArgument(path);
    for (const std::string& arg : args)
        command += ' ' + quotedArgument(arg);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    HANDLE job = nullptr;
    // If the job cannot be made, the program runs without a memory cap.
    if (addressSpaceBytes != 0 && (job = CreateJobObjectA(nullptr, nullptr)) != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limit.ProcessMemoryLimit = addressSpaceBytes;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
    }
    // Started suspended so it joins the job before any of its code runs.
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &process)) {
        if (job != nullptr)
            AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
        if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeLimitMs)) ==
            WAIT_TIMEOUT) {
            // After terminating, the wait lets the process end fully before its output files are
            // read.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            result.timedOut = true;
        } else {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            // Set only on a normal end; a failed start or a timeout leaves exitCode at -1.
            result.exitCode = static_cast<int>(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (job != nullptr)
        CloseHandle(job);
    // All handles are closed before the output files are read back and removed.
    for (HANDLE handle : {in, out, err})
        CloseHandle(handle);
    result.out = fileText(outPath);
    result.err = fileText(errPath);
    std::error_code ignored;
    for (const std::string& file : {inPath, outPath, errPath})
        std::filesystem::remove(file, ignored);
    return result;
}

} // namespace testsupport
