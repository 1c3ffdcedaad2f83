// Photo tray and list drag and drop, conversions, MIME form, progress row,
// preset gallery and picker filter.
#include "common/gallery.h"
#include "common/guard.h"
#include "common/images.h"
#include "common/mime.h"
#include "common/photos.h"
#include "common/pickers.h"
#include "common/style.h"
#include "common/thumbs.h"
#include "common/widgets.h"
#include "common/worker.h"
#include "support/reasons.h"
#include "support/usererror.h"
#include "testkit/fixtures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QKeyEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QPainter>
#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <atomic>

using namespace ui::common;

namespace {

void write_photo(const QString& path, QColor c) {
  QImage img(64, 48, QImage::Format_RGB888);
  img.fill(c);
  ASSERT_TRUE(img.save(path));
}

// A drag enter and a drop of `data`, sent to the viewport where Qt delivers
// a drag from another widget or application. Returns whether the drop was accepted.
bool drop_on(QListWidget* list, QMimeData* data, QPoint pos = {5, 5}) {
  EXPECT_TRUE(list->viewport()->acceptDrops());
  QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QCoreApplication::sendEvent(list->viewport(), &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QCoreApplication::sendEvent(list->viewport(), &drop);
  return drop.isAccepted();
}

}  // namespace

TEST(ErrorText, FileErrorsLoseTheLibrarySuffix) {
  auto text_of = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (...) {
      return ui::common::current_error_text();
    }
    return QString();
  };
  EXPECT_EQ(text_of([] { throw UserFileError("Không ghi được tệp a.json (đầy)"); }),
            QStringLiteral("Không ghi được tệp a.json (đầy)"));
  EXPECT_EQ(text_of([] { throw UserError("Lỗi: iostream error"); }), QStringLiteral("Lỗi: iostream error"));
  // Our words in a standard error are not ours: the library may have added its own.
  EXPECT_EQ(text_of([] { throw std::ios_base::failure("Không ghi được tệp a.json (đầy)"); }), reasons::internal());
  EXPECT_EQ(text_of([] { throw 3; }), QStringLiteral("Đã xảy ra lỗi không xác định."));
}

TEST(PhotoMime, RoundTripAndUrlFallback) {
  const QStringList ps = {"/a/ảnh cưới 1.jpg", "/b/IMG_0002.CR3"};
  std::unique_ptr<QMimeData> md(photo_mime_data(ps));
  EXPECT_TRUE(md->hasFormat(MIME_PHOTOS));
  EXPECT_EQ(QString::fromUtf8(md->data(MIME_PHOTOS)), ps.join('\n'));
  EXPECT_EQ(mime_photo_paths(md.get()), ps);

  QMimeData urls;  // only URLs: local files in order, others skipped
  urls.setUrls({QUrl::fromLocalFile("/x/1.jpg"), QUrl("https://example.com/2.jpg"), QUrl::fromLocalFile("/x/3.png")});
  EXPECT_EQ(mime_photo_paths(&urls), QStringList({"/x/1.jpg", "/x/3.png"}));

  QMimeData both;  // the private type wins over URLs; empty lines dropped
  both.setData(MIME_PHOTOS, QByteArray("/p/1.jpg\n\n/p/2.jpg\n"));
  both.setUrls({QUrl::fromLocalFile("/other.jpg")});
  EXPECT_EQ(mime_photo_paths(&both), QStringList({"/p/1.jpg", "/p/2.jpg"}));
  QMimeData text;
  text.setText("hello");
  EXPECT_FALSE(mime_has_photos(&text));
}

