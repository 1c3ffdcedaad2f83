#include "templates/templates.h"

#include "blocks/blocks.h"
#include "couple/couple.h"
#include "templates/format.h"
#include "wordbox/wordbox.h"

#include <QDate>
#include <QRegularExpression>

namespace templates {

QString STUDIO_NAME;

QString studio_text_id() { return STUDIO_TEXT_PREFIX.toString() + project::fresh_id('t'); }
QString date_text_id() { return DATE_TEXT_PREFIX.toString() + project::fresh_id('t'); }

bool is_date_text(const project::TextItem& item) { return item.png.isEmpty() && item.id.startsWith(DATE_TEXT_PREFIX); }

bool is_studio_place(const project::TextItem& item) {
  if (item.id.startsWith(STUDIO_TEXT_PREFIX)) return true;
  return !item.png.isEmpty() && blocks::is_sign_block(item.png);
}

namespace {

// Day, month and year of a date line ("20.12.2025", "12/5/25"); nothing
// for any other text. A two-digit year counts in the 2000s.
std::optional<QDate> date_line(const QString& text) {
  static const QRegularExpression line(
      QStringLiteral("^\\s*(\\d{1,2})\\s*[./\\-\u00b7]\\s*(\\d{1,2})\\s*[./\\-\u00b7]\\s*(\\d{2,4})\\s*$"));
  const QRegularExpressionMatch m = line.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  int year = m.captured(3).toInt();
  if (m.captured(3).size() == 2) year += 2000;
  return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

// Sets the text of t, keeping it inside its page when it grew.
void set_text(const project::Project& prj, project::TextItem& t, const QString& text) {
  const project::TextItem before = t;
  t.text = text;
  wordbox::keep_in_page(prj, t, before);
}

}  // namespace

namespace {

// The project's wedding date in the format of a date text that still holds
// another date; nothing when it stays.
std::optional<QString> date_for(const project::Project& prj, const project::TextItem& t) {
  if (!is_date_text(t)) return std::nullopt;
  const QString iso = prj.wedding_date.trimmed();
  const QDate wanted = QDate::fromString(iso, Qt::ISODate);
  const std::optional<QDate> shown = date_line(t.text);
  if (!wanted.isValid() || !shown || *shown == wanted) return std::nullopt;
  try {
    const QString text = couple::_fmt_date(iso, t.text.trimmed());
    if (text != t.text) return text;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The studio name for a studio text that shows the sample line, nothing or
// `previous`; nothing when it stays.
std::optional<QString> studio_for(const project::TextItem& t, const QString& previous) {
  const QString name = STUDIO_NAME.trimmed();
  if (name.isEmpty() || !t.png.isEmpty() || !t.id.startsWith(STUDIO_TEXT_PREFIX)) return std::nullopt;
  const QString now = t.text.trimmed();
  const QString before = previous.trimmed();
  if (now == name) return std::nullopt;
  if (now.isEmpty() || now == QString::fromUtf8(detail::STUDIO_SAMPLE) || (!before.isEmpty() && now == before))
    return name;
  return std::nullopt;
}

template <class F>
int refill(project::Project& prj, bool dry, F&& wanted) {
  int n = 0;
  for (project::Spread& sp : prj.spreads)
    for (project::TextItem& t : sp.texts)
      if (const std::optional<QString> text = wanted(t)) {
        ++n;
        if (!dry) set_text(prj, t, *text);
      }
  return n;
}

}  // namespace

int refill_dates(project::Project& prj, bool dry) {
  return refill(prj, dry, [&](const project::TextItem& t) { return date_for(prj, t); });
}

int refill_studio(project::Project& prj, const QString& previous, bool dry) {
  return refill(prj, dry, [&](const project::TextItem& t) { return studio_for(t, previous); });
}

void fill_from_project(const project::Project& prj, project::Spread& spread) {
  for (project::TextItem& t : spread.texts) {
    if (!t.png.isEmpty()) continue;
    std::optional<QString> text;
    if (!is_date_text(t) && !t.id.startsWith(STUDIO_TEXT_PREFIX)) {
      try {
        text = couple::fill_for(prj, t.text);
      } catch (const std::exception&) {
        // A malformed wedding date: the names wait for the next fill.
      }
    }
    if (!text) text = date_for(prj, t);
    if (!text) text = studio_for(t, QString());
    if (text && *text != t.text) set_text(prj, t, *text);
  }
}

int set_logo_visible(project::Project& prj, bool on) {
  int count = 0;
  for (project::Spread& sp : prj.spreads) {
    for (project::TextItem& t : sp.texts) {
      if (!is_studio_place(t)) continue;
      t.hidden = !on;
      ++count;
    }
  }
  prj.use_logo = on;
  if (on) refill_studio(prj);
  return count;
}

}  // namespace templates
