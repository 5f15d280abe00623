/*
 * Checks RunHostCommand and ProcessGroupAlive against real sh scripts. The cases cover captured
 * output and exit status, and working folder and environment changes. They also cover the deadline
 * and kill_when each killing a whole process group, a run that ends with the child even while a
 * descendant holds its pipes, and programs that cannot start.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/host_process.h"

namespace zev::e2e {
namespace {

using namespace std::chrono_literals;

TEST(HostProcess, CapturesOutputAndExitStatus) {
    // printf leaves no final newline, so standard output must be exactly these bytes, and exit 3
    // passes through unchanged.
    const HostCommand command{"sh", {"-c", "printf 'out\\nput'; echo err >&2; exit 3"}, {}, {}, 30s};
    const HostResult result = RunHostCommand(command);
    EXPECT_FALSE(result.timed_out);
    EXPECT_FALSE(result.start_failed);
    EXPECT_EQ(result.exit_status, 3);
    EXPECT_EQ(result.standard_output, "out\nput");
    EXPECT_EQ(result.standard_error, "err\n");
}

TEST(HostProcess, AppliesWorkingFolderAndEnvironment) {
    // Set in this process so that the child inherits it and the nullopt entry has to remove it;
    // ${...-unset} prints unset only when the variable is absent.
    setenv("ZEV_HOST_PROCESS_REMOVED", "present", 1);
    const HostCommand command{"sh",
                              {"-c", "pwd; echo \"$ZEV_HOST_PROCESS_SET|${ZEV_HOST_PROCESS_REMOVED-unset}\""},
                              "/",
                              {{"ZEV_HOST_PROCESS_SET", "a b"}, {"ZEV_HOST_PROCESS_REMOVED", std::nullopt}},
                              30s};
    const HostResult result = RunHostCommand(command);
    unsetenv("ZEV_HOST_PROCESS_REMOVED");
    // pwd prints / from working_folder, and the set value keeps its space.
    EXPECT_EQ(result.standard_output, "/\na b|unset\n");
}

TEST(HostProcess, DeadlineKillsTheWholeProcessGroup) {
    // The backgrounded sleep shares the group, so after 500 ms both die: exit_status is 128 + 9
    // and no member of the group is left running.
    const HostCommand command{"sh", {"-c", "sleep 600 & sleep 600"}, {}, {}, 500ms};
    const HostResult result = RunHostCommand(command);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.exit_status, 128 + SIGKILL);
    ASSERT_GT(result.process_group, 0);
    EXPECT_FALSE(ProcessGroupAlive(result.process_group));
}

TEST(HostProcess, KillWhenEndsTheWholeProcessGroupAtTheMomentAsked) {
    // The moment comes from what the program wrote: its second line, written after it
    // started a program of its own.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("zev-kill-when-" + std::to_string(getpid()) + ".txt");
    std::filesystem::remove(file);
    HostCommand command{"sh",
                        {"-c", "echo one > '" + file.string() + "'; sleep 600 & echo two >> '" + file.string() +
                                   "'; sleep 600"},
                        {},
                        {},
                        30s};
    int asked = 0;
    // True only once the second line appears, which the script writes after starting the
    // background sleep, so the kill must reach that sleep too.
    command.kill_when = [&] {
        ++asked;
        std::ifstream in(file);
        std::string first, second;
        return std::getline(in, first) && std::getline(in, second) && second == "two";
    };
    const auto started = std::chrono::steady_clock::now();
    const HostResult result = RunHostCommand(command);
    std::filesystem::remove(file);
    EXPECT_TRUE(result.killed);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 128 + SIGKILL);
    EXPECT_GT(asked, 0);
    // Well under the 30 s deadline and the 600 s sleeps, so the stop came from kill_when.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_GT(result.process_group, 0);
    EXPECT_FALSE(ProcessGroupAlive(result.process_group));
}

TEST(HostProcess, EndsWithTheChildEvenWhenADescendantKeepsTheOutputOpen) {
    // A wine server or a detached program may hold the pipes long after the child ended.
    const HostCommand command{"sh", {"-c", "sleep 600 & echo started"}, {}, {}, 20s};
    const HostResult result = RunHostCommand(command);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.standard_output, "started\n");
    // RunHostCommand leaves the descendant running, so the test kills its group itself.
    kill(-result.process_group, SIGKILL);
}

TEST(HostProcess, ReportsAProgramThatCannotStart) {
    const HostCommand missing{"zev-no-such-program", {}, {}, {}, 30s};
    // execvpe fails in the child, which reports errno and exits with 127.
    const HostResult result = RunHostCommand(missing);
    EXPECT_TRUE(result.start_failed);
    EXPECT_EQ(result.exit_status, 127);
    EXPECT_NE(result.Describe(missing).find("could not be started"), std::string::npos);

    const HostCommand bad_folder{"sh", {"-c", "true"}, "/no/such/folder", {}, 30s};
    // A working folder that chdir rejects is reported as a start failure in the same way.
    EXPECT_TRUE(RunHostCommand(bad_folder).start_failed);
}

}  // namespace
}  // namespace zev::e2e