TEST(ImageConversion, KeepsAlphaAndColours) {
  QImage rgba(4, 2, QImage::Format_RGBA8888);
  rgba.fill(QColor(0, 0, 0, 0));
  rgba.setPixelColor(1, 0, QColor(200, 10, 20, 255));
  rgba.setPixelColor(2, 1, QColor(0, 0, 255, 128));
  QImage rgb(3, 3, QImage::Format_RGB888);
  rgb.fill(QColor(10, 120, 230));

  for (const QImage& out : {pil_to_pixmap(rgba).toImage(), pil_to_qimage(rgba)}) {
    ASSERT_EQ(out.size(), rgba.size());
    EXPECT_TRUE(out.hasAlphaChannel());
    EXPECT_EQ(out.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(out.pixelColor(1, 0), QColor(200, 10, 20, 255));
    EXPECT_NEAR(out.pixelColor(2, 1).alpha(), 128, 1);
    EXPECT_NEAR(out.pixelColor(2, 1).blue(), 255, 2);
  }
  const QImage opaque = pil_to_pixmap(rgb).toImage();
  EXPECT_EQ(opaque.pixelColor(1, 1), QColor(10, 120, 230));
  EXPECT_EQ(pil_to_qimage(rgb).pixelColor(2, 2).alpha(), 255);
  EXPECT_TRUE(pil_to_pixmap(QImage()).isNull());

  // Used as a mask with destination-in, only the alpha of the result matters.
  QImage target(4, 2, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::white);
  {
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, pil_to_qimage(rgba));
  }
  EXPECT_EQ(target.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(target.pixelColor(1, 0).alpha(), 255);
}

TEST(PhotoTray, DropsOfBothFormsAddInOrderWithoutDuplicates) {
  fixtures::TempDir dir;
  const QString a = dir.file("a.jpg"), b = dir.file("b.PNG"), txt = dir.file("notes.txt");
  write_photo(a, Qt::red);
  write_photo(b, Qt::blue);
  fixtures::write_all(txt, "x");
  QDir().mkpath(dir.file("sub"));
  write_photo(dir.file("sub/2.jpg"), Qt::green);
  write_photo(dir.file("sub/10.jpg"), Qt::green);

  PhotoTray tray;
  tray.resize(400, 500);
  tray.set_paths({a});
  QSignalSpy changed(&tray, &PhotoTray::changed);
  EXPECT_EQ(changed.count(), 0);  // set_paths is not a change made in the tray

  // Private type: paths taken as they are, in order; known ones skipped.
  QMimeData priv;
  priv.setData(MIME_PHOTOS, (b + "\n" + a + "\n/elsewhere/x.jpg").toUtf8());
  ASSERT_TRUE(drop_on(tray.list, &priv));
  EXPECT_EQ(tray.paths(), QStringList({a, b, "/elsewhere/x.jpg"}));
  EXPECT_EQ(changed.count(), 1);

  // File URLs: photo files only; a folder gives its photos in natural order.
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(txt), QUrl::fromLocalFile(dir.file("sub")), QUrl::fromLocalFile(b)});
  ASSERT_TRUE(drop_on(tray.list, &urls));
  EXPECT_EQ(tray.paths(), QStringList({a, b, "/elsewhere/x.jpg", dir.file("sub/2.jpg"), dir.file("sub/10.jpg")}));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(tray.list->all_paths(), tray.paths());

  // Nothing new: no change reported.
  ASSERT_TRUE(drop_on(tray.list, &priv));
  tray.add({a});
  EXPECT_EQ(changed.count(), 2);

  QMimeData text;
  text.setText("no photos");
  EXPECT_FALSE(drop_on(tray.list, &text));
}

TEST(PhotoTray, DragOutCarriesSelectionInTrayOrder) {
  PhotoTray tray;
  tray.set_paths({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"});
  tray.list->item(2)->setSelected(true);
  tray.list->item(0)->setSelected(true);
  EXPECT_EQ(tray.selected(), QStringList({"/p/1.jpg", "/p/3.jpg"}));
  std::unique_ptr<QMimeData> md(tray.list->mimeData({tray.list->item(2), tray.list->item(0)}));
  EXPECT_EQ(QString::fromUtf8(md->data(MIME_PHOTOS)), QString("/p/1.jpg\n/p/3.jpg"));
  EXPECT_EQ(md->urls().size(), 2);
}

TEST(PhotoTray, DragsOutOnlyAsCopies) {
  PhotoTray tray;
  tray.set_paths({"/p/1.jpg", "/p/2.jpg"});
  tray.resize(400, 300);
  tray.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tray));
  // Press on the second photo and move: the drag starts. Escape, already queued,
  // ends its loop at once; the drag object stays until deleteLater runs.
  QWidget* vp = tray.list->viewport();
  const QPoint at = tray.list->visualItemRect(tray.list->item(1)).center();
  QCoreApplication::postEvent(tray.list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  QTest::mousePress(vp, Qt::LeftButton, {}, at);
  for (int step : {10, 30}) {  // the first move arms the drag, the second starts it
    const QPointF to = at + QPoint(step, step);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
  }
  auto* drag = tray.list->findChild<QDrag*>();
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(drag->supportedActions(), Qt::DropActions(Qt::CopyAction));  // no file manager moves the photos away
  EXPECT_EQ(QString::fromUtf8(drag->mimeData()->data(MIME_PHOTOS)), QString("/p/2.jpg"));
  EXPECT_EQ(tray.paths(), QStringList({"/p/1.jpg", "/p/2.jpg"}));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, at);
}

