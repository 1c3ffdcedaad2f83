// What the user reads when something fails: the system's errors in
// Vietnamese, our sentences as they stand, a library's English never.
#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>

namespace {

// Any code unit outside ASCII counts, so curly quotes pass as well as accented letters. That is
// enough to tell the app's sentences from plain English library text, but it does not prove that a
// text is Vietnamese.
bool has_vietnamese_letter(const QString& s) {
  for (QChar c : s)
    if (c.unicode() >= 0x80) return true;
  return false;
}

}  // namespace

TEST(Reasons, SystemErrorsInVietnamese) {
  // EACCES and EPERM share one phrase, since the user can do the same about both. The last row
  // stands for codes without a phrase of their own: these get a general one that carries the
  // number, 130 for EOWNERDEAD on Linux.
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
  // The one byte only reaches QFile's buffer, so the disk error does not appear until the flush,
  // and the reason is read after that.
  full.write("x", 1);
  EXPECT_FALSE(full.flush());
  EXPECT_EQ(safefs::reason_of(full), "ổ đĩa đã đầy");
  // blocker is a regular file, so using it as a folder gives ENOTDIR. In the next case the parent
  // is absent altogether, which gives ENOENT; the two must not end in the same phrase.
  QFile under_a_file(t.file("blocker/a.jpg"));
  EXPECT_FALSE(under_a_file.open(QIODevice::WriteOnly));
  EXPECT_EQ(safefs::reason_of(under_a_file), "một phần của đường dẫn không phải là thư mục");
  QFile missing(t.file("gone/a.jpg"));
  EXPECT_FALSE(missing.open(QIODevice::ReadOnly));
  EXPECT_EQ(safefs::reason_of(missing), "không tìm thấy tệp hoặc thư mục");
  fixtures::ReadOnlyFolder lock(t.path());
  // The refusal is tested only where the folder could really be locked.
  if (lock.ok()) {
    QFile refused(t.file("new.jpg"));
    EXPECT_FALSE(refused.open(QIODevice::WriteOnly));
    EXPECT_EQ(safefs::reason_of(refused), "không có quyền ghi hoặc đọc ở đó");
  }
}

TEST(Reasons, OurSentencesStandAndNothingElseShows) {
  const QString fallback = QStringLiteral("OpenCV không chạy được mô hình này");
  fixtures::TempDir t;
  const QString album = t.file("Ảnh cưới Thu Hương");
  QDir().mkpath(album);
  // A file with a folder's name: creating folders below it fails, and it also serves as the taken
  // name in the copy case.
  fixtures::write_all(album + "/Tháng 02", "a file where a folder should be");
  fixtures::write_all(album + "/cô dâu.jpg", "x");
  // Exception messages hold bytes, so the path goes in as the file system's encoding and must come
  // back out readable in the detail.
  const std::string native = QFile::encodeName(album).toStdString();
  // The exception's type decides what is shown, not its language. UserError, UserFileError and
  // bad_alloc give a sentence for the user; other types give the fallback, with their message in
  // the detail, even when it is Vietnamese. A "*" in text means that the exception's own message
  // must come through unchanged.
  const struct {
    const char* what;
    std::function<void()> thrower;
    QString text, detail;  // detail: "*" for any non-empty text
  } cases[] = {
      {"ours", [] { throw UserError(QStringLiteral("Không mở được ảnh “cô dâu.jpg”."), QStringLiteral("why")); },
       QStringLiteral("Không mở được ảnh “cô dâu.jpg”."), QStringLiteral("why")},
      {"a library's English", [] { throw std::runtime_error("OpenCV(4.6.0) /build/x.cpp:12: error: (-215) in f"); },
       fallback, QStringLiteral("OpenCV(4.6.0) /build/x.cpp:12: error: (-215) in f")},
      {"an invariant", [] { throw std::logic_error("slideshow: frames went missing"); }, fallback,
       QStringLiteral("slideshow: frames went missing")},
      {"English with a Vietnamese path",
       [&] { throw std::runtime_error("cannot open file " + native + "/cô dâu.jpg: Permission denied"); }, fallback,
       QStringLiteral("cannot open file ") + album + QStringLiteral("/cô dâu.jpg: Permission denied")},
      {"a std::filesystem error",
       [&] { std::filesystem::create_directories(native + "/Tháng 02/Ảnh gốc"); }, fallback, QStringLiteral("*")},
      {"the schedule folder's old joined sentence",
       [&] {
         // The standard library joins its own description to the words passed in, so what() is a
         // mixture; the fallback is shown although the first half is a good sentence.
         throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                 "Không tạo được thư mục “" + native + "/Tháng 02”");
       },
       fallback, QStringLiteral("*")},
      {"a standard file error holding our words", [] { throw std::ios_base::failure("Không ghi được tệp a.json (đầy)"); },
       fallback, QStringLiteral("Không ghi được tệp a.json (đầy)")},
      {"a file error of ours",
       [] { throw UserFileError("Không ghi được tệp a.json (đầy)", std::make_error_code(std::errc::no_space_on_device)); },
       QStringLiteral("Không ghi được tệp a.json (đầy)"), QString()},
      {"a moved throw site: a file that cannot be written",
       [&] { paths::atomic_write_text(album, std::string("x")); },
       QStringLiteral("Không ghi được “Ảnh cưới Thu Hương” vào thư mục “%1”: đường dẫn là một thư mục.").arg(t.path()),
       QString()},
      {"a copy that finds its name taken",
       [&] { safefs::copy_new(album + "/cô dâu.jpg", album + "/Tháng 02"); }, QStringLiteral("*"), QString()},
      {"memory", [] { throw std::bad_alloc(); }, QStringLiteral("Không đủ bộ nhớ để làm xong việc này."), QString()},
  };
  for (const auto& c : cases) {
    // Names the row in each failure reported from this pass, since all rows share the same checks.
    SCOPED_TRACE(c.what);
    try {
      c.thrower();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      const QString text = reasons::text_of(e, fallback);
      if (c.text == "*") {
        // One of ours: a Vietnamese sentence, never the fallback.
        EXPECT_NE(text, fallback);
        EXPECT_EQ(text, QString::fromUtf8(e.what()));
      } else {
        EXPECT_EQ(text, c.text);
      }
      // Finding the accented folder name shows that the detail was decoded properly, without
      // fixing the library's wording around it.
      if (c.detail == "*") EXPECT_TRUE(reasons::detail_of(e).contains(QStringLiteral("Tháng 02"))) << e.what();
      else EXPECT_EQ(reasons::detail_of(e), c.detail);
      // With no fallback passed, the text must still not be bare English.
      EXPECT_TRUE(has_vietnamese_letter(reasons::text_of(e)));
    }
  }
  // Without a fallback, an exception that is not ours gives the general internal() sentence.
  EXPECT_EQ(reasons::text_of(std::runtime_error("disk full")), reasons::internal());
}

