#include "SecretServiceKeychain.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "PlatformLog.h"
#include "SecretWipe.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The attributes every item of this keychain carries; the service matches on them.
constexpr const char* kSandbox = "sandbox";
constexpr const char* kAccount = "account";
constexpr const char* kService = "service";

const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "no.dazodoz.roduvov.Keychain",
        SECRET_SCHEMA_NONE,
        {
            {kSandbox, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {kAccount, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {kService, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, TableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemsPtr = std::unique_ptr<GList, ItemListFree>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The keychain's status for a failure of the service or the bus.
std::int32_t statusFor(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
            case SECRET_ERROR_IS_LOCKED:
                return KeychainStatus::kInteractionNotAllowed;
            case SECRET_ERROR_NO_SUCH_OBJECT:
                return KeychainStatus::kItemNotFound;
            case SECRET_ERROR_ALREADY_EXISTS:
                return KeychainStatus::kDuplicateItem;
            default:
                return KeychainStatus::kIO;
        }
    }
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_ACCESS_DENIED:
            case G_DBUS_ERROR_AUTH_FAILED:
                return KeychainStatus::kInteractionNotAllowed;
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
            case G_DBUS_ERROR_TIMEOUT:
            case G_DBUS_ERROR_TIMED_OUT:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
                return KeychainStatus::kNotAvailable;
            default:
                return KeychainStatus::kIO;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            // A dismissed unlock prompt ends as a cancelled call.
            case G_IO_ERROR_CANCELLED:
            case G_IO_ERROR_PERMISSION_DENIED:
                return KeychainStatus::kInteractionNotAllowed;
            case G_IO_ERROR_CLOSED:
            case G_IO_ERROR_TIMED_OUT:
            case G_IO_ERROR_CONNECTION_CLOSED:
            case G_IO_ERROR_NOT_CONNECTED:
                return KeychainStatus::kNotAvailable;
            default:
                return KeychainStatus::kIO;
        }
    }
    return KeychainStatus::kIO;
}

// Logs the failure (the service's message names no secret) and gives its status.
std::int32_t failed(const char* what, GError* raw) {
    const ErrorPtr error(raw);
    const std::int32_t status = statusFor(error.get());
    if (status != KeychainStatus::kItemNotFound) {
        PlatformLog::write(std::string("Secret Service: ") + what + " failed: " + error->message);
    }
    return status;
}

// Whether a session bus can be reached without starting one. Without an address in the
// environment or the runtime folder's socket, GLib would try to launch a bus for the X
// display, which costs a start most of a second and yields nothing a keychain could use.
bool hasSessionBus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code error;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

ServicePtr connect(std::int32_t& status) {
    if (!hasSessionBus()) {
        status = KeychainStatus::kNotAvailable;
        return nullptr;
    }
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        status = error ? failed("connecting", error) : KeychainStatus::kNotAvailable;
        // Whatever the bus said, a service we cannot reach is not there for us.
        if (status != KeychainStatus::kInteractionNotAllowed)
            status = KeychainStatus::kNotAvailable;
        return nullptr;
    }
    status = KeychainStatus::kSuccess;
    return ServicePtr(service);
}

// Attribute values are UTF-8 texts without NUL. Account and service names are arbitrary
// bytes to the keychain, so a name that is no such text, or that could be mistaken for an
// encoded one, goes as "hex:" and its bytes; the mapping stays one to one.
std::string attributeText(const std::string& value) {
    const bool plain = value.find('\0') == std::string::npos &&
                       g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr) &&
                       value.rfind("hex:", 0) != 0;
    if (plain) return value;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "hex:";
    for (const unsigned char byte : value) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

AttributesPtr attributes(const std::string& sandbox, const std::string* account,
                         const std::string* service) {
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup(kSandbox), g_strdup(sandbox.c_str()));
    if (account) {
        g_hash_table_insert(table.get(), g_strdup(kAccount),
                            g_strdup(attributeText(*account).c_str()));
    }
    if (service) {
        g_hash_table_insert(table.get(), g_strdup(kService),
                            g_strdup(attributeText(*service).c_str()));
    }
    return table;
}

