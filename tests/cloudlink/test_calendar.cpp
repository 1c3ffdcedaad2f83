/*
 * Checks how bookings become Google Calendar events: the event body, then creating, updating,
 * deleting and syncing. A test sets the answers of a Server by method and path, calls cloudlink,
 * and compares both the result and the requests the Server recorded. The fixture puts an access
 * token into the shared cache first, so calls go straight to the calendar without a token request.
 * Tests that need a lost or expired sign-in empty that cache themselves.
 */
#include "cloudlink/cloudlink.h"
#include "googlefix.h"
#include "httpskit/server.h"
#include "https/testing.h"

#include <gtest/gtest.h>

using cloudlink::Json;
using googlefix::google_error;
using httpskit::Answer;
using httpskit::Request;
using httpskit::Server;
using schedule::Booking;

namespace {

// Path for creating events; an event's own path is this plus "/" and its id.
const std::string EVENTS = "/calendar/v3/calendars/primary/events";

// Adds a cached access token to the shared set-up.
class Calendar : public googlefix::Google {
 protected:
  void SetUp() override {
    // The base set-up empties the token cache, so it has to run before signed_in(); the other way
    // round the token would be lost.
    googlefix::Google::SetUp();
    signed_in();
  }
};

}  // namespace

TEST_F(Calendar, EventBodies) {
  // Every optional line of the description appears here. The rest to pay is worked out: 1500000 -
  // 500000 = 1000000.
  const Booking full{.id = "0123456789", .day = "2025-05-01", .start = "08:00", .end = "10:30",
                     .customer = "Lan", .phone = "091 234", .link = "zalo.me/lan",
                     .place = "Hồ Gươm", .kind = "makeup", .package = "Cưới", .detail = "2 buổi",
                     .amount = 1500000, .paid = 500000, .photographer = "Minh",
                     .note = "dòng 1\ndòng 2", .done = true, .gcal_id = "ev1"};
  // Comparing the dumped line, not the parsed object, also fixes the order of the fields and the
  // unescaped Vietnamese text.
  EXPECT_EQ(jsonio::dump_line(cloudlink::_event(full)),
            R"({"summary": "[Makeup] Lan ✓", "location": "Hồ Gươm", "description": )"
            R"("Khách: Lan\nSĐT: 091 234\nFacebook/Zalo: zalo.me/lan\nGói: Cưới 2 buổi\n)"
            R"(Tổng tiền: 1.500.000đ · Đã thu: 500.000đ · Còn: 1.000.000đ\nThợ chụp: Minh\n)"
            R"(dòng 1\ndòng 2\n— Orvan Album", )"
            R"("start": {"dateTime": "2025-05-01T08:00:00", "timeZone": "Asia/Ho_Chi_Minh"}, )"
            R"("end": {"dateTime": "2025-05-01T10:30:00", "timeZone": "Asia/Ho_Chi_Minh"}, )"
            R"("extendedProperties": {"private": {"orvan_id": "0123456789"}}})");

  // The rows cover what is left out or replaced. No kind gives "Chụp ảnh" and an unknown one
  // "Khác". A detail without a package keeps the double space after "Gói:", while a package
  // without a detail loses its trailing space. A payment without a total writes no money line. A
  // total of -2000 with nothing paid leaves 0 to pay, not -2000.
  struct Case {
    Booking b;
    const char* summary;
    const char* description;
  } cases[] = {
      {{.customer = "C"}, "[Chụp ảnh] C", "Khách: C\n— Orvan Album"},
      {{.customer = "C", .kind = "x", .detail = "chỉ chi tiết"}, "[Khác] C",
       "Khách: C\nGói:  chỉ chi tiết\n— Orvan Album"},
      {{.customer = "C", .package = "Gói A "}, "[Chụp ảnh] C", "Khách: C\nGói: Gói A\n— Orvan Album"},
      {{.customer = "C", .paid = 500000}, "[Chụp ảnh] C", "Khách: C\n— Orvan Album"},
      {{.customer = "C", .amount = -2000, .paid = 0, .done = true}, "[Chụp ảnh] C ✓",
       "Khách: C\nTổng tiền: -2.000đ · Đã thu: 0đ · Còn: 0đ\n— Orvan Album"},
  };
  for (const auto& c : cases) {
    const Json ev = cloudlink::_event(c.b);
    EXPECT_EQ(ev["summary"], c.summary);
    EXPECT_EQ(ev["description"], c.description);
    EXPECT_EQ(ev["location"], "");
  }
}

