#include "platform/library_versions.h"

#include <gst/gst.h>
#include <nice/nice-version.h>
#include <openssl/crypto.h>

#include <dlfcn.h>

namespace zorv::platform {

QString gstreamerVersion()
{
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(micro);
}

QString gstreamerPluginVersion(const char* plugin)
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return {};
    GstPlugin* found = gst_registry_find_plugin(gst_registry_get(), plugin);
    if (!found)
        return {};
    const QString version = QString::fromUtf8(gst_plugin_get_version(found));
    gst_object_unref(found);
    return version;
}

QString niceVersion()
{
    return QStringLiteral("%1.%2.%3").arg(NICE_VERSION_MAJOR).arg(NICE_VERSION_MINOR).arg(NICE_VERSION_MICRO);
}

QString opensslVersion()
{
    return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING));
}

QString zlibVersion()
{
    using VersionOf = const char* (*)();
    auto version = reinterpret_cast<VersionOf>(dlsym(RTLD_DEFAULT, "zlibVersion"));
    return version ? QString::fromLatin1(version()) : QString();
}

} // namespace zorv::platform
