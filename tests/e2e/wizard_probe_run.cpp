/*
 * Writes the probe's steps to a file beside the setup, runs wizardprobe.exe on them under Wine and
 * keeps each "key=value" line of its output as a pair, in order. All then filters the pairs by
 * key, and ExpectShots checks every "shot" path. ShotStep deletes any earlier picture before
 * naming it, so a picture found afterwards was made by this run.
 */
#include "tests/e2e/wizard_probe_run.h"

#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

namespace zev::e2e {

namespace fs = std::filesystem;

std::vector<std::string> ProbeRun::All(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : lines)
        if (k == key) values.push_back(v);
    return values;
}

ProbeRun Walk(const fs::path& setup, const std::vector<std::string>& steps, std::vector<std::string> arguments) {
    const fs::path steps_file = setup.parent_path() / "steps.txt";
    std::string text;
    for (const std::string& step : steps) text += step + "\n";
    WriteFileBytes(steps_file, text);
    // The probe takes the steps file first and the setup second, both as Windows paths; the
    // caller's arguments follow and go to the setup.
    std::vector<std::string> probe_arguments = {Wine().WindowsPath(steps_file), Wine().WindowsPath(setup)};
    probe_arguments.insert(probe_arguments.end(), arguments.begin(), arguments.end());
    WineRunOptions options;
    options.display = Display::Virtual;
    options.timeout = std::chrono::seconds(240);
    ProbeRun probe;
    probe.run = Wine().Run(Win32Binary("wizardprobe.exe"), probe_arguments, options);
    std::istringstream lines(probe.run.standard_output);
    for (std::string line; std::getline(lines, line);) {
        // Lines written on the Windows side may end in a carriage return and line feed; without
        // dropping the carriage return, every value would keep it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t equals = line.find('=');
        // The key ends at the first equals sign, so a value may itself hold equals signs; lines
        // without any are dropped.
        if (equals != std::string::npos) probe.lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return probe;
}

fs::path ShotFolder() {
    const fs::path folder = WorkFolder() / "wizard-shots";
    fs::create_directories(folder);
    return folder;
}

std::string ShotStep(const std::string& verb, const std::string& name) {
    const fs::path picture = ShotFolder() / (name + ".png");
    fs::remove(picture);
    return verb + " " + Wine().WindowsPath(picture);
}

void ExpectShots(const ProbeRun& probe) {
    for (const std::string& path : probe.All("shot")) {
        const fs::path host = Wine().HostPath(path);
        // A missing file counts as size 0, so it fails the same check as a picture of 1000 bytes
        // or fewer.
        EXPECT_GT(fs::exists(host) ? fs::file_size(host) : 0u, 1000u) << path;
        std::cout << "[ picture  ] " << host.string() << std::endl;
    }
}

}  // namespace zev::e2e