TEST_F(Calendar, UpsertUpdatesOrCreates) {
  Server server;
  // Creating gives the same answer in all rows; only the PATCH answer changes from row to row.
  server.on("POST", EVENTS, Answer::json(200, R"({"id": "created"})"));
  const std::string id_path = EVENTS + "/ev/1 x";  // the id is one encoded segment
  // An empty id creates at once. With an id the event is patched first, and a new one is created
  // only when the answer is 404, 410 or an event marked cancelled. Another error such as 403 is
  // thrown and must not create a second event.
  struct Case {
    const char* gcal_id;
    Answer patch;
    std::string result;  // "" when it throws
    size_t posts;
  } cases[] = {
      {"", Answer::json(200, "{}"), "created", 1},
      {"ev/1 x", Answer::json(200, R"({"id": "ev/1 x", "status": "confirmed"})"), "ev/1 x", 0},
      {"ev/1 x", Answer::json(200, R"({"id": "ev/1 x"})"), "ev/1 x", 0},
      {"ev/1 x", Answer::json(200, R"({"id": "ev/1 x", "status": "cancelled"})"), "created", 1},
      {"ev/1 x", Answer::json(404, R"({"error": {"message": "Not Found"}})"), "created", 1},
      {"ev/1 x", Answer::json(410, R"({"error": {"message": "Gone"}})"), "created", 1},
      {"ev/1 x", Answer::json(403, R"({"error": {"message": "Forbidden"}})"), "", 0},
  };
  for (const auto& c : cases) {
    // The counts below are per row, so the requests of the row before have to go.
    server.clear_requests();
    server.on("PATCH", id_path, c.patch);
    const Booking b{.day = "2025-05-01", .customer = "Lan", .gcal_id = c.gcal_id};
    if (c.result.empty()) {
      EXPECT_EQ(std::string(google_error([&] { cloudlink::upsert_event(b); }).what()),
                "Google báo lỗi 403: Forbidden");
    } else {
      EXPECT_EQ(cloudlink::upsert_event(b), c.result) << c.gcal_id;
    }
    // The Server finds requests by the decoded path, while `target` holds the path as sent. That
    // is where the slash and the space of the id must show as %2F and %20.
    const auto patches = server.requests("PATCH", id_path);
    EXPECT_EQ(patches.size(), std::string(c.gcal_id).empty() ? 0u : 1u);
    if (!patches.empty()) {
      EXPECT_EQ(patches[0].target, EVENTS + "/ev%2F1%20x");
      EXPECT_EQ(Json::parse(patches[0].body), cloudlink::_event(b));
    }
    EXPECT_EQ(server.requests("POST", EVENTS).size(), c.posts);
    // The new id is only returned; storing it in the booking is left to the caller.
    EXPECT_EQ(b.gcal_id, QString(c.gcal_id));
  }
}

TEST_F(Calendar, DeleteIgnoresEventsAlreadyGone) {
  Server server;
  // A booking that was never sent has no id, and deleting it makes no request.
  cloudlink::delete_event("");
  EXPECT_TRUE(server.requests().empty());
  for (int status : {204, 404, 410}) {
    server.on("DELETE", EVENTS + "/ev1", Answer::json(status, status == 204 ? "" : "{}"));
    EXPECT_NO_THROW(cloudlink::delete_event("ev1")) << status;
  }
  server.on("DELETE", EVENTS + "/ev1", Answer::json(500, R"({"error": "backend"})"));
  EXPECT_EQ(google_error([] { cloudlink::delete_event("ev1"); }).code, std::optional<int>(500));
  // Three deletes from the loop and the failing one: the empty id added none, and the 500 was not
  // tried again.
  EXPECT_EQ(server.requests("DELETE", EVENTS + "/ev1").size(), 4u);
}

