// What the user reads when something fails: the system's errors in
// Vietnamese, our sentences as they stand, a library's English never.
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>

namespace {

bool has_vietnamese_letter(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return true;
  return false;
}

}  // namespace

TEST(Reasons, SystemErrorsInVietnamese) {
  const struct {
    int code;
    const char* reason;
  } cases[] = {
      {ENOSPC, "ổ đĩa đã đầy"},
      {EACCES, "không có quyền ghi hoặc đọc ở đó"},
      {EPERM, "không có quyền ghi hoặc đọc ở đó"},
      {EROFS, "ổ đĩa chỉ cho đọc, không ghi được"},
      {EDQUOT, "đã hết phần dung lượng được phép dùng"},
      {ENOENT, "không tìm thấy tệp hoặc thư mục"},
      {ENOTDIR, "một phần của đường dẫn không phải là thư mục"},
      {ENAMETOOLONG, "tên hoặc đường dẫn quá dài"},
      {EIO, "lỗi đọc ghi của ổ đĩa"},
      {EEXIST, "đã có tệp hoặc thư mục cùng tên"},
      {EXDEV, "không chuyển thẳng được sang ổ đĩa khác"},
      {ENOMEM, "không đủ bộ nhớ"},
      {ENODEV, "ổ đĩa không còn kết nối"},
      {EOWNERDEAD, "lỗi của hệ thống (mã 130)"},
  };
  for (const auto& c : cases) EXPECT_EQ(safefs::reason_text(c.code), c.reason) << c.code;
}

TEST(Reasons, QtFileErrorsAreToldApartByTheirSystemError) {
  fixtures::TempDir t;
  fixtures::write_all(t.file("blocker"), "x");
  // A full disk, as /dev/full is.
  QFile full("/dev/full");
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  full.write("x", 1);
  EXPECT_FALSE(full.flush());
  EXPECT_EQ(safefs::reason_of(full), "ổ đĩa đã đầy");
  QFile under_a_file(t.file("blocker/a.jpg"));
  EXPECT_FALSE(under_a_file.open(QIODevice::WriteOnly));
  EXPECT_EQ(safefs::reason_of(under_a_file), "một phần của đường dẫn không phải là thư mục");
  QFile missing(t.file("gone/a.jpg"));
  EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
  EXPECT_EQ(safefs::reason_of(missing), "không tìm thấy tệp hoặc thư mục");
  fixtures::ReadOnlyFolder lock(t.path());
  if (lock.ok()) {
    QFile refused(t.file("new.jpg"));
    EXPECT_FALSE(refused.open(QIODevice::WriteOnly));
    EXPECT_EQ(safefs::reason_of(refused), "không có quyền ghi hoặc đọc ở đó");
  }
}

TEST(Reasons, OurSentencesStandAndEnglishNeverShows) {
  const QString fallback = QStringLiteral("OpenCV không chạy được mô hình này");
  const struct {
    const char* what;
    std::function<void()> thrower;
    QString text, detail;
  } cases[] = {
      {"ours", [] { throw UserError(QStringLiteral("Không mở được ảnh “cô dâu.jpg”."), QStringLiteral("why")); },
       QStringLiteral("Không mở được ảnh “cô dâu.jpg”."), QStringLiteral("why")},
      {"a library's English", [] { throw std::runtime_error("OpenCV(4.6.0) /build/x.cpp:12: error: (-215) in f"); },
       fallback, QStringLiteral("OpenCV(4.6.0) /build/x.cpp:12: error: (-215) in f")},
      {"an invariant", [] { throw std::logic_error("slideshow: frames went missing"); }, fallback,
       QStringLiteral("slideshow: frames went missing")},
      {"a file error of ours", [] { throw std::ios_base::failure("Không ghi được tệp a.json (đầy)"); },
       QStringLiteral("Không ghi được tệp a.json (đầy)"), QString()},
      {"memory", [] { throw std::bad_alloc(); }, QStringLiteral("Không đủ bộ nhớ để làm xong việc này."), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.thrower();
    } catch (const std::exception& e) {
      EXPECT_EQ(reasons::text_of(e, fallback), c.text);
      EXPECT_EQ(reasons::detail_of(e), c.detail);
      EXPECT_TRUE(has_vietnamese_letter(reasons::text_of(e)));
    }
  }
  EXPECT_EQ(reasons::text_of(std::runtime_error("disk full")), reasons::internal());
}

TEST(Reasons, ImageReaderRefusalsAsPhrases) {
  QImageReader missing(QStringLiteral("/no/such/photo.png"));
  EXPECT_TRUE(missing.read().isNull());
  EXPECT_EQ(reasons::image_reader(missing), QStringLiteral("không tìm thấy tệp"));
  QByteArray junk("this is no picture at all");
  QBuffer buf(&junk);
  buf.open(QIODevice::ReadOnly);
  QImageReader unknown(&buf);
  EXPECT_TRUE(unknown.read().isNull());
  EXPECT_EQ(reasons::image_reader(unknown), QStringLiteral("không phải tệp ảnh"));
}
