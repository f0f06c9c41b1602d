/*
 * Runs a program to its end with its three standard streams attached to files, then reads the two
 * output files back. `runProcess` chooses the paths and calls the platform's `spawnAndWait`, which
 * blocks until the child has ended, so the files are complete when they are read. Files also spare
 * the parent from draining pipes while it waits. The names in the scratch folder are fixed, so
 * runs that overlap need a folder each.
 */
#include "tests/support/child_process.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "plugfx/windows_arguments.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on Windows too. A file that cannot be opened gives an
// empty string.
std::string readWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

#ifdef _WIN32
// A Windows program's text-mode streams end lines with CR LF; give the lines back as written.
std::string withoutCarriageReturns(std::string text) {
    // After an erase `at` stands on the "\n", so one CR goes per line end: "\r\r\n", which text
    // mode makes of a written "\r\n", becomes "\r\n" again.
    size_t at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos) text.erase(at, 1);
    return text;
}

HANDLE openInheritable(const fs::path& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable; without it the child could not use the file as a stream.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    return CreateFileA(path.string().c_str(), access, FILE_SHARE_READ, &attributes, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

int spawnAndWait(const std::string& program, const std::vector<std::string>& arguments, const fs::path& in,
                 const fs::path& out, const fs::path& err) {
    std::string commandLine = windowsCommandLine(program, arguments);
    HANDLE inFile = openInheritable(in, GENERIC_READ, OPEN_EXISTING);
    HANDLE outFile = openInheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE errFile = openInheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inFile;
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process{};
    // Handles are inherited only with the TRUE here, which STARTF_USESTDHANDLES needs as well.
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The child holds its own inherited handles by now, and closing before the check covers a
    // failed start too.
    CloseHandle(inFile);
    CloseHandle(outFile);
    CloseHandle(errFile);
    if (!started) throw std::runtime_error("cannot start " + program);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
#else
int spawnAndWait(const std::string& program, const std::vector<std::string>& arguments, const fs::path& in,
                 const fs::path& out, const fs::path& err) {
    // The pointers borrow the strings of `program` and `arguments`, which outlive the spawn; a
    // null pointer has to end the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child, onto descriptors 0, 1 and 2, so the parent's own streams
    // stay as they are.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    // The result is an error number, 0 for success, and the path is used as given, without a
    // search of PATH.
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + program);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so it gets 128 plus the signal number, as in
    // shells: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& scratchFolder, const ProcessStreams& streams) {
    // Without an input file of its own, the child reads an empty one, never the terminal.
    const fs::path in = streams.inputFile.empty() ? fs::path(scratchFolder) / "stdin.txt" : fs::path(streams.inputFile);
    // The temporary stream creates or empties the file and closes it at the end of this statement,
    // before the child opens it.
    if (streams.inputFile.empty()) std::ofstream(in, std::ios::binary).flush();
    const fs::path out = fs::path(scratchFolder) / "stdout.txt";
    const fs::path err = fs::path(scratchFolder) / "stderr.txt";
    ProcessResult result;
    result.exitCode = spawnAndWait(program, arguments, in, out, err);
#ifdef _WIN32
    result.out = streams.binaryOutput ? readWhole(out) : withoutCarriageReturns(readWhole(out));
    result.err = withoutCarriageReturns(readWhole(err));
#else
    result.out = readWhole(out);
    result.err = readWhole(err);
#endif
    return result;
}

}  // namespace testing_support
