// Speed of the statement cycle and of the script loader: statements per second of a
// tight While loop run by the interpreter on the in-memory platform, and the time to
// load and check a script of 100,000 statements. Prints figures; no pass or fail.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <time.h>
#include <string>

#include "interpreter/interpreter.h"
#include "interpreter/run_context.h"
#include "interpreter/script_check.h"
#include "platform/fake/fake_platform.h"
#include "script/script_writer.h"
#include "startup/command_table.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The in-memory system with a real millisecond clock: the fake's own tick count moves
// 16 ms on every reading, which would make every statement look like a new tick. The
// coarse clock is what Windows' tick count is: a memory read, moving every few ms.
class RealClockSystem final : public zev::SystemInfo {
public:
    explicit RealClockSystem(zev::SystemInfo& inner) : inner_(inner) {}
    zev::Text ExecutablePath() override { return inner_.ExecutablePath(); }
    zev::Text RawCommandLine() override { return inner_.RawCommandLine(); }
    zev::Text TemporaryFolder() override { return inner_.TemporaryFolder(); }
    zev::OsVersion Version() override { return inner_.Version(); }
    uint64_t TickCount() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
    }
    bool IsAdministrator() override { return inner_.IsAdministrator(); }
    bool Is64BitWindows() override { return inner_.Is64BitWindows(); }
    zev::Text CurrentDate() override { return inner_.CurrentDate(); }
    zev::Text CurrentTime() override { return inner_.CurrentTime(); }
    bool GlassAvailable() override { return inner_.GlassAvailable(); }
    bool VisualStylesActive() override { return inner_.VisualStylesActive(); }
    uint32_t ProcessorCount() override { return inner_.ProcessorCount(); }
    std::unique_ptr<zev::ScopeGuard> SuspendFileSystemRedirection() override {
        return inner_.SuspendFileSystemRedirection();
    }
    zev::Text ExpandEnvironmentText(zev::TextView text) override { return inner_.ExpandEnvironmentText(text); }
    std::vector<zev::Text> EnvironmentEntries() override { return inner_.EnvironmentEntries(); }
    zev::Result<std::string> ExecutableResource(zev::TextView name) override { return inner_.ExecutableResource(name); }
    zev::Result<zev::Text> DecodeCodePage(uint32_t code_page, std::string_view bytes) override {
        return inner_.DecodeCodePage(code_page, bytes);
    }
    zev::Result<std::string> EncodeCodePage(uint32_t code_page, zev::TextView text) override {
        return inner_.EncodeCodePage(code_page, text);
    }
    zev::Text ErrorMessage(uint32_t code) override { return inner_.ErrorMessage(code); }

private:
    zev::SystemInfo& inner_;
};

// The loop both engines run: I = 0; While not I > limit: I = I + 1; S = "$I$"; Wend.
// 4 x (limit + 1) + 1 statements.
double LoopStatements(int64_t limit) {
    return 4.0 * static_cast<double>(limit + 1) + 1.0;
}

// Processor seconds of the engine's statement cycle over the loop.
double MeasureLoop(int64_t limit) {
    using namespace zev;
    StatementTableBuilder builder;
    builder.Add(u"Mathematics", {u"0", u"0", u"0", u"I"});
    builder.Add(u"While", {u"I", u"2", FromInt(limit), u"TRUE"});
    builder.Add(u"Mathematics", {u"$I$", u"1", u"0", u"I"});
    builder.Add(u"Set Variable", {u"S", u"$I$"});
    builder.Add(u"Wend");

    fake::FakePlatform fake;
    RealClockSystem system(fake.system);
    Platform platform{fake.files,     fake.registry, system,       fake.ui,          fake.libraries,
                      fake.processes, fake.archives, fake.machine, fake.shell_links, fake.services,
                      fake.odbc,      fake.broadcasts, fake.security, fake.assemblies};
    TVariableManager variables;
    RunContext context(platform, variables, zev::EngineCommands());
    context.command_line.silent = true;
    context.script = builder.Build();
    Interpreter interpreter(context);
    const auto start = Clock::now();
    const double cpu_start = CpuSeconds();
    interpreter.Run(u"");
    const double seconds = SecondsSince(start);
    const double cpu_seconds = CpuSeconds() - cpu_start;
    const double statements = LoopStatements(limit);
    // Processor time as well as wall time: on a shared machine the wall figure
    // measures the neighbours too.
    std::printf("%-44s %12.0f per second  (%.0f statements in %.3f s wall, S = %s)\n", "statements in a While loop",
                statements / seconds, statements, seconds, ToUtf8(variables.ValueOf(u"S")).c_str());
    std::printf("%-44s %12.0f per second  (%.3f s processor time)\n", "statements in a While loop, processor time",
                statements / cpu_seconds, cpu_seconds);
    return cpu_seconds;
}

