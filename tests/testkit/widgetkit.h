#pragma once
// Helpers for widget tests on the offscreen platform.
#include <QList>
#include <QObject>
#include <QUrl>

class QWidget;

namespace widgetkit {

// Records the addresses QDesktopServices would open; install it with
// QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

// Waits until `window` is exposed and its geometry has stopped changing, then
// returns true; false when that takes longer than `timeout_ms`. Layout
// requests, the queued scroll bar updates of scroll areas and the delayed
// layouts of item views each take a later pass of the event loop, so a fixed
// wait can end halfway through them on a busy machine.
bool settle(QWidget& window, int timeout_ms = 20000);

// Notches of the wheel (negative: towards the user) at the middle of
// `target`, passed on to the parents as the application passes on a wheel
// that a widget leaves unaccepted.
void wheel_over(QWidget* target, int notches = -1);

}  // namespace widgetkit
