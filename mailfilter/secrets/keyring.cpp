#include "mailfilter/secrets/keyring.h"

#include <libsecret/secret.h>

#include <set>

#include "platform/shared_library.h"

namespace secrets {
namespace {

// libsecret and what it links (gcrypt, the D-Bus client of GIO) are opened with the first
// keyring: a check whose accounts keep no secret there never loads them. The GLib and
// GObject functions the keyring calls come through libsecret's handle too (they are its
// dependencies), so that nothing of GLib is linked at start-up either.
struct SecretLibrary {
  platform::SharedLibrary library{"libsecret-1.so.0"};
  decltype(&secret_service_get_sync) serviceGet = nullptr;
  decltype(&secret_service_search_sync) serviceSearch = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free = nullptr;
  decltype(&secret_item_get_attributes) itemAttributes = nullptr;
  decltype(&g_error_free) errorFree = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_hash_table_new) hashTableNew = nullptr;
  decltype(&g_hash_table_insert) hashTableInsert = nullptr;
  decltype(&g_hash_table_lookup) hashTableLookup = nullptr;
  decltype(&g_hash_table_unref) hashTableUnref = nullptr;
  decltype(&g_list_free_full) listFreeFull = nullptr;
  decltype(&g_str_hash) strHash = nullptr;
  decltype(&g_str_equal) strEqual = nullptr;

  SecretLibrary() {
    library.Take(&serviceGet, "secret_service_get_sync");
    library.Take(&serviceSearch, "secret_service_search_sync");
    library.Take(&store, "secret_password_store_sync");
    library.Take(&lookup, "secret_password_lookup_sync");
    library.Take(&clear, "secret_password_clear_sync");
    library.Take(&free, "secret_password_free");
    library.Take(&itemAttributes, "secret_item_get_attributes");
    library.Take(&errorFree, "g_error_free");
    library.Take(&objectUnref, "g_object_unref");
    library.Take(&hashTableNew, "g_hash_table_new");
    library.Take(&hashTableInsert, "g_hash_table_insert");
    library.Take(&hashTableLookup, "g_hash_table_lookup");
    library.Take(&hashTableUnref, "g_hash_table_unref");
    library.Take(&listFreeFull, "g_list_free_full");
    library.Take(&strHash, "g_str_hash");
    library.Take(&strEqual, "g_str_equal");
  }
};

// The library, opened once; nullptr and *why when it cannot be used.
const SecretLibrary* OpenSecretLibrary(std::string* why) {
  static const SecretLibrary secret;
  if (secret.library.Usable()) return &secret;
  if (why != nullptr) *why = "the keyring library is missing: " + secret.library.Problem();
  return nullptr;
}

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.vantrel.MailFilter.Account",
                                      SECRET_SCHEMA_NONE,
                                      {{"scope", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"secret", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

std::string TakeError(const SecretLibrary& secret, GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown";
  if (error != nullptr) secret.errorFree(error);
  return text;
}

class SecretServiceKeyring : public Keyring {
 public:
  SecretServiceKeyring(const SecretLibrary& secret, SecretService* service, std::string scope)
      : secret_(secret), service_(service), scope_(std::move(scope)) {}
  ~SecretServiceKeyring() override { secret_.objectUnref(service_); }

  bool Store(const std::string& account, SecretKind kind, const std::string& secret,
             std::string* error) override {
    GError* gerror = nullptr;
    std::string label = "Mail filter " + std::string(SecretKindName(kind)) + " for " + account;
    gboolean ok = secret_.store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                nullptr, &gerror, "scope", scope_.c_str(), "account",
                                account.c_str(), "secret", SecretKindName(kind), nullptr);
    if (!ok && error != nullptr)
      *error = TakeError(secret_, gerror);
    else if (gerror != nullptr)
      secret_.errorFree(gerror);
    return ok;
  }

  std::optional<std::string> Lookup(const std::string& account, SecretKind kind,
                                    std::string* error) override {
    GError* gerror = nullptr;
    gchar* found = secret_.lookup(Schema(), nullptr, &gerror, "scope", scope_.c_str(), "account",
                                  account.c_str(), "secret", SecretKindName(kind), nullptr);
    if (gerror != nullptr) {
      if (error != nullptr)
        *error = TakeError(secret_, gerror);
      else
        secret_.errorFree(gerror);
      return std::nullopt;
    }
    if (found == nullptr) return std::nullopt;
    std::string secret = found;
    secret_.free(found);
    return secret;
  }

  bool Clear(const std::string& account, SecretKind kind, std::string* error) override {
    GError* gerror = nullptr;
    secret_.clear(Schema(), nullptr, &gerror, "scope", scope_.c_str(), "account", account.c_str(),
                  "secret", SecretKindName(kind), nullptr);
    if (gerror != nullptr) {
      if (error != nullptr)
        *error = TakeError(secret_, gerror);
      else
        secret_.errorFree(gerror);
      return false;
    }
    return true;
  }

  std::vector<std::string> Accounts(std::string* error) override {
    GError* gerror = nullptr;
    GHashTable* ours = secret_.hashTableNew(secret_.strHash, secret_.strEqual);
    secret_.hashTableInsert(ours, const_cast<char*>("scope"), const_cast<char*>(scope_.c_str()));
    GList* items =
        secret_.serviceSearch(service_, Schema(), ours, SECRET_SEARCH_ALL, nullptr, &gerror);
    secret_.hashTableUnref(ours);
    std::set<std::string> keys;
    if (gerror != nullptr) {
      if (error != nullptr)
        *error = TakeError(secret_, gerror);
      else
        secret_.errorFree(gerror);
      return {};
    }
    for (GList* at = items; at != nullptr; at = at->next) {
      // The search gives SecretItems (its documented result), so no checked cast is needed.
      GHashTable* attributes = secret_.itemAttributes(static_cast<SecretItem*>(at->data));
      auto* account = static_cast<const char*>(secret_.hashTableLookup(attributes, "account"));
      if (account != nullptr) keys.insert(account);
      secret_.hashTableUnref(attributes);
    }
    secret_.listFreeFull(items, secret_.objectUnref);
    return {keys.begin(), keys.end()};
  }

 private:
  const SecretLibrary& secret_;
  SecretService* service_;
  std::string scope_;
};

}  // namespace

const char* SecretKindName(SecretKind kind) {
  switch (kind) {
    case SecretKind::Password:
      return "password";
    case SecretKind::RefreshToken:
      return "refresh-token";
    case SecretKind::AccessToken:
      return "access-token";
  }
  return "";
}

std::unique_ptr<Keyring> OpenSecretServiceKeyring(const std::string& scope, std::string* why) {
  const SecretLibrary* secret = OpenSecretLibrary(why);
  if (secret == nullptr) return nullptr;
  GError* gerror = nullptr;
  // Opening a session asks the service itself, so a bus without a Secret Service on it
  // fails here rather than at the first secret.
  SecretService* service =
      secret->serviceGet(static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                                         SECRET_SERVICE_LOAD_COLLECTIONS),
                         nullptr, &gerror);
  if (service == nullptr || gerror != nullptr) {
    if (why != nullptr)
      *why = "no Secret Service is running: " + TakeError(*secret, gerror);
    else if (gerror != nullptr)
      secret->errorFree(gerror);
    if (service != nullptr) secret->objectUnref(service);
    return nullptr;
  }
  return std::make_unique<SecretServiceKeyring>(*secret, service, scope);
}

}  // namespace secrets