TEST(Reasons, AChildsOrLibrarysTextGoesToTheDetailOnly) {
  const QString ours = QStringLiteral("Tesseract OCR không đọc được chữ trong ảnh này.");
  const struct {
    const char* what;
    QString outside, shown;
  } cases[] = {
      {"Tesseract's English line naming a Vietnamese file",
       QStringLiteral("Error in pixReadStream: Unknown format: no pix returned; "
                      "Image file /tmp/Ảnh cưới Thu Hương/tin nhắn.png cannot be read!  "),
       ours + QStringLiteral("\nChi tiết: Error in pixReadStream: Unknown format: no pix returned; "
                             "Image file /tmp/Ảnh cưới Thu Hương/tin nhắn.png cannot be read!")},
      {"Vietnamese words from outside", QStringLiteral("lỗi"), ours + QStringLiteral("\nChi tiết: lỗi")},
      {"nothing said", QStringLiteral("  \n"), ours},
  };
  // The outside text is trimmed and put after our sentence on a line of its own. Being Vietnamese
  // does not promote it, and text that is only white space adds no detail line at all.
  for (const auto& c : cases) EXPECT_EQ(reasons::shown(c.outside, ours), c.shown) << c.what;
  // With no sentence of ours, internal() takes its place, so the outside text never stands alone.
  EXPECT_EQ(reasons::shown(QStringLiteral("Segmentation fault"), {}),
            reasons::internal() + QStringLiteral("\nChi tiết: Segmentation fault"));
}

TEST(Reasons, ImageReaderRefusalsAsPhrases) {
  QImageReader missing(QStringLiteral("/no/such/photo.png"));
  // The reader has no error to report until a read has been tried, so each case reads first and
  // asks for the reason afterwards.
  EXPECT_TRUE(missing.read().isNull());
  EXPECT_EQ(reasons::image_reader(missing), QStringLiteral("không tìm thấy tệp"));
  QByteArray junk("this is no picture at all");
  // QBuffer works on the array it is pointed to, so junk has to outlive both the buffer and the
  // reader.
  QBuffer buf(&junk);
  buf.open(QIODevice::ReadOnly);
  QImageReader unknown(&buf);
  EXPECT_TRUE(unknown.read().isNull());
  EXPECT_EQ(reasons::image_reader(unknown), QStringLiteral("không phải tệp ảnh"));

  // A photo that exists but may not be read is not "not found".
  fixtures::TempDir t;
  const QString locked = t.file("ảnh khoá.png");
  fixtures::write_all(locked, "x");
  // An empty permission set takes away every bit, the owner's read bit included.
  QFile::setPermissions(locked, QFileDevice::Permissions());
  // Opening the file directly shows whether the lock holds for the current user; if it opens,
  // there is no refusal to test.
  QFile probe(locked);
  if (!probe.open(QIODevice::ReadOnly)) {  // root reads it all the same
    QImageReader refused(locked);
    EXPECT_TRUE(refused.read().isNull());
    EXPECT_EQ(reasons::image_reader(refused), QStringLiteral("không có quyền ghi hoặc đọc ở đó"));
  }
}