TEST(PhotoTray, ReorderRemoveAndUnusedFilter) {
  PhotoTray tray;
  tray.set_paths({"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg"});
  QSignalSpy changed(&tray, &PhotoTray::changed);

  tray.list->item(0)->setSelected(true);
  tray.list->item(1)->setSelected(true);
  ASSERT_TRUE(tray.list->move_selected_to(4));  // to the end, order kept
  EXPECT_EQ(tray.paths(), QStringList({"/p/3.jpg", "/p/4.jpg", "/p/1.jpg", "/p/2.jpg"}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(tray.selected(), QStringList({"/p/1.jpg", "/p/2.jpg"}));
  EXPECT_FALSE(tray.list->move_selected_to(4));  // already there
  EXPECT_EQ(changed.count(), 1);

  tray.set_used({{"/p/3.jpg", 2}, {"/p/1.jpg", 1}});
  EXPECT_EQ(changed.count(), 1);
  // Use marks: an accent badge in the icon's top-right corner of placed photos only.
  auto badge = [&tray](int row) {
    return tray.list->item(row)->icon().pixmap(QSize(110, 110)).toImage().pixelColor(89, 13);
  };
  EXPECT_EQ(badge(0), ACCENT);  // 3.jpg
  EXPECT_NE(badge(1), ACCENT);  // 4.jpg
  EXPECT_EQ(badge(2), ACCENT);  // 1.jpg
  tray.set_only_unused(true);
  QStringList shown;
  for (int i = 0; i < tray.list->count(); ++i)
    if (!tray.list->item(i)->isHidden()) shown << tray.list->item(i)->data(Qt::UserRole).toString();
  EXPECT_EQ(shown, QStringList({"/p/4.jpg", "/p/2.jpg"}));
  EXPECT_EQ(tray.selected(), QStringList({"/p/2.jpg"}));  // hidden photos leave the selection
  EXPECT_EQ(tray.paths().size(), 4);                      // the filter hides, it does not remove

  tray.remove_selected();
  EXPECT_EQ(tray.paths(), QStringList({"/p/3.jpg", "/p/4.jpg", "/p/1.jpg"}));
  EXPECT_EQ(changed.count(), 2);
  tray.set_only_unused(false);
  EXPECT_EQ(tray.list->count(), 3);
  tray.set_used({{"/p/1.jpg", 1}});  // 3.jpg left its last cell
  EXPECT_NE(badge(0), ACCENT);
  EXPECT_EQ(badge(2), ACCENT);
}

TEST(PhotoTray, ItsCountsNeverWidenThePane) {
  PhotoTray tray;
  const int empty = tray.minimumSizeHint().width();
  QStringList many;
  for (int i = 0; i < 1000; ++i) many << QStringLiteral("/p/%1.jpg").arg(i);
  tray.set_paths(many);
  EXPECT_EQ(tray.minimumSizeHint().width(), empty);
}

TEST(PhotoList, DropsAreAnnouncedNotAddedAndThumbnailsArrive) {
  fixtures::TempDir dir;
  const QString a = dir.file("a.jpg"), c = dir.file("c.jpg");
  write_photo(a, Qt::red);
  write_photo(c, Qt::yellow);
  PhotoList list(110);
  list.set_paths({a});
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).toString(), a);
  QSignalSpy dropped(&list, &PhotoList::files_dropped);
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(c)});
  ASSERT_TRUE(drop_on(&list, &urls));
  ASSERT_EQ(dropped.count(), 1);
  EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList({c}));
  EXPECT_EQ(list.all_paths(), QStringList({a}));
  EXPECT_TRUE(list.selected_paths().isEmpty());

  // The thumbnail of `a` is loaded in the background and reaches the cache.
  auto* loader = ThumbLoader::get();
  QSignalSpy ready(loader, &ThumbLoader::ready);
  while (loader->cache().value(a).isNull()) ASSERT_TRUE(ready.wait(5000));
  EXPECT_EQ(loader->cache().value(a).width(), 64);  // small photos stay their size
  // ...and becomes the item's icon, letterboxed into the square icon.
  const QImage icon = list.item(0)->icon().pixmap(QSize(110, 110)).toImage();
  const QColor mid = icon.pixelColor(55, 55);
  EXPECT_GT(mid.red(), 200);
  EXPECT_LT(mid.green(), 60);
  EXPECT_EQ(icon.pixelColor(55, 2).alpha(), 0);
}

