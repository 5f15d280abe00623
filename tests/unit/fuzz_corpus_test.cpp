// Every input the fuzzers keep, the seeds and every finding, runs through its target
// again here, under the sanitizers of the unit build: what was once found stays fixed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/fuzz_targets.h"

namespace zev {
namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryKeptInputRunsCleanly) {
    const fs::path corpus = fs::path(ZEV_SOURCE_DIR) / "tests" / "fuzz" / "corpus";
    for (const fuzz::FuzzTarget& target : fuzz::FuzzTargets()) {
        SCOPED_TRACE(target.name);
        const fs::path folder = corpus / target.name;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        size_t inputs = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().filename().string());
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
            ++inputs;
        }
        EXPECT_GT(inputs, 0u) << "no seed for " << target.name;
    }
}

}  // namespace
}  // namespace zev
