#include "secure/secure.h"
#include "support/paths.h"
#include "testkit/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

namespace {

// Points USER_DIR at a folder of its own for one test.
class UserDir {
 public:
  explicit UserDir(const QString& path = {}) : old_(qgetenv("ORVAN_USER_DIR")) {
    dir_ = path.isEmpty() ? tmp_.path() + "/user" : path;
    qputenv("ORVAN_USER_DIR", QFile::encodeName(dir_));
  }
  ~UserDir() { qputenv("ORVAN_USER_DIR", old_); }
  QString path() const { return dir_; }
  QString key_file() const { return dir_ + "/" + secure::KEY_FILE; }
  QString scratch() const { return tmp_.path(); }

 private:
  fixtures::TempDir tmp_;
  QByteArray old_;
  QString dir_;
};

std::string b64(const std::string& bin) {
  std::string out(sodium_base64_encoded_len(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bin.data()), bin.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

int mode_of(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(Secure, ProtectRoundTripsExactly) {
  UserDir user;
  const std::string texts[] = {
      "sk-ant-api03-abc",
      "Khoá bí mật của Đà Lạt – “mùa cưới” · 2026",
      "dòng một\ndòng hai\r\n  thụt lề\t",
      "   ",  // protect itself does not trim
      std::string("a\0b", 3),
      std::string(5000, 'x'),
  };
  for (const std::string& text : texts) {
    const std::string stored = secure::protect(text);
    ASSERT_EQ(stored.rfind("dpapi:", 0), 0u) << stored;
    EXPECT_EQ(stored.find(text), std::string::npos);
    EXPECT_EQ(stored.find_first_of("\r\n "), std::string::npos);
    EXPECT_EQ(secure::reveal(stored), text);
    EXPECT_EQ(secure::reveal(std::optional<std::string>(stored)), text);
    EXPECT_EQ(secure::reveal(jsonio::Json(stored)), text);
    EXPECT_NE(secure::protect(text), stored) << "each value gets its own nonce";
  }
  // The sealed bytes open through _crypt as well.
  const std::string sealed = secure::_crypt("Xin chào", true);
  EXPECT_EQ(secure::_crypt(sealed, false), "Xin chào");
  EXPECT_THROW(secure::_crypt("short", false), secure::Error);
}

TEST(Secure, EmptyTextNeedsNoKey) {
  UserDir user;
  EXPECT_EQ(secure::protect(""), "");
  EXPECT_FALSE(QFileInfo::exists(user.key_file()));
}

TEST(Secure, InvalidUtf8CannotBeProtected) {
  UserDir user;
  try {
    secure::protect("ab\xff");
    FAIL() << "no error";
  } catch (const secure::Error& e) {
    EXPECT_STREQ(e.what(), "DPAPI lỗi");
  }
}

TEST(Secure, StoredFormsRead) {
  UserDir user;
  secure::protect("tạo khoá");  // a key exists, so "dpapi:" forms fail on their own merits
  const std::string junk_sealed = b64(std::string(60, '\x5a'));
  const struct {
    std::string stored;
    std::string secret;
  } cases[] = {
      {"", ""},
      {"dpapi:", ""},
      {"dpapi:!!!notbase64", ""},
      {"dpapi:" + junk_sealed, ""},
      {"dpapi:" + b64("abc"), ""},  // shorter than nonce and tag
      {"b64:" + b64("Xin chào cô dâu"), "Xin chào cô dâu"},
      {"b64:" + b64("hai\ndòng"), "hai\ndòng"},
      {"b64:", ""},
      {"b64:@@@", ""},
      {"b64:YQ", ""},  // padding missing
      {"b64:YQ==", "a"},
      {"b64:" + b64("\xff\xfe"), ""},
      {"b64:" + b64("\xc0\xaf"), ""},       // overlong
      {"b64:" + b64("\xed\xa0\x80"), ""},   // surrogate
      {"b64:" + b64("\xf4\x90\x80\x80"), ""},  // above U+10FFFF
      {"b64:" + b64("caf\xc3"), ""},        // cut short
      {"sk-plain-key", "sk-plain-key"},
      {"c2VjcmV0", "c2VjcmV0"},  // looks like Base64, still the secret itself
      {"B64:c2VjcmV0", "B64:c2VjcmV0"},
      {"DPAPI:abc", "DPAPI:abc"},
      {" dpapi:abc", " dpapi:abc"},
      {"khoá có dấu", "khoá có dấu"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secure::reveal(c.stored), c.secret) << c.stored;
    EXPECT_EQ(secure::reveal(jsonio::Json(c.stored)), c.secret) << c.stored;
  }
  EXPECT_EQ(secure::reveal(std::nullopt), "");
  EXPECT_EQ(secure::reveal(jsonio::Json()), "");

  jsonio::Json settings = {{"num", 42},       {"list", {"b64:YQ==", "x"}}, {"obj", {{"a", 1}}},
                           {"nul", nullptr},  {"ok", "b64:YQ=="},          {"flag", true}};
  for (const char* key : {"num", "list", "obj", "nul", "missing", "flag"})
    EXPECT_EQ(secure::get(settings, key), "") << key;
  EXPECT_EQ(secure::get(settings, "ok"), "a");
  EXPECT_EQ(secure::get(jsonio::Json::array({"ok"}), "ok"), "");
}

TEST(Secure, DamagedOrForeignValuesReadEmpty) {
  UserDir user;
  const std::string stored = secure::protect("khoá thật");
  ASSERT_EQ(secure::reveal(stored), "khoá thật");

  // One changed byte in the sealed part.
  std::string sealed;
  {
    std::string payload = stored.substr(6);
    std::string bin(payload.size(), '\0');
    size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), payload.data(),
                                payload.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    bin.resize(len);
    sealed = bin;
  }
  for (size_t i : {size_t(0), size_t(30), sealed.size() - 1}) {
    std::string bad = sealed;
    bad[i] ^= 0x01;
    EXPECT_EQ(secure::reveal("dpapi:" + b64(bad)), "") << i;
  }

  // A value sealed for another user (another key file) reads as empty there.
  {
    UserDir other;
    EXPECT_EQ(secure::reveal(stored), "");
    const std::string theirs = secure::protect("của người khác");
    EXPECT_EQ(secure::reveal(theirs), "của người khác");
  }
  // The same file replaced by a foreign key.
  const std::string original_key = fixtures::read_all(user.key_file());
  unsigned char foreign[32];
  randombytes_buf(foreign, sizeof foreign);
  fixtures::write_all(user.key_file(), std::string(reinterpret_cast<char*>(foreign), sizeof foreign));
  EXPECT_EQ(secure::reveal(stored), "");
  fixtures::write_all(user.key_file(), original_key);
  EXPECT_EQ(secure::reveal(stored), "khoá thật");
}

TEST(Secure, MissingKeyReadsEmptyAndIsNotCreatedByReading) {
  UserDir user;
  const std::string stored = secure::protect("bí mật");
  ASSERT_TRUE(QFile::remove(user.key_file()));
  EXPECT_EQ(secure::reveal(stored), "");
  EXPECT_EQ(secure::get(jsonio::Json{{"k", stored}}, "k"), "");
  EXPECT_FALSE(QFileInfo::exists(user.key_file()));
  EXPECT_TRUE(entries(user.path()).isEmpty()) << entries(user.path()).join(",").toStdString();

  // A new key is made by the next protect; the old value stays unreadable.
  const std::string again = secure::protect("mới");
  EXPECT_EQ(secure::reveal(again), "mới");
  EXPECT_EQ(secure::reveal(stored), "");
}

TEST(Secure, KeyFileIsPrivate) {
  UserDir user;
  QDir().mkpath(user.path());
  ::chmod(QFile::encodeName(user.path()).constData(), 0755);
  secure::protect("x");
  EXPECT_EQ(mode_of(user.key_file()), 0600);
  EXPECT_EQ(mode_of(user.path()), 0700);
  EXPECT_EQ(QFileInfo(user.key_file()).size(), 32);
  EXPECT_EQ(entries(user.path()), QStringList{secure::KEY_FILE});
}

TEST(Secure, TheKeysCutOffTemporariesAreCleanedLikeTheOthers) {
  UserDir user;
  QDir().mkpath(user.path());
  const QString own_old = user.path() + "/.secure.key.tmpAbC123", own_young = user.path() + "/.secure.key.tmpZz9Yx8";
  const QString users = user.path() + "/.secure.key.tmpold";
  for (const QString& p : {own_old, own_young, users}) fixtures::write_all(p, "cut off");
  for (const QString& p : {own_old, users}) fixtures::age(p, 11 * 60);
  fixtures::age(own_young, 9 * 60);  // perhaps a first use still going on
  const std::string stored = secure::protect("x");
  EXPECT_EQ(secure::reveal(stored), "x");
  EXPECT_EQ(entries(user.path()), (QStringList{".secure.key.tmpold", ".secure.key.tmpZz9Yx8", secure::KEY_FILE}));
}

TEST(Secure, RacingFirstUsesShareOneKey) {
  for (int round = 0; round < 10; ++round) {
    UserDir user;
    constexpr int N = 8;
    std::vector<std::string> stored(N);
    std::latch start(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        stored[i] = secure::protect("khoá số " + std::to_string(i));
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(entries(user.path()), QStringList{secure::KEY_FILE});
    for (int i = 0; i < N; ++i) EXPECT_EQ(secure::reveal(stored[i]), "khoá số " + std::to_string(i)) << i;
  }
}

TEST(Secure, PutTrimsAndStoresProtected) {
  UserDir user;
  const struct {
    std::optional<std::string> value;
    std::string secret;
  } cases[] = {
      {"  sk-123 \t\r\n", "sk-123"},
      {"\n khoá có dấu  ", "khoá có dấu"},
      {"a b", "a b"},
      {" \t\r\n ", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    jsonio::Json settings = {{"studio_name", "X"}, {"ai_claude_key", "cũ"}};
    secure::put(settings, "ai_claude_key", c.value);
    const std::string stored = settings["ai_claude_key"];
    if (c.secret.empty()) {
      EXPECT_EQ(stored, "");
    } else {
      EXPECT_EQ(stored.rfind("dpapi:", 0), 0u);
    }
    EXPECT_EQ(secure::get(settings, "ai_claude_key"), c.secret);
    EXPECT_EQ(settings.begin().key(), "studio_name");
  }
  jsonio::Json fresh = jsonio::Json::object();
  secure::put(fresh, "g_client_secret", "GOCSPX-1");
  EXPECT_EQ(secure::get(fresh, "g_client_secret"), "GOCSPX-1");
}

TEST(Secure, FailedProtectLeavesEntryUntouched) {
  // USER_DIR cannot be made (its parent is a file), the key path is a folder,
  // and a damaged key file is never replaced.
  fixtures::TempDir tmp;
  fixtures::write_all(tmp.file("file"), "x");
  const QString blocked_dir = tmp.file("file/user");

  auto expect_failure = [](const char* what) {
    jsonio::Json settings = {{"ai_openai_key", "b64:YQ=="}};
    try {
      secure::put(settings, "ai_openai_key", "sk-new");
      ADD_FAILURE() << what << ": no error";
    } catch (const secure::Error& e) {
      EXPECT_STREQ(e.what(), "DPAPI lỗi") << what;
    }
    EXPECT_EQ(settings["ai_openai_key"], "b64:YQ==") << what;
    secure::put(settings, "ai_openai_key", "   ");  // blanks need no key
    EXPECT_EQ(settings["ai_openai_key"], "") << what;
  };
  {
    UserDir user(blocked_dir);
    expect_failure("no folder");
  }
  {
    UserDir user;
    QDir().mkpath(user.key_file());
    expect_failure("folder at key path");
  }
  {
    UserDir user;
    QDir().mkpath(user.path());
    fixtures::write_all(user.key_file(), "too short");
    expect_failure("damaged key");
    EXPECT_EQ(fixtures::read_all(user.key_file()), "too short");
  }
}
