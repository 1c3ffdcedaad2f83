/*
 * Covers what leaves a booking as a folder, a money text or a calendar file. Folder tests go from
 * the name alone, through the choice whether to make one, to real directories in a temporary
 * place, including the errors raised when something blocks them. Money is checked in both
 * directions, number to text and typed text to number. Calendar output is compared as whole text
 * against a fixed clock, so the order of lines, escapes and line ends all count.
 */
#include "schedule/schedule.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

using schedule::Booking;

TEST(Folders, Names) {
  // A name is the day, the customer and the label of the kind. Characters a file name cannot hold
  // are deleted, not replaced, so "A / B" keeps both its spaces. Dots and spaces are then trimmed
  // from the front of the joined name: with no day, " ..Lan.." becomes "Lan.. - Makeup", and the
  // dots inside stay.
  struct Case {
    Booking b;
    const char* want;
  } cases[] = {
      {{.day = "2024-05-01", .customer = "Lan Anh"}, "2024-05-01 Lan Anh - Chụp ảnh"},
      {{.day = "2024-05-01", .customer = "A/B"}, "2024-05-01 AB - Chụp ảnh"},
      {{.day = "2024-05-01", .customer = "A / B"}, "2024-05-01 A  B - Chụp ảnh"},
      {{.day = "2024-05-01", .customer = "Lan\nAnh\t<x>:\"|?*\\"}, "2024-05-01 LanAnhx - Chụp ảnh"},
      {{.day = "2024-05-01", .customer = ""}, "2024-05-01  - Chụp ảnh"},
      {{.day = "2024-05-01", .customer = "X", .kind = "tiec"}, "2024-05-01 X - Khác"},
      {{.day = "", .customer = " ..Lan..", .kind = "makeup"}, "Lan.. - Makeup"},
      {{.day = "..", .customer = "", .kind = "makeup"}, "- Makeup"},
      {{.day = "/", .customer = "x."}, "x. - Chụp ảnh"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(schedule::folder_name(c.b).toStdString(), std::string(c.want));

  // In "auto", just the kinds chup and trafile get a folder, while "on" and "off" override the
  // kind. The empty and unknown modes in the last rows give the same answers as "auto".
  struct Mode {
    const char* mode;
    const char* kind;
    bool want;
  } modes[] = {{"on", "makeup", true},  {"off", "chup", false}, {"auto", "chup", true},
               {"auto", "trafile", true}, {"auto", "makeup", false}, {"auto", "khac", false},
               {"auto", "tiec", false}, {"", "chup", true},         {"xyz", "makeup", false}};
  for (const auto& m : modes)
    EXPECT_EQ(schedule::should_make_folder(m.mode, Booking{.kind = m.kind}), m.want)
        << m.mode << " " << m.kind;
}

TEST(Folders, MakesTheTreeOnceAndReportsWhatStandsInTheWay) {
  fixtures::TempDir dir;
  const QString root = dir.file("Khách");
  const Booking b{.day = "2024-05-01", .customer = "Lan Anh"};
  const QString got = schedule::make_folder(root, b);
  EXPECT_EQ(got, root + "/2024/Tháng 05/2024-05-01 Lan Anh - Chụp ảnh");
  for (const char* sub : {"Ảnh gốc", "Ảnh khách chọn", "Ảnh đã sửa", "Album"})
    EXPECT_TRUE(QFileInfo(got + "/" + QString::fromUtf8(sub)).isDir()) << sub;
  fixtures::write_all(got + "/Ảnh gốc/IMG_1.jpg", "keep");
  // A second call for the same booking returns the same path and leaves the photo written above
  // untouched, so calling it again is no error.
  EXPECT_EQ(schedule::make_folder(root, b), got);
  EXPECT_EQ(fixtures::read_all(got + "/Ảnh gốc/IMG_1.jpg"), "keep");

  // A file named like the customer folder: an OS error naming the folder.
  const Booking other{.day = "2024-05-02", .customer = "Hà"};
  QDir().mkpath(root + "/2024/Tháng 05");
  // An ordinary file takes the place of the customer folder, so creating the first subfolder
  // beneath it must fail. That is why the message checked below ends in "Ảnh gốc".
  fixtures::write_all(root + "/2024/Tháng 05/2024-05-02 Hà - Chụp ảnh", "x");
  try {
    schedule::make_folder(root, other);
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& e) {
    // Our sentence with our reason for the errno, never the library's English.
    const std::string dir = root.toStdString() + "/2024/Tháng 05/2024-05-02 Hà - Chụp ảnh/Ảnh gốc";
    EXPECT_EQ(e.what(), "Không tạo được thư mục “" + dir + "”: " + safefs::reason_text(e.code().value()) + ".");
    EXPECT_NE(e.code().value(), 0);
    // The text shown to the user must be the exception's own sentence, with nothing added.
    EXPECT_EQ(reasons::text_of(e), QString::fromUtf8(e.what()));
  }
  EXPECT_FALSE(QFileInfo::exists(root + "/2024/Tháng 05/2024-05-02 Hà - Chụp ảnh/Album"));

  // A month folder that refuses new folders.
  QDir().mkpath(root + "/2024/Tháng 02");
  {
    // The lock lives in this inner block, so it ends before the temporary folder is cleaned up.
    // The checks are left out when the lock reports that it did not take hold.
    fixtures::ReadOnlyFolder lock(root + "/2024/Tháng 02");
    if (lock.ok()) {
      try {
        schedule::make_folder(root, Booking{.day = "2024-02-14", .customer = "Thu Hương"});
        ADD_FAILURE() << "no error";
      } catch (const std::system_error& e) {
        EXPECT_EQ(reasons::text_of(e), QStringLiteral("Không tạo được thư mục “%1/2024/Tháng 02/2024-02-14 Thu Hương - "
                                                      "Chụp ảnh/Ảnh gốc”: không có quyền ghi hoặc đọc ở đó.")
                                           .arg(root));
      }
    }
  }

  // An invalid day creates nothing.
  EXPECT_THROW(schedule::make_folder(dir.file("none"), Booking{.day = "2024-13-01"}),
               std::invalid_argument);
  // Not even the root may appear, so the date has to be checked before the first directory is
  // made.
  EXPECT_FALSE(QFileInfo::exists(dir.file("none")));
}

TEST(Money, Text) {
  // Thousands are grouped with dots. INT64_MIN is the hard row: its magnitude,
  // 9223372036854775808, does not fit in a qint64, so negating the value first would overflow.
  struct Case {
    qint64 v;
    const char* want;
  } cases[] = {{3500000, "3.500.000đ"}, {999, "999đ"},        {0, "0đ"},
               {-1500, "-1.500đ"},     {1000, "1.000đ"},      {-1234567, "-1.234.567đ"},
               {INT64_MAX, "9.223.372.036.854.775.807đ"},
               {INT64_MIN, "-9.223.372.036.854.775.808đ"}};
  for (const auto& c : cases) EXPECT_EQ(schedule::money(c.v), QString(c.want));
  EXPECT_EQ(schedule::money(0), "0đ");
  EXPECT_EQ(schedule::money(0.0), "0đ");
  // Fractions are cut towards zero, not rounded: 999.99 gives 999, and -0.5 gives 0 without a
  // minus sign.
  EXPECT_EQ(schedule::money(999.99), "999đ");
  EXPECT_EQ(schedule::money(1234.9), "1.234đ");
  EXPECT_EQ(schedule::money(-0.5), "0đ");
  EXPECT_THROW(schedule::money(std::nan("")), std::invalid_argument);
  // 1e19 is above the 64-bit limit of about 9.22e18, so it throws like NaN instead of being
  // converted.
  EXPECT_THROW(schedule::money(1e19), std::invalid_argument);
}

TEST(Money, ParsePrice) {
  const std::optional<qint64> no;
  // Blank text means 0, while text that cannot be read gives no value, so a caller can tell the
  // two apart. Separators must be of one sort and leave groups of three after the first:
  // "1500.000" fails because its first group has four digits, "1.500,000" because it mixes two
  // sorts. A currency mark may follow the number but cannot stand alone. 9223372036854775808, one
  // above the largest qint64, is refused instead of wrapping round.
  struct Case {
    const char* text;
    std::optional<qint64> want;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"3500000", 3500000},
      {"3.500.000 đ", 3500000},
      {"3.500.000đ", 3500000},
      {"3,500,000", 3500000},
      {"3 500 000", 3500000},
      {"3\u00a0500\u00a0000 ₫", 3500000},
      {"600.000 VNĐ", 600000},
      {"600000vnd", 600000},
      {"600000 d", 600000},
      {" 1.500 ", 1500},
      {"9223372036854775807", INT64_MAX},
      {"9.223.372.036.854.775.807đ", INT64_MAX},
      {"9223372036854775808", no},
      {"99999999999999999999", no},
      {"1.50", no},
      {"1,5 triệu", no},
      {"-200", no},
      {"+200", no},
      {"1.500,000", no},
      {"1500.000", no},
      {".500", no},
      {"500.", no},
      {"5..000", no},
      {"đ", no},
      {"abc", no},
      {"12a", no},
  };
  for (const auto& c : cases)
    EXPECT_EQ(schedule::parse_price(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(Ics, Text) {
  // A fixed UTC time makes the DTSTAMP lines predictable; it is separate from the times of the
  // bookings.
  const QDateTime now(QDate(2024, 4, 30), QTime(23, 5, 9), Qt::UTC);
  const QString header = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvan Media//Orvan Album//VI\r\n"
                         "CALSCALE:GREGORIAN\r\n";
  // With no bookings the time zone block is left out as well.
  EXPECT_EQ(schedule::to_ics({}, now), header + "END:VCALENDAR\r\n");

  // Holds the characters that iCalendar text must escape: comma, semicolon, backslash and line
  // break.
  const Booking full{.id = "0123456789", .day = "2024-05-01", .start = "08:00", .end = "10:30",
                     .customer = "Lan, Anh; Tú", .phone = "091", .link = "fb.com/lan",
                     .place = "Hồ Gươm", .kind = "trafile", .package = "Cưới", .detail = "",
                     .amount = 3500000, .paid = 1000000, .photographer = "Minh",
                     .note = "dòng 1\ndòng 2\\"};
  // The id contains a line break that would otherwise start a property of its own; it is removed,
  // leaving abcX-EVIL:1 on the UID line. The amount is 0, so the payment alone adds nothing to the
  // description.
  const Booking bare{.id = "abc\r\nX-EVIL:1", .day = "2024-05-02", .customer = "B", .paid = 500000};
  const QString tz = "BEGIN:VTIMEZONE\r\nTZID:Asia/Ho_Chi_Minh\r\nBEGIN:STANDARD\r\n"
                     "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0700\r\nTZOFFSETTO:+0700\r\n"
                     "TZNAME:ICT\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  // The zone block appears once for both events. Start and end keep the booking's local clock and
  // name the zone, so 08:00 is written as 080000 and not shifted to UTC. The second event gets its
  // hours from the booking defaults.
  const QString want =
      header + tz +
      "BEGIN:VEVENT\r\n"
      "UID:0123456789@orvan-album\r\n"
      "DTSTAMP:20240430T230509Z\r\n"
      "DTSTART;TZID=Asia/Ho_Chi_Minh:20240501T080000\r\n"
      "DTEND;TZID=Asia/Ho_Chi_Minh:20240501T103000\r\n"
      "SUMMARY:Trả file sửa · Lan\\, Anh\\; Tú\r\n"
      "LOCATION:Hồ Gươm\r\n"
      "DESCRIPTION:SĐT: 091\\nfb.com/lan\\nGói: Cưới – \\nTổng: 3.500.000đ · Đã thu: 1.000.000đ"
      "\\nThợ: Minh\\ndòng 1\\ndòng 2\\\\\r\n"
      "END:VEVENT\r\n"
      "BEGIN:VEVENT\r\n"
      "UID:abcX-EVIL:1@orvan-album\r\n"
      "DTSTAMP:20240430T230509Z\r\n"
      "DTSTART;TZID=Asia/Ho_Chi_Minh:20240502T080000\r\n"
      "DTEND;TZID=Asia/Ho_Chi_Minh:20240502T100000\r\n"
      "SUMMARY:Chụp ảnh · B\r\n"
      "LOCATION:\r\n"
      "DESCRIPTION:\r\n"
      "END:VEVENT\r\n"
      "END:VCALENDAR\r\n";
  EXPECT_EQ(schedule::to_ics({full, bare}, now), want);

  // Line breaks of every kind stay inside their value; long lines stay whole.
  const QString long_note = QString("Ghi chú dài ").repeated(40);
  // A lone carriage return and a pair of carriage return and line feed each become one escaped \n.
  // The note repeats 12 characters 40 times, 480 in all, so a writer that folded long lines would
  // fail the comparison below.
  const Booking breaks{.day = "2024-05-03", .customer = "a\rb", .place = "x\r\ny",
                       .note = long_note + "\r\nEND:VEVENT"};
  const QStringList lines = schedule::to_ics({breaks}, now).split("\r\n");
  EXPECT_TRUE(lines.contains("SUMMARY:Chụp ảnh · a\\nb"));
  EXPECT_TRUE(lines.contains("LOCATION:x\\ny"));
  EXPECT_TRUE(lines.contains("DESCRIPTION:" + long_note + "\\nEND:VEVENT"));
  // The count looks at whole lines, so the END:VEVENT inside the note does not add to it and the
  // event is closed once.
  EXPECT_EQ(lines.count("END:VEVENT"), 1);
  for (const QString& line : lines) EXPECT_FALSE(line.contains('\r') || line.contains('\n'));

  // One stamp per call.
  const QString later = schedule::to_ics({bare}, now.addSecs(1));
  // One second after 23:05:09 is 23:05:10, which shows that the stamp comes from the time passed
  // in.
  EXPECT_TRUE(later.contains("DTSTAMP:20240430T230510Z"));
}