// The same loop in Lua 5.4, timed by Lua's own processor clock; a negative figure when
// no lua5.4 interpreter is installed.
double MeasureLuaLoop(int64_t limit) {
    const std::string program =
        "lua5.4 -e 'local n = " + std::to_string(limit) +
        " local t0 = os.clock() local i = 0 local s while not (i > n) do i = i + 1 s = tostring(i) end "
        "io.write(string.format(\"%.6f %s\", os.clock() - t0, s))' 2>/dev/null";
    FILE* pipe = popen(program.c_str(), "r");
    if (pipe == nullptr) return -1;
    double seconds = -1;
    char last[64] = {};
    if (std::fscanf(pipe, "%lf %63s", &seconds, last) != 2) seconds = -1;
    pclose(pipe);
    if (seconds > 0)
        std::printf("%-44s %12.0f per second  (%.3f s processor time, s = %s)\n", "the same loop in Lua 5.4",
                    LoopStatements(limit) / seconds, seconds, last);
    else
        std::printf("%-44s %12s\n", "the same loop in Lua 5.4", "lua5.4 not installed");
    return seconds;
}

void MeasureLoad(size_t count) {
    using namespace zev;
    StatementTableBuilder builder;
    for (size_t i = 0; i < count; ++i) {
        const Text number = FromInt(static_cast<int64_t>(i));
        switch (i % 4) {
            case 0: builder.Add(u"If", {u"TITLE", u"0", u"value " + number, u""}); break;
            case 1: builder.Add(u"Mathematics", {u"$I$", number, u"0", u"I"}); break;
            case 2: builder.Add(u"Comment", {u"comment number " + number}); break;
            default: builder.Add(u"End"); break;
        }
    }
    const std::string bytes = builder.Bytes();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zev_load_bench.txt";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Best of five, processor time: reading the file, then loading the script from the
    // bytes read (the engine loads the script it finds appended to itself from memory).
    double read_seconds = 1e9;
    double load_seconds = 1e9;
    double widen_seconds = 1e9;
    size_t table_bytes = 0;
    size_t read_bytes = 0;
    size_t statements = 0;
    for (int round = 0; round < 5; ++round) {
        double start = CpuSeconds();
        std::string read(std::filesystem::file_size(file), '\0');
        {
            std::ifstream in(file, std::ios::binary);
            in.read(read.data(), static_cast<std::streamsize>(read.size()));
            if (in.gcount() != static_cast<std::streamsize>(bytes.size())) std::printf("short read\n");
        }
        read_seconds = std::min(read_seconds, CpuSeconds() - start);
        StatementTable table;
        const size_t heap_before = (mallinfo2().uordblks + mallinfo2().hblkhd);
        start = CpuSeconds();
        table.LoadFromBytes(read);
        load_seconds = std::min(load_seconds, CpuSeconds() - start);
        table_bytes = (mallinfo2().uordblks + mallinfo2().hblkhd) - heap_before;
        statements = table.StatementCount();
        // Lines are widened to UTF-16 when first read: what reading every one once costs.
        start = CpuSeconds();
        size_t units = 0;
        for (const IndexedLines* list : {&table.Commands(), &table.Parameters()})
            for (size_t i = 0; i < list->Count(); ++i) units += list->At(i).size();
        for (size_t i = 0; i < table.StatementCount(); ++i)
            units += table.Identifier(i).size() + table.Flag(i).size() + table.MediaName(i).size();
        widen_seconds = std::min(widen_seconds, CpuSeconds() - start);
        if (units == 0) std::printf("nothing read\n");
        read_bytes = (mallinfo2().uordblks + mallinfo2().hblkhd) - heap_before;
    }
    std::filesystem::remove(file);
    std::printf("%-44s %12.4f s  (%zu statements, %zu bytes)\n", "read the script file", read_seconds,
                statements, bytes.size());
    std::printf("%-44s %12.4f s  (%.2f x the read, target 4.00 or less)\n", "load the script from its bytes", load_seconds,
                load_seconds / read_seconds);
    std::printf("%-44s %12zu bytes  (%.2f x the file, target 4.00 or less)\n", "loaded table in memory", table_bytes,
                static_cast<double>(table_bytes) / static_cast<double>(bytes.size()));
    std::printf("%-44s %12.4f s  (%.2f x the read; load and this: %.2f x)\n", "first read of every statement's lines",
                widen_seconds, widen_seconds / read_seconds, (load_seconds + widen_seconds) / read_seconds);
    std::printf("%-44s %12zu bytes  (%.2f x the file)\n", "table in memory after every line was read", read_bytes,
                static_cast<double>(read_bytes) / static_cast<double>(bytes.size()));
    StatementTable table;
    table.LoadFromBytes(bytes);
    TVariableManager variables;
    const double check_start = CpuSeconds();
    const auto failure = CheckScript(table, EngineCommands(), variables);
    std::printf("%-44s %12.3f s  (processor time, first read of the lines included; %s)\n", "script check",
                CpuSeconds() - check_start, failure ? ToUtf8(failure->Describe()).c_str() : "passed");
}

}  // namespace

// Without arguments every measurement runs; "loop" or "load" picks one.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "load") {
        MeasureLoad(100'000);
        return 0;
    }
    constexpr int64_t kLimit = 1'000'000;
    const double engine = MeasureLoop(kLimit);
    const double lua = MeasureLuaLoop(kLimit);
    if (lua > 0) std::printf("%-44s %12.2f  (target 4.00 or less)\n", "engine / Lua processor time", engine / lua);
    if (only != "loop") MeasureLoad(100'000);
    return 0;
}
