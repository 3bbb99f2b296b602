/*
 * Reads one account's password from the desktop keyring with a single blocking libsecret call.
 * Lookup asks Available first and gives up before touching libsecret when no session bus is found.
 * A missing bus, an error and a missing entry all come back as the same empty string, so a caller
 * cannot tell them apart.
 */
#include "app/KeyringSecret.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace quillon::app {

// A non-empty bus address in the environment is enough and is not tried out. Otherwise a socket
// named "bus" must exist in the runtime directory; a plain file of that name does not count.
bool KeyringSecret::Available() {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string KeyringSecret::Lookup(const imap::ImapAccount& account) {
    if (!Available()) return {};
    // The network-password schema matched on these attributes only, so that
    // an entry made with `secret-tool store ... user U server H protocol imap`
    // is found too.
    static const SecretSchema schema = {"org.gnome.keyring.NetworkPassword",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    // The error is freed without being reported.
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, "user", account.user.c_str(), "server",
                                               account.host.c_str(), "protocol", "imap", nullptr);
    if (error) g_error_free(error);
    if (!found) return {};
    // The text is copied first because libsecret owns the buffer and releases it with its own
    // function.
    std::string secret = found;
    secret_password_free(found);
    return secret;
}

}  // namespace quillon::app
