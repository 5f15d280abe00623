// The destination folder as the dialogs edit it. From TARGETDIR the form derives the
// destination (TARGETDIR as a cleaned path), its base (the nearest folder on the way
// up that exists) and its tail (the part of the destination below the base). When the
// user picks a folder with a browse button or a folder control, the destination fill
// moves the tail under the picked folder: with TARGETDIR C:\Program Files\Maker\Product
// and only C:\Program Files existing, picking D:\Apps gives D:\Apps\Maker\Product.
#pragma once

#include "platform/platform.h"
#include "script/text.h"
#include "script/variable_manager.h"

namespace zev {

struct DestinationParts {
    Text destination;  // TARGETDIR as a cleaned path; empty when TARGETDIR does not exist
    Text base;         // nearest existing ancestor, without a trailing backslash unless a root
    Text tail;         // destination below base, without a leading backslash
};

// The nearest existing ancestor of a path and the rest. The path is cut at its last
// backslash (a trailing one first) until the part left names an existing folder or is
// a root ("C:\", "\\server\share" or "\"; a path that is just "C:" stays so); a root
// ends the search whether it exists or not. A relative path without any existing part
// gives an empty base and the whole path as tail.
DestinationParts SplitAtExistingAncestor(FileSystem& files, TextView destination);

// The parts of the current TARGETDIR.
DestinationParts CurrentDestination(FileSystem& files, const TVariableManager& variables);

// The text every destination edit gets when the user picks folder: the picked folder
// itself when there is no destination; the destination unchanged when it already lies
// in the picked folder (letter case ignored); otherwise the picked folder, a
// backslash and the tail.
//
// "Lies in" is meant by path elements: picking C:\Program keeps nothing of
// C:\Program Files\Maker\Product and gives C:\Program\Maker\Product.
Text DestinationFill(TextView destination, TextView tail, TextView picked_folder);

}  // namespace zev
