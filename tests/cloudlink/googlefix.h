#pragma once
// Shared set-up of the sign-in, Drive and Calendar tests: no account, an empty
// access-token cache and a fixed clock before and after each test.
#include "cloudlink/cloudlink.h"
#include "cloudlink/testing.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

namespace googlefix {

inline constexpr double NOW = 1000000.0;

class Google : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    clean();
    cloudlink::test_hooks::set_clock({});
    cloudlink::test_hooks::set_browser({});
  }
  // A cached token good for an hour, as after a sign-in.
  static void signed_in() { cloudlink::_cache_put("tok", NOW + 3600); }

 private:
  static void clean() {
    QFile::remove(cloudlink::TOKEN_FILE());
    cloudlink::_reset_cache();
    cloudlink::test_hooks::set_clock([] { return NOW; });
  }
};

// The GoogleError `fn` throws (a failure when it throws none or another type).
inline cloudlink::GoogleError google_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const cloudlink::GoogleError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not a GoogleError: " << e.what();
    return cloudlink::GoogleError("");
  }
  ADD_FAILURE() << "no exception";
  return cloudlink::GoogleError("");
}

}  // namespace googlefix