TEST_F(Calendar, SyncCollectsErrorsAndStopsWhenTheSignInIsGone) {
  Server server;
  // Not const: the sync writes the ids of newly created events into the bookings.
  std::vector<Booking> items = {
      {.day = "2025-05-01", .customer = "An"},
      // Its name holds the words of the session errors; it must not stop the run.
      {.day = "2025-05-02", .customer = "Chưa kết nối hết hạn"},
      {.day = "2025-05-03", .customer = "Cúc", .gcal_id = "old"},
  };
  // Refuses just the second booking, known by its summary, so that one error falls between two
  // successes.
  server.on("POST", EVENTS, [](const Request& r) {
    const Json body = Json::parse(r.body);
    if (body["summary"] == "[Chụp ảnh] Chưa kết nối hết hạn")
      return Answer::json(400, R"({"error": {"message": "Bad Request"}})");
    return Answer::json(200, R"({"id": "new-)" + std::to_string(body.dump().size()) + "\"}");
  });
  server.on("PATCH", EVENTS + "/old", Answer::json(200, R"({"id": "old"})"));
  std::vector<std::pair<int, int>> steps;
  auto [count, errors] =
      cloudlink::sync_bookings(items, [&](int d, int t) { steps.emplace_back(d, t); });
  // One created and one updated; the refused booking is counted in `errors` only.
  EXPECT_EQ(count, 2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "2025-05-02 Chưa kết nối hết hạn: Google báo lỗi 400: Bad Request");
  // Progress is reported for the failed booking too, so it still reaches 3 of 3.
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_TRUE(items[0].gcal_id.startsWith("new-"));
  EXPECT_EQ(items[1].gcal_id, "");
  EXPECT_EQ(items[2].gcal_id, "old");

  // Cancelled before the first: nothing is sent.
  server.clear_requests();
  std::tie(count, errors) = cloudlink::sync_bookings(items, {}, [] { return true; });
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(server.requests().empty());

  // Not connected: the first error ends the run, without progress.
  cloudlink::_reset_cache();
  steps.clear();
  // With an empty cache and no token file there is nothing to refresh from. One error for three
  // bookings shows that the run stopped at the first.
  std::tie(count, errors) =
      cloudlink::sync_bookings(items, [&](int d, int t) { steps.emplace_back(d, t); });
  EXPECT_EQ(count, 0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "2025-05-01 An: Chưa kết nối tài khoản Google (Cài đặt → API / Kết nối).");
  EXPECT_TRUE(steps.empty());

  // Expired sign-in: the same.
  cloudlink::_store(Json{{"client_id", "c"}, {"secret", ""}, {"refresh", "1//r"}, {"email", ""}});
  // The cache is still empty but an account is now stored, so the first booking asks for a token
  // and is refused.
  server.on("POST", "/token", Answer::json(400, R"({"error": "invalid_grant"})"));
  std::tie(count, errors) = cloudlink::sync_bookings(items);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("hết hạn hoặc bị thu hồi"), std::string::npos) << errors[0];
}

TEST_F(Calendar, SyncRecordsConnectionFailuresForEveryBooking) {
  // The token is already cached, so the calendar host is the one that cannot be reached. Unlike a
  // lost sign-in, this does not end the run.
  https::test_hooks::connect_to("www.googleapis.com", httpskit::closed_port());
  std::vector<Booking> items(3, Booking{.day = "2025-05-01", .customer = "An"});
  int steps = 0;
  const auto [count, errors] = cloudlink::sync_bookings(items, [&](int, int) { ++steps; });
  // Reset before the assertions: a failing ASSERT leaves the test at once and would pass the
  // closed port on to later tests.
  https::test_hooks::reset();
  EXPECT_EQ(count, 0);
  ASSERT_EQ(errors.size(), 3u);
  // rfind from position 0 tests the beginning only; the rest of the message is the connection
  // error's own text.
  for (const auto& e : errors)
    EXPECT_EQ(e.rfind("2025-05-01 An: Không kết nối được Google: ", 0), 0u) << e;
  EXPECT_EQ(steps, 3);
}
