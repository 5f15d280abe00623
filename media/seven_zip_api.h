// The engine's binding to the archive library "zev.lib" (imported by name on Windows,
// linked in natively).
#pragma once

#include "platform/platform.h"

namespace zev {

// Implements ArchiveLibrary over the archive library's functions: creating, extracting, testing,
// deleting from and listing archives, and setting the helper folder. Each operation returns a
// Status built from the library's result and last error code. Progress reaches the caller's
// function through state held for the calling thread during the call.
class TSevenZipLibrary final : public ArchiveLibrary {
public:
    Status Create(TextView archive, int32_t level_code, const std::vector<Text>& files1,
                  const std::vector<Text>& files2, int32_t mode, TextView switches, TextView password,
                  const Progress& progress) override;
    Status Extract(TextView archive, TextView output_folder, const std::vector<Text>& entries, bool keep_paths,
                   TextView password, bool overwrite, const Progress& progress) override;
    Status Test(TextView archive, TextView password, const Progress& progress) override;
    Status Delete(TextView archive, const std::vector<Text>& entries, TextView password,
                  const Progress& progress) override;
    Result<std::vector<Text>> List(TextView archive, TextView password) override;
    Status SetHelperFolder(TextView folder) override;
};

}  // namespace zev
