#pragma once
// Helpers of the tests that run the whole program: a copy of the sample
// data to run it on, and the built program started headless as a child.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Copies the sample data folder `from` into `to` and drops the screenshots
// ("d2_screen*") that earlier runs left at its top, since they would take
// the first screenshot names.
void CopySampleData(const std::filesystem::path& from, const std::filesystem::path& to);

// Starts `program` in the current directory with the input script `script`,
// on the offscreen video and the null sound driver (the environment's own
// settings of those and of the input script are replaced). `extraEnv`
// ("NAME=value" entries) is added last and wins, e.g. another sound driver.
// The child's id, or -1 when it could not be started.
pid_t StartProgram(const std::string& program, const std::string& script,
                   const std::vector<std::string>& extraEnv = {});

// The same on the display the environment names (no offscreen video), with
// standard output and error appended to the file `output` when it is not empty.
pid_t StartProgramOnDisplay(const std::string& program, const std::string& script,
                            const std::vector<std::string>& extraEnv, const std::string& output);

// The child's exit code, -1 when it was killed by a signal or had not ended
// within `seconds` (it is then killed), -2 for no child.
int WaitProgram(pid_t pid, int seconds);

}  // namespace testsupport
