#include "platform/tls_renegotiation.h"

#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

// Qt's TLS backend makes its OpenSSL contexts itself and applies a configuration's own
// options in a way that cannot set SSL_OP_NO_RENEGOTIATION. So the option goes where
// OpenSSL takes it for every new context: the "system_default" section of its "ssl_conf"
// module, loaded again here with the system's own lines kept and the option added.
namespace zorv::platform {

namespace {

// The lines of the system's "system_default" TLS section, as name = value text.
std::string systemDefaultLines()
{
    std::string lines;
    char* file = CONF_get1_default_config_file();
    CONF* conf = file ? NCONF_new(nullptr) : nullptr;
    long badLine = 0;
    if (conf && NCONF_load(conf, file, &badLine) == 1) {
        const char* modules = NCONF_get_string(conf, nullptr, "openssl_conf");
        const char* ssl = modules ? NCONF_get_string(conf, modules, "ssl_conf") : nullptr;
        const char* system = ssl ? NCONF_get_string(conf, ssl, "system_default") : nullptr;
        STACK_OF(CONF_VALUE)* values = system ? NCONF_get_section(conf, system) : nullptr;
        for (int i = 0; values && i < sk_CONF_VALUE_num(values); ++i) {
            const CONF_VALUE* value = sk_CONF_VALUE_value(values, i);
            std::string name = value->name;
            std::string text = value->value;
            if (name == "Options")
                text += ",NoRenegotiation";
            lines += name + " = " + text + "\n";
        }
    }
    ERR_clear_error();
    if (conf)
        NCONF_free(conf);
    OPENSSL_free(file);
    if (lines.find("NoRenegotiation") == std::string::npos)
        lines += "Options = NoRenegotiation\n";
    return lines;
}

bool load()
{
    // The system's configuration first, as the TLS library loads it once on first use; the
    // section loaded below then takes its place for new contexts.
    if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1)
        return false;
    const std::string text = "zorv_tls_conf = zorv_modules\n"
                             "[zorv_modules]\nssl_conf = zorv_ssl\n"
                             "[zorv_ssl]\nsystem_default = zorv_system\n"
                             "[zorv_system]\n"
                             + systemDefaultLines();
    BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
    CONF* conf = NCONF_new(nullptr);
    long badLine = 0;
    bool loaded = bio && conf && NCONF_load_bio(conf, bio, &badLine) == 1;
    if (loaded) {
        OPENSSL_load_builtin_modules();
        loaded = CONF_modules_load(conf, "zorv_tls_conf", 0) == 1;
    }
    if (conf)
        NCONF_free(conf);
    BIO_free(bio);
    if (!loaded)
        ERR_clear_error();
    return loaded;
}

} // namespace

bool refuseTlsRenegotiation()
{
    static const bool refused = load();
    return refused;
}

} // namespace zorv::platform
