// The fuzz targets: one function per reader of outside input, each taking any bytes.
// A target returns normally for every input, whatever the reader thinks of it; a
// crash, a sanitizer report or a broken property (reported by aborting) is a finding.
// The same functions replay the committed corpus in the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zev::fuzz {

using FuzzFunction = int (*)(const uint8_t* data, size_t size);

struct FuzzTarget {
    const char* name;  // also the name of its corpus folder
    FuzzFunction run;
};

// The compiled-script loader, with the script check on what it loads.
int ScriptLoader(const uint8_t* data, size_t size);
// Substitution of $NAME$ references: NUL-separated NAME=VALUE definitions, then the text.
int Substitution(const uint8_t* data, size_t size);
// "Evaluate Expression" and "Mathematics".
int Expressions(const uint8_t* data, size_t size);
// Comma text: reading anything, and reading back what was written.
int CommaText(const uint8_t* data, size_t size);
// XML documents: element paths, XPath chains and edits.
int Xml(const uint8_t* data, size_t size);
// The command line.
int CommandLine(const uint8_t* data, size_t size);
// Archive entry paths: the safety check and name selection.
int EntryPaths(const uint8_t* data, size_t size);
// zevc's source reader and compiler.
int ZevcSource(const uint8_t* data, size_t size);
// Form descriptions (".dfm" text) with the dialog check, and the same bytes as a dialog's
// rules file.
int FormDescription(const uint8_t* data, size_t size);

std::span<const FuzzTarget> FuzzTargets();

}  // namespace zev::fuzz
