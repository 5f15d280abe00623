// The Windows Installer worker as the rest of the engine sees it: started once, on the
// dialog it reports to or at once in a silent run, it publishes its progress in the
// worker variables and sets QUIB_thFinished to "TRUE" when it ends.
#pragma once

#include "platform/result.h"

namespace zev {

// What the Windows Installer mode reports while no Windows Installer engine is built in.
inline constexpr char16_t kNoInstallerEngineMessage[] =
    u"The Windows Installer engine is not available in this build of the setup engine; set NATIVE_ENGINE to "
    u"TRUE to install with the native engine";

class InstallerWorker {
public:
    virtual ~InstallerWorker() = default;
    // Starts the worker; a failure means nothing was started, and its message says why.
    virtual Status Start() = 0;
    // Returns once a started worker has ended.
    virtual void WaitForEnd() = 0;
};

// The worker of a build without a Windows Installer engine: it never starts.
class UnavailableInstallerWorker final : public InstallerWorker {
public:
    Status Start() override { return EngineError(kNoInstallerEngineMessage); }
    void WaitForEnd() override {}
};

}  // namespace zev
