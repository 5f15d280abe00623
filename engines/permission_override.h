// The permission override: while NATIVE_OVERRIDE_PERMISSIONS is "TRUE" the native engine
// takes a file or registry key over for the account it runs as before it changes the
// object (that account becomes the owner and gets every right), and writes the kept
// owner and access list back afterwards.
//
// The kept descriptor is put into the journal before the object is taken over (a
// "Restore Security" record), so a process that dies while it holds the object still
// gives it back: the rollback, or the next run's recovery of the journal, writes it back.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "script/text.h"

namespace zev {

class TNativeThread;

struct SecuredObject {
    bool key = false;  // a registry key; else a file or folder
    RegistryView view = RegistryView::Bits32;
    RegistryRoot root = RegistryRoot::CurrentUser;
    Text path;

    static SecuredObject File(TextView path) { return {false, RegistryView::Bits32, RegistryRoot::CurrentUser, Text(path)}; }
    static SecuredObject Key(RegistryView view, RegistryRoot root, TextView key) { return {true, view, root, Text(key)}; }
    // "FILE" or "KEY", view number, root number, path: the leading fields of a
    // "Restore Security" record.
    std::vector<Text> Fields() const;
    static std::optional<SecuredObject> FromFields(const std::vector<Text>& fields);
};

// The descriptor that gives an object back what was kept: owner and access list with
// the inherited entries left out (the parent gives them again).
Text RestorableDescriptor(TextView kept);

// Writes a kept descriptor back onto an object. An owner that the account may not set
// (the system refuses it without the restore privilege) is left as it is and only the
// access list comes back. An object that is gone needs nothing.
Status WriteBackSecurity(AccessControl& security, const SecuredObject& object, TextView kept);

class PermissionOverride {
public:
    // Takes object over when NATIVE_OVERRIDE_PERMISSIONS is "TRUE" on the Windows NT
    // family: when its descriptor can be read, it is kept and the object taken over;
    // when it cannot be read for lack of access, the object is taken over only when
    // NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS is "TRUE" (nothing can be given back
    // then). A missing object is left alone.
    PermissionOverride(TNativeThread& thread, SecuredObject object);
    ~PermissionOverride();
    PermissionOverride(const PermissionOverride&) = delete;
    PermissionOverride& operator=(const PermissionOverride&) = delete;

    // Writes the kept owner and access list back (once); onto another file when given
    // (the new file that a copy put in the object's place).
    void Restore(std::optional<Text> onto = std::nullopt);
    bool taken() const { return taken_; }

private:
    TNativeThread& thread_;
    SecuredObject object_;
    std::optional<Text> kept_;
    bool taken_ = false;
    bool restored_ = false;
};

}  // namespace zev
