// The Windows implementation of the platform interfaces.
#pragma once

#include "platform/win32/windows_api.h"

#include "platform/win32/scoped_handle.h"

#include "platform/platform.h"

namespace zev::win32 {

class Win32FileSystem final : public FileSystem {
public:
    bool FileExists(TextView path) override;
    bool FolderExists(TextView path) override;
    Status CreateFolder(TextView path) override;
    Status CreatePrivateFolder(TextView path) override;
    Status CreateFolderTree(TextView path) override;
    Result<std::string> ReadWholeFile(TextView path) override;
    Result<uint64_t> FileSize(TextView path) override;
    Result<std::string> ReadFileTail(TextView path, uint64_t offset) override;
    Status WriteWholeFile(TextView path, std::string_view bytes) override;
    Status AppendToFile(TextView path, std::string_view bytes) override;
    Status CopyFile(TextView from, TextView to, bool overwrite) override;
    Status SetNormalAttributes(TextView path) override;
    Status DeleteFile(TextView path) override;
    Status DeleteFolderContents(TextView path) override;
    Status RemoveEmptyFolder(TextView path) override;
    Result<Text> FullPathName(TextView path) override;
    Text CurrentFolder() override;
    Status SetCurrentFolder(TextView path) override;
    Result<Text> ShortPathName(TextView path) override;
    Result<Text> DirectoryEntryName(TextView path) override;
    Result<Text> CreateTemporaryFile(TextView folder, TextView prefix) override;
    Result<std::string> ReadFileRange(TextView path, uint64_t offset, size_t length) override;
    Result<std::vector<FoundEntry>> FindEntries(TextView pattern) override;
    Result<VolumeSpace> QueryVolumeSpace(TextView path) override;
    Text ReadProfileString(TextView file, TextView section, TextView key, size_t buffer_characters) override;
    Result<std::vector<FolderEntry>> ListFolder(TextView folder) override;
    Status MoveFile(TextView from, TextView to) override;
    Status CreateHardLink(TextView existing, TextView link) override;
    Status SetCompressed(TextView path) override;
    Status SetUncompressed(TextView path) override;
    Result<std::unique_ptr<AppendingFile>> CreateNewFile(TextView path) override;
    Result<uint32_t> GetAttributes(TextView path) override;
    Status SetAttributes(TextView path, uint32_t attributes) override;
    Result<uint64_t> ModificationTime(TextView path) override;
    Status CopyFileWithProgress(TextView from, TextView to, const CopyProgress& progress,
                                CopyTarget target = CopyTarget::Replace) override;
    Status RenameFileToNew(TextView from, TextView to) override;
    Status ProbeExclusiveOpen(TextView path) override;
    Status ScheduleMoveAtRestart(TextView from, TextView to) override;
    Result<std::unique_ptr<AppendingFile>> OpenAppendingFile(TextView path) override;
};

// This computer's registry, or (made by ConnectRemote) another computer's.
class Win32Registry final : public Registry {
public:
    Win32Registry();
    ~Win32Registry() override;
    Result<RegistryValue> ReadValue(RegistryView view, RegistryRoot root, TextView key, TextView name) override;
    Status WriteValue(RegistryView view, RegistryRoot root, TextView key, TextView name,
                      const RegistryValue& value) override;
    Status DeleteValue(RegistryView view, RegistryRoot root, TextView key, TextView name) override;
    Status ProbeKey(RegistryView view, RegistryRoot root, TextView key) override;
    Status CreateKey(RegistryView view, RegistryRoot root, TextView key) override;
    Status DeleteKey(RegistryView view, RegistryRoot root, TextView key) override;
    Status DeleteKeyTree(RegistryView view, RegistryRoot root, TextView key) override;
    Result<std::vector<Text>> ListSubkeys(RegistryView view, RegistryRoot root, TextView key) override;
    Result<std::vector<Text>> ListValues(RegistryView view, RegistryRoot root, TextView key) override;
    Result<std::unique_ptr<Registry>> ConnectRemote(TextView computer) override;

private:
    Win32Registry(ScopedKey machine, ScopedKey users);
    Result<HKEY> Root(RegistryRoot root) const;
    Result<ScopedKey> Open(RegistryView view, RegistryRoot root, TextView key, REGSAM access) const;
    Result<ScopedKey> Create(RegistryView view, RegistryRoot root, TextView key, REGSAM access) const;

