/*
 * Test helpers that build a native setup from the product header plus a body, read back what a
 * setup wrote, and give the silent-run command line shared by the engine tests.
 */
#include "tests/e2e/native_product.h"

namespace zev::e2e {

namespace fs = std::filesystem;

fs::path NativeProduct::Build(const fs::path& folder, const std::string& name, const std::string& body) const {
    // A failed build is only recorded as a test failure, so the path is returned even when no
    // setup.exe was made.
    const ZevcBuildResult built = ZevcBuild(header + body, folder / name);
    EXPECT_TRUE(built.Succeeded()) << built.description;
    return folder / name / "setup.exe";
}

std::string ResultLine(const fs::path& file) {
    std::string text = ReadFileBytes(file);
    // Drops the three-byte UTF-8 byte-order mark so the comparison sees the text alone.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::vector<std::string> SilentArguments(const fs::path& folder, const std::string& log_name) {
    // The cache folder is given with a trailing backslash.
    return {"/s", "OVERRIDECACHE=" + Wine().WindowsPath(folder / "cache") + "\\",
            "/l=" + Wine().WindowsPath(folder / log_name)};
}

WineRunResult RunSilent(const fs::path& setup, const fs::path& folder, const WineRunOptions& options,
                        const std::string& log_name) {
    return Wine().Run(setup, SilentArguments(folder, log_name), options);
}

}  // namespace zev::e2e
