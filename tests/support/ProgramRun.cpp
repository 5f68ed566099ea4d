/*
 * Runs a built program as a child process in a controlled environment and reports how it ended.
 * Both start functions go through one spawn helper, which rebuilds the parent's environment,
 * applies the test settings and returns the child's id. That id then goes to WaitProgram, which
 * also reaps the child; nothing is remembered between calls, so the caller keeps the id.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

void CopySampleData(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(to))
        if (e.path().filename().string().rfind("d2_screen", 0) == 0) fs::remove(e.path());
}

namespace {

pid_t Spawn(const std::string& program, const std::string& script, bool offscreen,
            const std::vector<std::string>& extraEnv, const std::string& output) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // The compared lengths include the "=", so a variable whose name merely begins alike is
        // kept.
        if (std::strncmp(*e, "DRAVIK_INPUT_SCRIPT=", 20) == 0 || std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0 ||
            std::strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0 || std::strncmp(*e, "ALSOFT_DRIVERS=", 15) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back("DRAVIK_INPUT_SCRIPT=" + script);
    if (offscreen) env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("ALSOFT_DRIVERS=null");
    // The GL driver's own allocations outlive the program.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (const std::string& extra : extraEnv) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        // The caller's entry replaces any earlier one of that name: "ALSOFT_DRIVERS=x" first
        // erases "ALSOFT_DRIVERS=null".
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    std::vector<char*> envp;
    // Pointers are taken only once env is final, since growing the vector could move its strings.
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = program;
    char* argv[] = {prog.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Descriptor 1 must be open before it is duplicated onto 2.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

}  // namespace

pid_t StartProgram(const std::string& program, const std::string& script, const std::vector<std::string>& extraEnv) {
    return Spawn(program, script, true, extraEnv, "");
}

pid_t StartProgramOnDisplay(const std::string& program, const std::string& script,
                            const std::vector<std::string>& extraEnv, const std::string& output) {
    return Spawn(program, script, false, extraEnv, output);
}

int WaitProgram(pid_t pid, int seconds) {
    // Also keeps kill and waitpid from getting -1, which would address many processes.
    if (pid <= 0) return -2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            // Reaps the killed child so no zombie remains.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
