// Runs a setup under wizardprobe.exe on the virtual display: the probe walks its steps
// (find a page, type, tick, press, take a picture) and prints what it read as
// "key=value" lines, kept here in order.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/wine_harness.h"

namespace zev::e2e {

struct ProbeRun {
    WineRunResult run;
    std::vector<std::pair<std::string, std::string>> lines;  // key, value in order

    std::vector<std::string> All(const std::string& key) const;
    std::string Output() const { return run.standard_output; }
};

// Runs the setup under wizardprobe with the given steps and further setup arguments.
ProbeRun Walk(const std::filesystem::path& setup, const std::vector<std::string>& steps,
              std::vector<std::string> arguments = {});

// Where the pictures of the wizard's pages go: <native build>/e2e/wizard-shots/.
std::filesystem::path ShotFolder();
// The probe step that saves the screen as ShotFolder()/name.png ("shot" takes the wizard
// window, "snap" the screen as it is).
std::string ShotStep(const std::string& verb, const std::string& name);
// Every picture the probe reported exists and is not empty; prints where it is.
void ExpectShots(const ProbeRun& probe);

}  // namespace zev::e2e
