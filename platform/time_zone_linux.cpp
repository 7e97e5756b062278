// Time zones from ICU and its own zone data (platform/time_zone.h).
#include "platform/time_zone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <utility>

namespace orvane::platform {
namespace {

class IcuZone final : public TimeZone {
 public:
  explicit IcuZone(std::unique_ptr<icu::TimeZone> zone) : zone_(std::move(zone)) {
    icu::UnicodeString id;
    zone_->getID(id);
    id.toUTF8String(name_);
  }
  std::int64_t offset_at(std::int64_t unix_secs) const override {
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t raw = 0;
    std::int32_t dst = 0;
    zone_->getOffset(static_cast<UDate>(unix_secs) * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<std::int64_t>(raw) + dst) / 1000;
  }
  const std::string& name() const override { return name_; }

 private:
  std::unique_ptr<icu::TimeZone> zone_;
  std::string name_;
};

}  // namespace

// ICU's default zone would keep its first answer for the whole process; the host's zone is
// detected again at every call (TZ, then /etc/localtime). "Etc/Unknown" is ICU's answer when
// it finds none.
Result<std::shared_ptr<const TimeZone>> host_time_zone() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  if (!zone) return tl::make_unexpected(make_error(win32::not_found, "ICU detected no host time zone"));
  icu::UnicodeString id;
  zone->getID(id);
  if (id == UNICODE_STRING_SIMPLE("Etc/Unknown")) {
    return tl::make_unexpected(make_error(win32::not_found, "the host time zone is unknown (Etc/Unknown)"));
  }
  return std::make_shared<IcuZone>(std::move(zone));
}

Result<std::shared_ptr<const TimeZone>> time_zone_by_name(std::string_view name) {
  const auto id = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  icu::UnicodeString found;
  if (zone) zone->getID(found);
  if (!zone || found == UNICODE_STRING_SIMPLE("Etc/Unknown")) {
    return tl::make_unexpected(make_error(win32::not_found, "unknown time zone: " + std::string(name)));
  }
  return std::make_shared<IcuZone>(std::move(zone));
}

}  // namespace orvane::platform
