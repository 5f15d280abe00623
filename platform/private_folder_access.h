// The access list of the engine's private folders (the support folder and what is made
// inside it), as security descriptor text. The current user, the local system account
// and the Administrators group have full control, inherited by every file and folder
// inside; no one else has an entry, and nothing is inherited from the parent folder, so
// other users of the machine can neither read the folder nor plant files in it.
#pragma once

#include "script/text.h"

namespace zev {

inline Text PrivateFolderSecurityDescriptor(TextView user_sid) {
    // D:P  protected access list; A;OICI;FA  allow full access, inherited by files and folders;
    // SY  the local system account; BA  the built-in Administrators group.
    return u"D:P(A;OICI;FA;;;" + Text(user_sid) + u")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}

}  // namespace zev
