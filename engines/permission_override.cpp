#include "engines/permission_override.h"

#include "engines/entry_kinds.h"
#include "engines/native_thread.h"
#include "platform/access_list.h"

namespace zev {

namespace {

constexpr uint32_t kInvalidOwner = 1307;

Result<Text> ReadSecurity(AccessControl& security, const SecuredObject& object) {
    return object.key ? security.ReadKeySecurity(object.view, object.root, object.path)
                      : security.ReadFileSecurity(object.path);
}

Status WriteSecurity(AccessControl& security, const SecuredObject& object, TextView descriptor) {
    return object.key ? security.WriteKeySecurity(object.view, object.root, object.path, descriptor)
                      : security.WriteFileSecurity(object.path, descriptor);
}

Text ObjectName(const SecuredObject& object) {
    return object.key ? u"registry:" + FromInt(static_cast<int>(object.view)) + u"|" +
                            FromInt(static_cast<int>(object.root)) + u"\\" + object.path
                      : object.path;
}

}  // namespace

std::vector<Text> SecuredObject::Fields() const {
    return {key ? u"KEY" : u"FILE", FromInt(static_cast<int>(view)), FromInt(static_cast<int>(root)), path};
}

std::optional<SecuredObject> SecuredObject::FromFields(const std::vector<Text>& fields) {
    if (fields.size() < 4 || (fields[0] != u"KEY" && fields[0] != u"FILE")) return std::nullopt;
    const std::optional<int64_t> view = ParseInt(fields[1]);
    const std::optional<int64_t> root = ParseInt(fields[2]);
    if (!view || !root || *view < 0 || *view > 1 || *root < 0 || *root > 4) return std::nullopt;
    return SecuredObject{fields[0] == u"KEY", static_cast<RegistryView>(*view), static_cast<RegistryRoot>(*root),
                         fields[3]};
}

Text RestorableDescriptor(TextView kept) {
    Result<SecurityDescriptorParts> parts = ParseSecurityDescriptor(kept);
    if (!parts) return Text(kept);
    std::erase_if(parts->entries, [](const AccessEntry& entry) { return entry.Inherited(); });
    parts->group.clear();
    parts->audit_list.clear();
    return FormatSecurityDescriptor(*parts);
}

Status WriteBackSecurity(AccessControl& security, const SecuredObject& object, TextView kept) {
    const Text descriptor = RestorableDescriptor(kept);
    Status written = WriteSecurity(security, object, descriptor);
    if (!written && written.error().Is(ErrorSource::System, kInvalidOwner)) {
        Result<SecurityDescriptorParts> parts = ParseSecurityDescriptor(descriptor);
        if (parts) {
            parts->owner.clear();
            written = WriteSecurity(security, object, FormatSecurityDescriptor(*parts));
        }
    }
    if (!written && written.error().NotFound()) return Status::Success();
    return written;
}

PermissionOverride::PermissionOverride(TNativeThread& thread, SecuredObject object)
    : thread_(thread), object_(std::move(object)) {
    TVariableManager& variables = thread.variables();
    if (!EqualsNoCase(variables.ValueOf(u"NATIVE_OVERRIDE_PERMISSIONS"), u"TRUE")) return;
    Platform& platform = thread.platform();
    if (!platform.system.Version().nt_family) return;
    AccessControl& security = platform.security;
    Result<Text> read = ReadSecurity(security, object_);
    if (!read) {
        if (!read.error().AccessDenied() ||
            !EqualsNoCase(variables.ValueOf(u"NATIVE_OVERRIDE_NON_RESTORABLE_PERMISSIONS"), u"TRUE"))
            return;
        thread.Detail(u"The permissions of " + object_.path + u" cannot be kept; they are taken over for good");
    }
    Result<Text> account = security.CurrentAccount();
    if (!account) {
        thread.Detail(u"The permissions of " + object_.path + u" are left as they are: " + account.error().message);
        return;
    }
    SecurityDescriptorParts kept_parts;
    if (read) {
        kept_ = *read;
        if (Result<SecurityDescriptorParts> parsed = ParseSecurityDescriptor(*read)) kept_parts = std::move(*parsed);
        std::vector<Text> fields = object_.Fields();
        fields.push_back(*kept_);
        thread.Keep(u"Keep Security", u"security:" + ToLower(ObjectName(object_)), fields);
    }
    const Text descriptor =
        TakeOverDescriptor(kept_parts, *account, object_.key ? access_rights::kKeyAll : access_rights::kFileAll);
    if (Status written = WriteSecurity(security, object_, descriptor); !written) {
        thread.Detail(u"The permissions of " + object_.path + u" could not be taken over: " + written.error().message);
        return;
    }
    taken_ = true;
}

PermissionOverride::~PermissionOverride() {
    Restore();
}

void PermissionOverride::Restore(std::optional<Text> onto) {
    if (restored_ || !taken_ || !kept_) return;
    restored_ = true;
    SecuredObject target = object_;
    if (onto && !object_.key) target.path = *onto;
    if (Status written = WriteBackSecurity(thread_.platform().security, target, *kept_); !written)
        thread_.Detail(u"The permissions of " + target.path + u" could not be restored: " + written.error().message);
}

// Fields: "FILE" or "KEY", view, root, path, the kept descriptor.
bool RestoreSecurity(TNativeThread& thread, const std::vector<Text>& fields) {
    const std::optional<SecuredObject> object = SecuredObject::FromFields(fields);
    if (!object || fields.size() < 5) return true;
    if (Status written = WriteBackSecurity(thread.platform().security, *object, fields[4]); !written) {
        thread.Detail(u"The permissions of " + object->path + u" could not be restored: " + written.error().message);
        return true;
    }
    thread.Detail(object->path);
    return true;
}

}  // namespace zev
