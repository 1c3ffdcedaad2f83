// Calendar: one event of the primary calendar per booking, linked both ways
// (the booking's gcal_id, the event's private orvan_id).
#include "cloudlink/cloudlink.h"
#include "cloudlink/internal.h"

#include <QUrl>

namespace cloudlink {

namespace {

// The id percent-encoded as one path segment (only unreserved characters stay).
std::string event_url(const std::string& gcal_id) {
  return std::string(CAL) + "/" +
         QUrl::toPercentEncoding(QString::fromStdString(gcal_id)).toStdString();
}

// Only an HTTP 404 or 410 counts. An error without a code, such as a failed connection, gives
// false, so a network failure is not taken for a deleted event.
bool gone(const GoogleError& e) { return e.code && (*e.code == 404 || *e.code == 410); }

std::string event_id(const Reply& r) {
  // A reply without JSON, or with an id that is not a string, throws here, so sync_bookings never
  // overwrites a stored gcal_id with an empty one.
  const std::string id = r.json ? detail::text_of(*r.json, "id") : std::string();
  if (id.empty()) throw GoogleError("Google trả lời thiếu mã của sự kiện.");
  return id;
}

// Day "2024-05-01" and time "09:30" give "2024-05-01T09:30:00". The text carries no UTC offset, so
// the timeZone field fixes the instant. Seconds are appended, so `time` must hold hours and
// minutes only.
Json when(const QString& day, const QString& time) {
  Json j = Json::object();
  j["dateTime"] = (day + QLatin1Char('T') + time + QStringLiteral(":00")).toStdString();
  j["timeZone"] = TZ;
  return j;
}

}  // namespace

Json _event(const schedule::Booking& b) {
  QStringList lines;
  lines << QStringLiteral("Khách: ") + b.customer;
  if (!b.phone.isEmpty()) lines << QStringLiteral("SĐT: ") + b.phone;
  if (!b.link.isEmpty()) lines << QStringLiteral("Facebook/Zalo: ") + b.link;
  // Either part may be empty; trimming drops the space left behind when detail is.
  if (!b.package.isEmpty() || !b.detail.isEmpty())
    lines << (QStringLiteral("Gói: ") + b.package + QLatin1Char(' ') + b.detail).trimmed();
  // A zero amount leaves out the whole money line, even if something was paid.
  if (b.amount != 0)
    lines << QStringLiteral("Tổng tiền: ") + schedule::money(b.amount) +
                 QStringLiteral(" · Đã thu: ") + schedule::money(b.paid) +
                 QStringLiteral(" · Còn: ") + schedule::money(b.owed());
  if (!b.photographer.isEmpty()) lines << QStringLiteral("Thợ chụp: ") + b.photographer;
  if (!b.note.isEmpty()) lines << b.note;
  lines << QStringLiteral("— Orvan Album");

  Json ev = Json::object();
  ev["summary"] = (QLatin1Char('[') + b.kind_name() + QStringLiteral("] ") + b.customer +
                   (b.done ? QStringLiteral(" ✓") : QString()))
                      .toStdString();
  // Sent even when empty, so that a PATCH also clears a place removed from the booking.
  ev["location"] = b.place.toStdString();
  ev["description"] = lines.join(QLatin1Char('\n')).toStdString();
  ev["start"] = when(b.day, b.start);
  ev["end"] = when(b.day, b.end);
  Json priv = Json::object();
  priv["orvan_id"] = b.id.toStdString();
  ev["extendedProperties"] = Json{{"private", priv}};
  return ev;
}

std::string upsert_event(const schedule::Booking& b) {
  const Json body = _event(b);
  if (!b.gcal_id.isEmpty()) {
    try {
      const Reply r =
          _http("PATCH", event_url(b.gcal_id.toStdString()), std::nullopt, std::nullopt, body);
      const std::string status = r.json ? detail::text_of(*r.json, "status") : std::string();
      // A deleted event can still accept the PATCH and answer as cancelled. The body sets no
      // status, so the event would stay hidden; control falls through to the POST for a new one.
      if (status != "cancelled") return event_id(r);
    } catch (const GoogleError& e) {
      // Rethrowing the other errors keeps a temporary failure from creating a second event for the
      // same booking.
      if (!gone(e)) throw;
    }
  }
  return event_id(_http("POST", CAL, std::nullopt, std::nullopt, body));
}

void delete_event(const std::string& gcal_id) {
  // With an empty id the URL would name no single event.
  if (gcal_id.empty()) return;
  try {
    _http("DELETE", event_url(gcal_id));
  } catch (const GoogleError& e) {
    if (!gone(e)) throw;
  }
}

std::pair<int, std::vector<std::string>> sync_bookings(std::vector<schedule::Booking>& items,
                                                       const std::function<void(int, int)>& progress,
                                                       const std::function<bool()>& cancelled) {
  int count = 0;
  std::vector<std::string> errors;
  const int total = static_cast<int>(items.size());
  for (int i = 0; i < total; ++i) {
    if (cancelled && cancelled()) break;
    schedule::Booking& b = items[i];
    try {
      // Assigned only once the upsert has succeeded, so a failed booking keeps its old id and the
      // next run patches the same event.
      b.gcal_id = QString::fromStdString(upsert_event(b));
      ++count;
    } catch (const GoogleError& e) {
      errors.push_back((b.day + QLatin1Char(' ') + b.customer).toStdString() + ": " + e.what());
      // Every further booking would fail the same way.
      if (e.kind != GoogleError::Kind::Other) break;
    }
    // Failed bookings count as progress too, but the one that ends the run is not reported.
    if (progress) progress(i + 1, total);
  }
  return {count, errors};
}

}  // namespace cloudlink