TEST(PhotoTray, IconsKeepTheirThumbnailWhenTheSharedCacheDropsIt) {
  fixtures::TempDir dir;
  const QString a = dir.file("a.jpg");
  write_photo(a, Qt::red);
  PhotoTray tray;
  tray.set_paths({a});
  auto* loader = ThumbLoader::get();
  QSignalSpy ready(loader, &ThumbLoader::ready);
  while (loader->cache().value(a).isNull()) ASSERT_TRUE(ready.wait(5000));
  auto centre = [&tray]() { return tray.list->item(0)->icon().pixmap(QSize(110, 110)).toImage().pixelColor(55, 55); };
  ASSERT_GT(centre().red(), 200);
  loader->clear();  // as when a large album pushes it out of the bounded cache
  tray.set_used({{a, 1}});  // the use mark is drawn on the thumbnail, not on the placeholder
  EXPECT_GT(centre().red(), 200);
  tray.set_paths({a});  // a rebuild shows it at once, while it is loaded again
  EXPECT_GT(centre().red(), 200);
  while (loader->pending() > 0) ready.wait(200);
}

TEST(ProgressRow, CancelButtonCancelsTheAttachedWorker) {
  std::atomic<bool> go{false};
  Worker w([&](const ProgressFn&, const CancelledFn& cancelled) {
    go = true;
    while (!cancelled()) std::this_thread::yield();
    return 0;
  });
  ProgressRow row;
  EXPECT_FALSE(row.cancel_button()->isEnabled());
  row.attach(&w);
  row.setMaximum(10);
  row.setValue(3);
  EXPECT_EQ(row.bar()->maximum(), 10);
  EXPECT_EQ(row.bar()->value(), 3);
  w.start();
  while (!go) std::this_thread::yield();
  EXPECT_TRUE(row.cancel_button()->isEnabled());
  row.cancel_button()->click();
  EXPECT_TRUE(w._cancel());
  ASSERT_TRUE(w.wait(5000));
  EXPECT_FALSE(row.cancel_button()->isEnabled());
  row.attach(&w);  // the next run does not start at the last run's position
  EXPECT_EQ(row.bar()->value(), 0);
}

TEST(ProgressRow, EveryEndingEmptiesTheBarBeforeTheOwnersHandlersRun) {
  // The owner's handlers are connected before `attach`, as the tabs do; the
  // row has ended by the time they open their box.
  for (const bool fails : {false, true}) {
    Worker w([fails](const ProgressFn& progress, const CancelledFn&) {
      progress(3, 4);
      if (fails) throw std::runtime_error("hỏng");
      return 3;
    });
    ProgressRow row;
    int seen_value = 99;
    bool seen_cancel = true;
    auto look = [&] {
      seen_value = row.bar()->value();
      seen_cancel = row.cancel_button()->isEnabled();
    };
    QObject::connect(&w, &Worker::progress, &row, [&](int a, int b) {
      row.setMaximum(b);
      row.setValue(a);
    });
    QObject::connect(&w, &Worker::done, &row, look);
    QObject::connect(&w, &Worker::failed, &row, look);
    row.attach(&w);
    w.start();
    ASSERT_TRUE(w.wait(5000));
    EXPECT_LT(seen_value, row.bar()->minimum()) << "the bar is empty (fails: " << fails << ")";
    EXPECT_FALSE(seen_cancel) << fails;
    EXPECT_TRUE(row.bar()->text().isEmpty()) << fails;
  }
  // A worker that goes away ends the row too.
  ProgressRow row;
  auto* w = new Worker([](const ProgressFn&, const CancelledFn&) {});
  row.attach(w);
  row.setMaximum(4);
  row.setValue(2);
  delete w;
  EXPECT_LT(row.bar()->value(), row.bar()->minimum());
  EXPECT_FALSE(row.cancel_button()->isEnabled());
}

