// Photo codes: the numbers in a customer's message, the shoot's files that
// carry them, and the copies.
#include "tools/tools.h"

#include "support/paths.h"
#include "support/reasons.h"
#include "support/safefs.h"
#include "support/usererror.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <optional>
#include <vector>

namespace tools {

namespace {

// Ends of a range are worked out as numbers up to this many digits; longer
// runs are only ever single codes.
constexpr int NUMBER_DIGITS = 18;

// ASCII digits only, unlike QChar::isDigit(), which also accepts the digits of other scripts.
bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Positions index the very text given to digit_runs(), so they must not be used on another form of
// it.
struct Run {
  qsizetype begin = 0;
  qsizetype end = 0;  // one past the last digit
  QString digits;
  bool skip = false;  // part of a clock time or a percentage
};

// Each run is as long as possible, in text order: "IMG_0123-2" gives "0123" and "2".
std::vector<Run> digit_runs(const QString& text) {
  std::vector<Run> runs;
  for (qsizetype i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    qsizetype j = i;
    while (j < text.size() && is_digit(text[j])) ++j;
    runs.push_back({i, j, text.mid(i, j - i), false});
    i = j;
  }
  return runs;
}

// Keeps the last digit, so "000" becomes "0". Message codes and file name numbers both pass
// through here, which is why "0123" and "123" match.
QString without_leading_zeros(const QString& digits) {
  qsizetype k = 0;
  while (k + 1 < digits.size() && digits[k] == QLatin1Char('0')) ++k;
  return digits.mid(k);
}

// Eighteen digits fit a quint64 with room left for the additions made in parse(). Leading zeros do
// not count towards the limit.
std::optional<quint64> number(const QString& digits) {
  const QString d = without_leading_zeros(digits);
  if (d.size() > NUMBER_DIGITS) return std::nullopt;
  return d.toULongLong();
}

// True when exactly one character, `sep`, stands between the two runs.
bool joined_by(const QString& text, const Run& a, const Run& b, QChar sep) {
  return b.begin == a.end + 1 && text[a.end] == sep;
}

// Marks the runs of "10:45", "10:45:30" and "85%", "85,5 %".
void mark_times_and_percentages(const QString& text, std::vector<Run>& runs) {
  // Called only after the length checks have passed, so toInt() sees two digits at most.
  const auto value = [](const Run& r) { return r.digits.toInt(); };
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    Run& h = runs[i];
    Run& m = runs[i + 1];
    // "24:10" and "10:5" fail this test and stay ordinary codes.
    if (h.digits.size() <= 2 && m.digits.size() == 2 && joined_by(text, h, m, QLatin1Char(':')) &&
        value(h) <= 23 && value(m) <= 59) {
      h.skip = m.skip = true;
      if (i + 2 < runs.size() && runs[i + 2].digits.size() == 2 && joined_by(text, m, runs[i + 2], QLatin1Char(':')) &&
          value(runs[i + 2]) <= 59)
        runs[i + 2].skip = true;
    }
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    qsizetype k = runs[i].end;
    while (k < text.size() && (text[k] == QLatin1Char(' ') || text[k] == QChar(0x00A0))) ++k;
    if (k >= text.size() || text[k] != QLatin1Char('%')) continue;
    runs[i].skip = true;
    // In "85,5 %" the sign follows the run "5", so the "85" before the decimal mark has to be
    // skipped as well.
    if (i > 0 && (joined_by(text, runs[i - 1], runs[i], QLatin1Char(',')) ||
                  joined_by(text, runs[i - 1], runs[i], QLatin1Char('.'))))
      runs[i - 1].skip = true;
  }
}

// The codes so far, without repeats, up to CODES_MAX.
class Codes {
 public:
  bool full() const { return list_.size() >= CODES_MAX; }
  // Repeats, and codes beyond the limit, are dropped silently; the first mention sets a code's
  // place in the list.
  void add(const QString& code) {
    if (full() || seen_.contains(code)) return;
    seen_.insert(code);
    list_ << code;
  }
  // Moves the list out, so this is the last call to make on the object.
  QStringList take() { return std::move(list_); }