// The secret of an item: a format byte, flags (bit 0: a label, bit 1: data), the
// accessibility, the label's length (4 bytes, most significant first), the label, then
// the data.
constexpr std::uint8_t kEnvelopeFormat = 1;
constexpr std::uint8_t kHasLabel = 0x01;
constexpr std::uint8_t kHasData = 0x02;
constexpr std::size_t kEnvelopeHeader = 7;
// Every accessibility an item may be written with must read back.
constexpr KeychainAccessibility kLastAccessibility =
    KeychainAccessibility::WhenUnlockedThisDeviceOnly;

Bytes envelope(const KeychainItem& item) {
    const std::string label = item.label.value_or("");
    Bytes bytes;
    bytes.reserve(kEnvelopeHeader + label.size() + (item.data ? item.data->size() : 0));
    bytes.push_back(kEnvelopeFormat);
    bytes.push_back(
        static_cast<std::uint8_t>((item.label ? kHasLabel : 0) | (item.data ? kHasData : 0)));
    bytes.push_back(static_cast<std::uint8_t>(item.accessibility));
    const auto length = static_cast<std::uint32_t>(label.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    bytes.insert(bytes.end(), label.begin(), label.end());
    if (item.data) bytes.insert(bytes.end(), item.data->begin(), item.data->end());
    return bytes;
}

// Fills label, accessibility and data of `item` from a secret; false when the secret was
// not written by this keychain.
bool openEnvelope(const std::uint8_t* bytes, std::size_t size, KeychainItem& item) {
    if (size < kEnvelopeHeader || bytes[0] != kEnvelopeFormat || bytes[1] > 3 ||
        bytes[2] > static_cast<std::uint8_t>(kLastAccessibility)) {
        return false;
    }
    std::uint32_t length = 0;
    for (std::size_t i = 3; i < kEnvelopeHeader; ++i) length = (length << 8) | bytes[i];
    if (length > size - kEnvelopeHeader) return false;
    const std::uint8_t* label = bytes + kEnvelopeHeader;
    item.label = (bytes[1] & kHasLabel)
                     ? std::optional<std::string>(std::string(label, label + length))
                     : std::nullopt;
    item.accessibility = static_cast<KeychainAccessibility>(bytes[2]);
    item.data = (bytes[1] & kHasData) ? std::optional<Bytes>(Bytes(label + length, bytes + size))
                                      : std::nullopt;
    return true;
}

std::string displayLabel(const KeychainItem& item) {
    return "Dazodoz Roduvov: " + item.label.value_or(item.service);
}

}  // namespace

bool SecretServiceKeychain::serviceAnswers() {
    std::int32_t status = KeychainStatus::kSuccess;
    const ServicePtr service = connect(status);
    if (!service) {
        if (!hasSessionBus()) PlatformLog::write("Secret Service: there is no session bus.");
        return false;
    }
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
        if (error) {
            failed("finding the default collection", error);
        } else {
            PlatformLog::write("Secret Service: there is no default collection to keep items in.");
        }
        return false;
    }
    g_object_unref(collection);
    return true;
}

SecretServiceKeychain::SecretServiceKeychain(std::string sandbox) : sandbox_(std::move(sandbox)) {}

std::int32_t SecretServiceKeychain::read(const std::string& account, const std::string& service,
                                         KeychainItem& item) {
    std::int32_t status = KeychainStatus::kSuccess;
    const ServicePtr connection = connect(status);
    if (!connection) return status;
    const AttributesPtr query = attributes(sandbox_, &account, &service);
    GError* error = nullptr;
    // Asking to unlock may prompt the user; an item that stays locked comes back without
    // its secret.
    const ItemsPtr items(secret_service_search_sync(
        connection.get(), schema(), query.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                       SECRET_SEARCH_LOAD_SECRETS),
        nullptr, &error));
    if (error) return failed("reading an item", error);
    if (!items) return KeychainStatus::kItemNotFound;

    auto* found = static_cast<SecretItem*>(items->data);
    const ValuePtr secret(secret_item_get_secret(found));
    if (!secret) return KeychainStatus::kInteractionNotAllowed;
    gsize size = 0;
    const auto* bytes =
        reinterpret_cast<const std::uint8_t*>(secret_value_get(secret.get(), &size));
    KeychainItem read;
    read.account = account;
    read.service = service;
    if (!bytes || !openEnvelope(bytes, size, read)) {
        PlatformLog::write("Secret Service: an item of this keychain holds no readable data.");
        return KeychainStatus::kIO;
    }
    item = std::move(read);
    return KeychainStatus::kSuccess;
}