TEST(SmallWidgets, LabelsAndSlider) {
  std::unique_ptr<QLabel> h(hint("<b>Gợi ý</b> · ngắn"));
  EXPECT_EQ(h->textFormat(), Qt::PlainText);
  EXPECT_EQ(h->text(), QString("<b>Gợi ý</b> · ngắn"));
  EXPECT_TRUE(h->wordWrap());
  std::unique_ptr<QLabel> t(title_label("Lọc ảnh AI"));
  EXPECT_EQ(t->text(), QString("Lọc ảnh AI"));
  std::unique_ptr<QLabel> brand(brand_label(30, "white"));  // as the settings dialog calls it
  EXPECT_EQ(brand->pixmap().deviceIndependentSize().height(), 30);
  std::unique_ptr<QSlider> s(slider(-100, 100, 15));
  EXPECT_EQ(s->orientation(), Qt::Horizontal);
  EXPECT_EQ(s->minimum(), -100);
  EXPECT_EQ(s->maximum(), 100);
  EXPECT_EQ(s->value(), 15);
}

TEST(PresetGallery, DrawsThumbnailsCachesThemAndReportsPicks) {
  std::vector<jsonio::Json> presets = {{{"id", "SD001"}, {"name", "Hồng"}},
                                       {{"id", "SD002"}, {"name", "Lỗi"}},
                                       {{"id", "SD003"}}};
  static int run = 0;  // a key of its own per run: the disk cache outlives a gallery
  const QString key = QString("test_mau_%1").arg(++run);
  int calls = 0;
  auto thumb = [&calls](const jsonio::Json& p) {
    ++calls;
    if (p["id"] == "SD002") throw std::runtime_error("vẽ hỏng");
    QImage img(20, 40, QImage::Format_RGB888);
    img.fill(Qt::magenta);
    return img;
  };
  {
    PresetGallery g(presets, thumb, key, QSize(20, 40));
    g.resize(300, 200);
    ASSERT_EQ(g.count(), 3);
    EXPECT_EQ(g.item(0)->text(), QString("Hồng"));
    EXPECT_EQ(g.item(2)->text(), QString("SD003"));
    g.finish_thumbs();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(g.item(0)->icon().pixmap(QSize(20, 40)).toImage().pixelColor(5, 5), QColor(Qt::magenta));

    QSignalSpy picked(&g, &PresetGallery::picked);
    g.show();
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualItemRect(g.item(1)).center());
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).value<jsonio::Json>()["id"], "SD002");
  }
  // A second gallery with the same key reads the drawn thumbnails back; the
  // one that failed is tried again.
  PresetGallery again(presets, thumb, key, QSize(20, 40));
  EXPECT_EQ(again.pending(), 1);
  again.finish_thumbs();
  EXPECT_EQ(calls, 4);
}

TEST(Pickers, FilterCoversBothCasesAndFolderIsRemembered) {
  const QString f = image_filter();
  for (const char* pat : {"*.jpg", "*.JPG", "*.cr3", "*.CR3", "*.webp", "*.TIFF"})
    EXPECT_TRUE(f.contains(QString(pat))) << pat;
  fixtures::TempDir dir;
  remember_image_folder(dir.path());
  EXPECT_EQ(last_image_folder(), dir.path());
}

// User text on a button shows its "&" as typed.
TEST(Widgets, LiteralTextKeepsItsAmpersands) {
  EXPECT_EQ(ui::common::literal("Hương & Mạnh"), "Hương && Mạnh");
  EXPECT_EQ(ui::common::literal("A&&B&"), "A&&&&B&&");
  EXPECT_EQ(ui::common::literal("Không có"), "Không có");
  QPushButton b(ui::common::literal("/ảnh/Hương & Mạnh"));
  EXPECT_TRUE(QKeySequence::mnemonic(b.text()).isEmpty());
}
