/*
 * Starts child processes with their standard error going to a file and collects them as they end,
 * once for Windows and once for POSIX. The id from startWorker joins the caller's list, and
 * waitForAnyWorker returns an index into that list. The caller must drop that entry before waiting
 * again, since its handle is closed or its process reaped. Environment changes reach only workers
 * started afterwards.
 */
#include "plugfx/worker_process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace plugfx {

#ifdef _WIN32

WorkerId startWorker(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& errorFile) {
    std::string commandLine = windowsCommandLine(program, arguments);
    // TRUE makes the error file's handle inheritable; without it the child could not use the
    // handle, even though CreateProcessA below allows inheritance.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE error = CreateFileA(errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inheritable,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + errorFile);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // With this flag the child takes all three handles from here, so input and output must be
    // filled in too.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The child has its own inherited handle. Closing this one, started or not, also keeps later
    // workers from inheriting it.
    CloseHandle(error);
    if (!started) throw std::runtime_error("cannot start " + program);
    CloseHandle(process.hThread);
    return process.hProcess;
}

std::pair<size_t, WorkerExit> waitForAnyWorker(const std::vector<WorkerId>& running) {
    const DWORD signalled = WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, INFINITE);
    // WAIT_FAILED is 0xFFFFFFFF, so this one test covers it too: with three workers only 0 to 2
    // pass.
    if (signalled >= WAIT_OBJECT_0 + running.size()) throw std::runtime_error("cannot wait for the batch's processes");
    const size_t index = signalled - WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeProcess(running[index], &code);
    CloseHandle(running[index]);
    WorkerExit exit;
    // Exception codes such as 0xC0000005 (access violation) have the top bits set.
    if (code >= 0xC0000000u) {
        char text[48];
        std::snprintf(text, sizeof text, "ended by exception 0x%08lX", static_cast<unsigned long>(code));
        exit.crash = text;
    } else {
        exit.exitCode = static_cast<int>(code);
    }
    return {index, exit};
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    // The C runtime keeps its own copy of the environment; children get the process's.
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

#else

WorkerId startWorker(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& errorFile) {
    // The pointers borrow from `program` and `arguments`, which outlive the spawn call; the null
    // pointer ends the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // posix_spawn returns the error number instead of setting errno, so strerror is given
    // `failed`.
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + program + ": " + std::strerror(failed));
    return child;
}

std::pair<size_t, WorkerExit> waitForAnyWorker(const std::vector<WorkerId>& running) {
    for (;;) {
        int status = 0;
        // -1 collects any child of this process; one that is not in `running` is reaped and passed
        // over.
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("cannot wait for the batch's processes");
        }
        const auto found = std::find(running.begin(), running.end(), ended);
        if (found == running.end()) continue;
        WorkerExit exit;
        if (WIFEXITED(status)) {
            exit.exitCode = WEXITSTATUS(status);
        } else {
            // Without options waitpid reports only children that ended, so one that did not exit
            // was killed by a signal.
            const int signal = WTERMSIG(status);
            exit.crash = "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
        }
        return {static_cast<size_t>(found - running.begin()), exit};
    }
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
}

#endif

}  // namespace plugfx