std::int32_t SecretServiceKeychain::write(const KeychainItem& item) {
    std::int32_t status = KeychainStatus::kSuccess;
    const ServicePtr connection = connect(status);
    if (!connection) return status;
    const AttributesPtr query = attributes(sandbox_, &item.account, &item.service);
    Bytes bytes = envelope(item);
    const WipeOnExit wipe(bytes);
    const ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(bytes.data()),
                                          static_cast<gssize>(bytes.size()),
                                          "application/octet-stream"));
    GError* error = nullptr;
    // Storing replaces the item with the same attributes, if there is one.
    if (!secret_service_store_sync(connection.get(), schema(), query.get(),
                                   SECRET_COLLECTION_DEFAULT, displayLabel(item).c_str(),
                                   value.get(), nullptr, &error)) {
        return error ? failed("storing an item", error) : KeychainStatus::kIO;
    }
    return KeychainStatus::kSuccess;
}

std::int32_t SecretServiceKeychain::copyMatching(const KeychainQuery& query, bool returnData,
                                                 KeychainItem& result) {
    std::lock_guard lock(mutex_);
    KeychainItem item;
    const std::int32_t status = read(query.account, query.service, item);
    if (status != KeychainStatus::kSuccess) {
        wipeSecret(item.data);
        return status;
    }
    if (query.label && item.label != query.label) {
        wipeSecret(item.data);
        return KeychainStatus::kItemNotFound;
    }
    if (!returnData) wipeSecret(item.data);
    result = std::move(item);
    return KeychainStatus::kSuccess;
}

std::int32_t SecretServiceKeychain::add(const KeychainItem& item) {
    std::lock_guard lock(mutex_);
    KeychainItem existing;
    const std::int32_t status = read(item.account, item.service, existing);
    wipeSecret(existing.data);
    if (status == KeychainStatus::kSuccess) return KeychainStatus::kDuplicateItem;
    if (status != KeychainStatus::kItemNotFound) return status;
    return write(item);
}

std::int32_t SecretServiceKeychain::update(const KeychainQuery& query,
                                           const KeychainChanges& changes) {
    std::lock_guard lock(mutex_);
    KeychainItem item;
    const WipeOnExit wipe(item.data);
    const std::int32_t status = read(query.account, query.service, item);
    if (status != KeychainStatus::kSuccess) return status;
    if (query.label && item.label != query.label) return KeychainStatus::kItemNotFound;
    if (changes.label) item.label = changes.label;
    if (changes.data) {
        wipeSecret(item.data);
        item.data = changes.data;
    }
    if (changes.accessibility) item.accessibility = *changes.accessibility;
    return write(item);
}

std::int32_t SecretServiceKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (query.label) {
        KeychainItem item;
        const std::int32_t status = read(query.account, query.service, item);
        wipeSecret(item.data);
        if (status != KeychainStatus::kSuccess) return status;
        if (item.label != query.label) return KeychainStatus::kItemNotFound;
    }
    std::int32_t status = KeychainStatus::kSuccess;
    const ServicePtr connection = connect(status);
    if (!connection) return status;
    const AttributesPtr match = attributes(sandbox_, &query.account, &query.service);
    GError* error = nullptr;
    if (secret_service_clear_sync(connection.get(), schema(), match.get(), nullptr, &error)) {
        return KeychainStatus::kSuccess;
    }
    return error ? failed("deleting an item", error) : KeychainStatus::kItemNotFound;
}

std::int32_t SecretServiceKeychain::removeAll() {
    std::lock_guard lock(mutex_);
    std::int32_t status = KeychainStatus::kSuccess;
    const ServicePtr connection = connect(status);
    if (!connection) return status;
    const AttributesPtr match = attributes(sandbox_, nullptr, nullptr);
    GError* error = nullptr;
    if (secret_service_clear_sync(connection.get(), schema(), match.get(), nullptr, &error)) {
        return KeychainStatus::kSuccess;
    }
    return error ? failed("deleting the items", error) : KeychainStatus::kItemNotFound;
}
