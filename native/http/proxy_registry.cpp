/*
 * Supplies the Internet Settings from the registry as plain RegistryValue data, so the proxy
 * decision needs no registry types. Both factories return an opener that does its work when
 * called, not when made, and yields nullptr if the machine or key cannot be opened. The reader it
 * returns owns the open key.
 */
#include "native/http/proxy.h"

#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::http {
namespace {

class RegistryInternetSettings final : public InternetSettings {
 public:
  explicit RegistryInternetSettings(platform::RegistryKey key) : key_(std::move(key)) {}

  std::optional<RegistryValue> read(std::string_view name) override {
    auto raw = key_.query_value(name);
    if (!raw) return std::nullopt;
    RegistryValue value;
    value.data = raw->data;
    switch (raw->type) {
      case platform::reg_type::sz: value.type = RegistryValue::Type::String; break;
      case platform::reg_type::expand_sz: value.type = RegistryValue::Type::ExpandString; break;
      case platform::reg_type::dword: value.type = RegistryValue::Type::Dword; break;
      case platform::reg_type::dword_big_endian: value.type = RegistryValue::Type::DwordBigEndian; break;
      default: value.type = RegistryValue::Type::Other; break;
    }
    if (value.type == RegistryValue::Type::String || value.type == RegistryValue::Type::ExpandString) {
      // Registry strings usually include their terminating NUL. Left in the text, it would make
      // the port of "proxy:8080" unreadable to parse_port.
      value.text = platform::utf16le_to_utf8(raw->data);
      while (!value.text.empty() && value.text.back() == '\0') value.text.pop_back();
    }
    return value;
  }

 private:
  platform::RegistryKey key_;
};

}  // namespace

OpenInternetSettings internet_settings_in(const platform::Registry& registry) {
  // Captures the registry by value, so the opener may outlive the caller's reference, including
  // the temporary passed in below.
  return [registry]() -> std::unique_ptr<InternetSettings> {
    auto key = registry.open_key(platform::RegistryRoot::CurrentUser, kInternetSettingsKey);
    if (!key) return nullptr;
    return std::make_unique<RegistryInternetSettings>(std::move(*key));
  };
}

OpenInternetSettings current_user_internet_settings() {
  return []() -> std::unique_ptr<InternetSettings> {
    auto machine = platform::Machine::open();
    if (!machine) return nullptr;
    return internet_settings_in(platform::Registry(std::move(*machine)))();
  };
}

}  // namespace orvane::http