 private:
  QStringList list_;
  QSet<QString> seen_;
};

struct Parsed {
  QStringList codes;
  QStringList long_ranges;  // as written, without repeats
};

Parsed parse(const QString& message) {
  // Must match the whole gap between two runs: any other word or a line break there means two
  // single codes, not a range.
  static const QRegularExpression RANGE_SEPARATOR(QStringLiteral("^\\h*(?:-|–|đến|tới)\\h*$"),
                                                  QRegularExpression::CaseInsensitiveOption);
  // Composed form, so that "đến" typed with separate accents still matches the separator. Run
  // positions refer to this text, not to `message`.
  const QString text = message.normalized(QString::NormalizationForm_C);
  std::vector<Run> runs = digit_runs(text);
  mark_times_and_percentages(text, runs);

  Codes codes;
  QStringList long_ranges;
  for (size_t i = 0; i < runs.size() && !codes.full(); ++i) {
    const Run& a = runs[i];
    if (a.skip) continue;
    if (i + 1 < runs.size()) {
      const Run& b = runs[i + 1];
      const auto lo = number(a.digits);
      const auto end = number(b.digits);
      if (!b.skip && lo && end && RANGE_SEPARATOR.match(text.mid(a.end, b.begin - a.end)).hasMatch()) {
        quint64 from = *lo;
        quint64 to = *end;
        // "1234-41" has step 100: 1234 - 34 + 41 = 1241. "1298-05" first gives 1205, below the
        // start, so one step more makes 1305. The start's leading zeros are ignored: "0012-15" is
        // simply 12 to 15.
        if (b.digits.size() < without_leading_zeros(a.digits).size()) {
          // Only the last digits of the end: the first number from `from` on ending in them.
          quint64 step = 1;
          for (qsizetype k = 0; k < b.digits.size(); ++k) step *= 10;
          to = from - from % step + *end;
          if (to < from) to += step;
        }
        // A range written backwards, such as 1250-1240, is read the right way round.
        if (to < from) std::swap(from, to);
        // The difference is one less than the count, so a range of exactly RANGE_MAX numbers is
        // still expanded.
        if (to - from >= quint64(RANGE_MAX)) {
          // Never read as its two ends: the user is told of it instead.
          const QString written = text.mid(a.begin, b.end - a.begin).simplified();
          if (!long_ranges.contains(written)) long_ranges << written;
        } else {
          for (quint64 n = from; n <= to && !codes.full(); ++n) codes.add(QString::number(n));
        }
        // The end run is used up, even for a range that is too long: "10-20-30" gives 10 to 20 and
        // then the single code 30.
        ++i;
        continue;
      }
    }
    codes.add(without_leading_zeros(a.digits));
  }
  return {codes.take(), std::move(long_ranges)};
}

}  // namespace

QStringList parse_codes(const QString& message) { return parse(message).codes; }

QStringList long_ranges(const QString& message) { return parse(message).long_ranges; }

// Codes are compared as text, so they must come without leading zeros, as parse_codes() returns
// them. A photo may be listed under several codes and a code may have several photos; the missing
// ones keep the order of `codes`.
std::pair<CodeFiles, QStringList> find_by_codes(const QString& folder, const QStringList& codes) {
  const QSet<QString> wanted(codes.begin(), codes.end());
  CodeFiles found;
  for (const QString& path : paths::list_images(folder)) {
    const QString stem = safefs::stem_of(QFileInfo(path).fileName());
    // Keeps a name like "12_12.jpg" from being listed twice under 12.
    QSet<QString> carried;
    for (const Run& r : digit_runs(stem)) {
      const QString code = without_leading_zeros(r.digits);
      if (wanted.contains(code) && !carried.contains(code)) {
        carried.insert(code);
        found[code] << path;
      }
    }
  }
  QStringList missing;
  for (const QString& c : codes)
    if (!found.contains(c)) missing << c;
  return {std::move(found), std::move(missing)};
}

// A file that fails adds an error line and the copying goes on; only cancelling or a full disk or
// quota ends it early. A failure to make the folder is thrown to the caller.
BatchResult copy_files(const QStringList& files, const QString& dest, const ProgressFn& progress,
                       const CancelledFn& cancelled) {
  safefs::make_folder(dest);
  BatchResult r;
  const int total = static_cast<int>(files.size());
  for (int i = 0; i < total; ++i) {
    // Asked before each file, so a cancelled run still reports what was already copied.
    if (cancelled && cancelled()) break;
    const QString name = QFileInfo(files[i]).fileName();
    try {
      safefs::copy_free(files[i], QDir(dest).filePath(name));
      ++r.written;
    } catch (const safefs::Error& e) {
      // The folder is said once, above the list: the reason alone.
      r.errors << name + QStringLiteral(": không chép được (%1)").arg(QString::fromStdString(e.reason));
      // Sets `stopped` only while files remain; a full disk at the last file is just an error
      // line.
      r.stop_if_full(e.code, e.reason, i + 1, total);
    } catch (const std::exception& e) {
      r.errors << name + QStringLiteral(": ") + reasons::text_of(e);
    }
    // Failed files count as progress too, and the one that stops the run is reported before the
    // loop ends.
    if (progress) progress(i + 1, total);
    if (!r.stopped.isEmpty()) break;
  }
  return r;
}

}  // namespace tools