    bool remote_ = false;
    ScopedKey machine_;  // the remote roots; empty for this computer
    ScopedKey users_;
};

class Win32SystemInfo final : public SystemInfo {
public:
    Text ExecutablePath() override;
    Text RawCommandLine() override;
    Text TemporaryFolder() override;
    OsVersion Version() override;
    uint64_t TickCount() override;
    bool IsAdministrator() override;
    bool Is64BitWindows() override;
    Text CurrentDate() override;
    Text CurrentTime() override;
    bool GlassAvailable() override;
    bool VisualStylesActive() override;
    uint32_t ProcessorCount() override;
    std::unique_ptr<ScopeGuard> SuspendFileSystemRedirection() override;
    Text ExpandEnvironmentText(TextView text) override;
    std::vector<Text> EnvironmentEntries() override;
    Result<std::string> ExecutableResource(TextView name) override;
    Result<Text> DecodeCodePage(uint32_t code_page, std::string_view bytes) override;
    Result<std::string> EncodeCodePage(uint32_t code_page, TextView text) override;
    Text ErrorMessage(uint32_t code) override;
};

class Win32UserInterface final : public UserInterface {
public:
    Win32UserInterface();
    void ShowMessage(TextView caption, TextView text, MessageIcon icon) override;
    QuestionAnswer AskWithAllButtons(TextView caption, TextView text, MessageIcon icon) override;
    void PumpPendingMessages() override;
    void ProcessOneMessage() override;
    void ProcessOneMessageFor(uint32_t milliseconds) override;
    void WakeMainThread() override;
    std::unique_ptr<PreparationWindow> ShowPreparationWindow(TextView splash_bitmap, const PreparationWindowLook& look,
                                                             TextView text, TextView logo_png) override;
    std::optional<Text> BrowseForFolder(TextView prompt) override;
    MessageAnswer Ask(const MessageQuestion& question) override;
    ShellNotifications& Notifications() override;
    Result<std::unique_ptr<FormWindow>> CreateFormWindow(const FormWindowLayout& layout, FormWindowEvents& events) override;
    ControlBounds ScreenArea() override;
    WindowEffects& Effects() override;
    Status PlaySoundFile(TextView path) override;

private:
    DWORD main_thread_;
    std::unique_ptr<ShellNotifications> notifications_;
};

class Win32Libraries final : public Libraries {
public:
    Result<std::unique_ptr<PluginLibrary>> LoadPlugin(TextView full_path) override;
};

class Win32Processes final : public Processes {
public:
    Result<std::vector<RunningProcess>> ListProcesses() override;
    Result<std::unique_ptr<LaunchedProcess>> ShellExecute(const ShellLaunch& launch) override;
    Result<std::unique_ptr<LaunchedProcess>> CreateProgram(const ProcessLaunch& launch) override;
    LaunchOutcome CreateProgramAsUser(const ProcessLaunch& launch, TextView user, TextView domain,
                                      TextView password) override;
    LaunchOutcome CreateProgramDeelevated(const ProcessLaunch& launch) override;
    Status CreateRemoteProcess(TextView computer, TextView user, TextView password, TextView command_line) override;
    Status EndProcess(uint32_t id, uint32_t milliseconds) override;
    void CloseWindows(TextView title_part, TextView class_part) override;
    // Records the restart in the file named by ZEV_RESTART_RECORD instead, when it is set.
    Status RestartWindows() override;
    Result<uint32_t> RunAndWait(TextView program, TextView arguments) override;
    [[noreturn]] void TerminateProcess(uint32_t exit_code) override;
    Status TrimWorkingSet() override;
};

class Win32MachineQueries final : public MachineQueries {
public:
    VersionRecord Version() override;
    uint32_t PhysicalMemoryLegacy() override;
    std::optional<uint64_t> PhysicalMemory() override;
    Screen ScreenFacts() override;
    bool TokenHolds(TokenGroup group) override;
    bool TokenElevated() override;
    Text UserName() override;
    Text UserDomain() override;
    Text ComputerName() override;
    int32_t SystemMetric(int32_t index) override;
    Text NativeArchitecture() override;
    bool VmwareGuest() override;
    bool VirtualPcGuest() override;
    Result<Text> BaseBoardText() override;
    Result<Text> LanguageName(uint32_t language) override;
    Result<uint32_t> FileLanguage(TextView path) override;
    Result<bool> OnSolidStateDisk(TextView folder) override;
    Text SpecialFolder(int32_t csidl) override;
    Text SystemFolder() override;
    Text Wow64SystemFolder() override;
    Text WindowsFolder() override;
    Text FirstCdRomDrive() override;
    bool OnFixedDrive(TextView path) override;
    Result<uint32_t> ServiceState(TextView computer, TextView service) override;
    Status ConnectWmi(TextView computer) override;
    std::vector<DirectoryComputer> DirectoryComputers(TextView path) override;
    int32_t InstalledProductState(TextView product_code) override;
    Result<Text> InstalledPackageCode(TextView product_code) override;
};

// Offers a keyboard message to the wizard dialog it is meant for (Left and Right as Back
// and Next, Tab between controls); true when the dialog took it.
bool HandleDialogKey(MSG& message);

class Win32ShellLinks final : public ShellLinks {
public:
    Status Save(TextView path, const ShellLink& link) override;
    Result<ShellLink> Load(TextView path) override;
    Status ChangePin(TextView path, PinSurface surface, bool pin) override;
    Status SetStartPinOption(TextView path, uint32_t option) override;
};

class Win32ServiceManager final : public ServiceManager {
public:
    Status Create(const ServiceConfig& config, TextView password) override;
    Result<ServiceConfig> QueryConfig(TextView name) override;
    Status ChangeStartType(TextView name, ServiceStartType start_type) override;
    Status Start(TextView name, const std::vector<Text>& arguments) override;
    Result<ServiceState> Control(TextView name, ServiceControl control) override;
    Result<ServiceState> QueryState(TextView name) override;
    Status Delete(TextView name) override;
    Result<ServiceState> WaitWhile(TextView name, ServiceState pending, uint32_t poll_milliseconds,
                                   uint32_t timeout_milliseconds) override;
};

// odbccp32 is loaded from the system folder on first use; without it every call fails
// with system_error::kModuleNotFound.
class Win32OdbcInstaller final : public OdbcInstaller {
public:
    Status ConfigureDataSource(DataSourceRequest request, TextView driver, const std::vector<Text>& attributes) override;
    Result<InstalledDriver> InstallDriver(TextView driver, const std::vector<Text>& attributes, TextView folder) override;
    Result<uint32_t> RemoveDriver(TextView driver, bool remove_data_sources) override;
    Status ConfigureDriver(DriverRequest request, TextView driver, TextView arguments) override;
};

class Win32SettingBroadcast final : public SettingBroadcast {
public:
    Status BroadcastEnvironmentChange(uint32_t timeout_milliseconds) override;
};

class Win32AssemblyCache final : public AssemblyCache {
public:
    Status Install(TextView assembly_file, TextView product_code, bool force) override;
    Status Uninstall(TextView display_name, TextView product_code) override;
};

class Win32AccessControl final : public AccessControl {
public:
    Result<Text> ReadFileSecurity(TextView path) override;
    Status WriteFileSecurity(TextView path, TextView descriptor) override;
    Result<Text> ReadKeySecurity(RegistryView view, RegistryRoot root, TextView key) override;
    Status WriteKeySecurity(RegistryView view, RegistryRoot root, TextView key, TextView descriptor) override;
    Result<Text> CurrentAccount() override;
    Status CreateSecuredFolder(TextView path, TextView descriptor) override;
};

// The error of a COM result: a wrapped system error as that error, any other
// result under its own number.
Error ComError(long result, std::source_location where = std::source_location::current());

// The view flag a registry call needs for the view (none on 32-bit Windows), and the
// system's handle of a root.
REGSAM RegistryViewFlag(RegistryView view);
HKEY PredefinedRootKey(RegistryRoot root);

// The error text of a system error code.
Text SystemErrorText(DWORD code);
// The calling thread's last error (a general failure when the system set none).
Error LastError(std::source_location where = std::source_location::current());

// Makes the common control classes the engine's windows use ready, once per process.
void InitializeCommonControlClasses();
// Registers a window class of the engine's own, with the common control classes made
// ready first; a class registered already is left as it is.
void RegisterOwnWindowClass(const wchar_t* name, WNDPROC procedure, HCURSOR cursor, HBRUSH background,
                            HICON icon = nullptr);

// A 32-bit top-down bitmap of width x height pixels (compatible with reference, or the
// screen when null) and its pixel memory in bits; null when it cannot be made.
HBITMAP CreateTopDownBitmap(HDC reference, int width, int height, void** bits);

// A picture from BMP, ICO or PNG bytes (at most 64 MB), or from a picture file, as a 32-bit
// top-down bitmap with premultiplied alpha, its size in size; null when it cannot be read
// or decoded.
HBITMAP DecodePicture(std::string_view bytes, SIZE& size);
HBITMAP DecodePictureFile(TextView path, SIZE& size);

// A picture of a component tree or of its popup menu, size pixels square: a top-down
// 32-bit bitmap with premultiplied alpha.
HBITMAP NodePictureBitmap(NodeImage image, int size);

// The pictures of the engine's taskbar button and tray icon, drawn likewise.
enum class EnginePicture {
    TaskbarOverlay,  // image 0 of ImageList7 (32 x 32): the overlay icon, also the tray icon
    AboutButton,     // image 0 of ImageListWin7 (24 x 24): the thumbnail button
};
HBITMAP EnginePictureBitmap(EnginePicture picture, int size);

// Hands a command message of an engine window to the application-wide hook of the
// engine's ShellNotifications; true when the hook handled it.
bool RouteCommandToHook(HWND window, WPARAM wparam);

}  // namespace zev::win32
