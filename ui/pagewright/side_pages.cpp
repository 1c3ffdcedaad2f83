// The five side pages of the design tab: every control with its start value,
// range and texts. Only the handlers that exist are connected here; each
// later concern connects its own controls.
#include "pagewright/designtab.h"

#include "common/columns.h"
#include "common/photos.h"
#include "common/widgets.h"
#include "pagewright/texts.h"
#include "piecetray/piecetray.h"
#include "quotes/quotes.h"
#include "support/paths.h"
#include "templates/templates.h"
#include "typechooser/typechooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pagewright {

using ui::common::hint;

namespace {

// Rows of a list in list mode whose text wraps to the list's width. The
// style's own size of a wrapped row is measured against the item's
// rectangle, which a list view does not give: here it is the viewport's
// width less the list's spacing and the rows' padding.
class WrappedRows : public QStyledItemDelegate {
 public:
  // The view is also the parent, so it owns the delegate and outlives the raw pointer kept here.
  // `padding` has to match the item padding in the list's style sheet, or the measured height will
  // not fit the drawn text.
  WrappedRows(QListView* view, int padding) : QStyledItemDelegate(view), view_(view), padding_(padding) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // With a viewport 300 wide and spacing 3 the row is 294 wide; with padding 8 the text gets 294
    // - 16 - 8 = 270. The floors of 40 and 20 keep both widths positive while the list is still
    // very narrow.
    const int row_w = std::max(40, view_->viewport()->width() - 2 * view_->spacing());
    QStyleOptionViewItem o(option);
    // Copies the index's text and font into the option, so it has to come before o.text and
    // o.fontMetrics are used.
    initStyleOption(&o, index);
    o.features |= QStyleOptionViewItem::WrapText;
    const int text_w = std::max(20, row_w - 2 * padding_ - 8);
    // The rectangle is about a million pixels tall, so the width alone decides the wrapping and
    // long quotes are measured in full.
    const QRect need = o.fontMetrics.boundingRect(QRect(0, 0, text_w, 1 << 20), Qt::TextWordWrap, o.text);
    // Text 40 high with padding 8 gives a row of 40 + 16 + 6 = 62.
    return {row_w, need.height() + 2 * padding_ + 6};
  }

 private:
  QListView* view_;
  int padding_;
};

// A button whose handler is named by its "handler" property.
QPushButton* button(const QString& text, const char* handler, const QString& tip = {}) {
  // Nothing is connected here. The property is the link: button_for finds the button by it, so the
  // string has to match the name used for the lookup exactly.
  auto* b = new QPushButton(text);
  b->setProperty("handler", QString::fromLatin1(handler));
  if (!tip.isEmpty()) b->setToolTip(tip);
  return b;
}

// The grid is larger than the icon to leave room for a caption: the template list has 148 - 120 =
// 28 pixels of extra height. Static movement stops the user from dragging entries about, and
// Adjust flows them again when the list is resized.
QListWidget* icon_list(QSize icon, QSize grid, int min_height) {
  auto* lw = new QListWidget;
  lw->setViewMode(QListView::IconMode);
  lw->setIconSize(icon);
  lw->setGridSize(grid);
  lw->setMovement(QListView::Static);
  lw->setResizeMode(QListView::Adjust);
  lw->setMinimumHeight(min_height);
  return lw;
}

// The widgets have no parent yet; they get one when the row is added to a layout that is installed
// on a widget.
QHBoxLayout* row_of(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  for (QWidget* w : widgets) row->addWidget(w);
  return row;
}

}  // namespace

// Fills the inherited control pointers, so operations that use them have to wait until this has
// run. `side` must already exist, and the order of the blocks below is the order of the tabs. A
// second call would add the five tabs again and point the members at the new controls.
void DesignTab::build_side_pages(const TemplateCatalog& catalog) {
  // One scrolling page per tab of `side`; its content spans the area's width.
  auto page = [this](const QString& title) {
    // The layout belongs to `content`, so it can still be filled after the scroll column has taken
    // the widget.
    auto* content = new QWidget;
    auto* lay = new QVBoxLayout(content);
    side->addTab(new ui::common::ScrollColumn(content), title);
    return lay;
  };

  // ---------------------------------------------------------------- 1 templates
  {
    QVBoxLayout* lay = page(QStringLiteral("Mẫu thiết kế"));
    auto* group = new QGroupBox(QStringLiteral("Thư viện mẫu (%1 mẫu)").arg(catalog.count()));
    auto* v = new QVBoxLayout(group);
    tpl_genre = new QComboBox;
    // The catalog gives the key first while addItem wants the text first; the key goes along as
    // data, so code need not depend on the shown label.
    for (const auto& [key, label] : catalog.genres()) tpl_genre->addItem(label, key);
    tpl_count = new QComboBox;
    tpl_count->addItem(QStringLiteral("Mọi số ảnh"), 0);
    for (int n = 1; n <= 7; ++n) tpl_count->addItem(QStringLiteral("%1 ảnh").arg(n), n);
    tpl_count->addItem(QStringLiteral("8+ ảnh"), 8);
    auto* r1 = new QHBoxLayout;
    r1->addWidget(tpl_genre, 1);
    r1->addWidget(tpl_count);
    v->addLayout(r1);

    tpl_region = new QComboBox;
    // These rows carry no data, so their order is their meaning: index 2 is the left page. A row
    // put in between would shift the ones after it.
    for (const char* t : {"Tự động", "Cả tờ", "Trang trái", "Trang phải"}) tpl_region->addItem(QString::fromUtf8(t));
    tpl_fit = new QCheckBox(QStringLiteral("Chỉ mẫu khớp khổ"));
    tpl_fit->setChecked(true);
    tpl_fit->setToolTip(QStringLiteral("Ẩn mẫu phải co lại đặt vừa tờ (chừa viền) vì khác khổ album"));
    auto* r2 = new QHBoxLayout;
    r2->addWidget(new QLabel(QStringLiteral("Áp vào")));
    r2->addWidget(tpl_region, 1);
    r2->addWidget(tpl_fit);
    v->addLayout(r2);

    tpl_list = icon_list({170, 120}, {180, 148}, 520);
    // Lets the view measure one entry instead of all of them, which matters with a large library;
    // it requires entries of equal size.
    tpl_list->setUniformItemSizes(true);
    v->addWidget(tpl_list);
    // Starts blank and keeps its place under the list for a later text.
    tpl_info = hint(QString());
    v->addWidget(tpl_info);
    // Both buttons are reachable by handler name alone, as no member keeps them.
    v->addLayout(row_of(
        {button(QStringLiteral("Lưu tờ thành mẫu"), "save_as_template",
                QStringLiteral("Cất khung, nền và chữ của tờ đang mở vào nhóm “Mẫu của tôi”")),
         button(QStringLiteral("Bỏ mẫu"), "clear_template",
                QStringLiteral("Gỡ nền và khung của mẫu, giữ ảnh, dàn lại bằng bố cục thường"))}));
    v->addWidget(hint(QStringLiteral(
        "Bấm một mẫu để áp vào tờ đang mở: ảnh của tờ được giữ và xếp vào khung hợp tỉ lệ, khuôn mặt được căn "
        "tự động. Thiếu ảnh thì lấy ảnh chưa dùng trong khay. Bấm đúp chữ trên tờ để sửa (tên cô dâu chú rể, "
        "ngày cưới, tên studio…).")));
    lay->addWidget(group);
    lay->addStretch(1);
  }

  // ---------------------------------------------------------------- 2 layout and frames
  {
    // In tab, group and button texts a single ampersand marks a shortcut key, so "&&" is needed to
    // show one.
    QVBoxLayout* lay = page(QStringLiteral("Bố cục && khung"));
    auto* album = new QGroupBox(QStringLiteral("Album"));
    auto* f = new QFormLayout(album);
    size_combo = new QComboBox;
    // Row n is entry n of ALBUM_SIZES, and the custom row comes last, at the index equal to the
    // list's size. Adding it earlier would break that match.
    for (const auto& [label, size] : project::ALBUM_SIZES()) size_combo->addItem(label);
    size_combo->addItem(QStringLiteral("Tuỳ chỉnh…"));
    f->addRow(QStringLiteral("Khổ"), size_combo);
    dpi = new QSpinBox;
    // No value is set here, so the box shows 72, the lower bound, until the project's value is
    // written to it.
    dpi->setRange(72, 600);
    f->addRow(QStringLiteral("DPI in"), dpi);
    auto_mode = new QComboBox;
    auto_mode->addItem(QStringLiteral("Mẫu thiết kế (nền, chữ, khung đẹp)"), QStringLiteral("tpl"));
    auto_mode->addItem(QStringLiteral("Bố cục ảnh tự sinh (nền trơn)"), QStringLiteral("grid"));
    auto_mode->setToolTip(QStringLiteral("Mẫu thiết kế lấy theo nhóm đang chọn ở thẻ Mẫu thiết kế"));
    f->addRow(QStringLiteral("Dựng bằng"), auto_mode);
    per_spread = new QDoubleSpinBox;
    // An average, hence the fractions: 4.5 means nine photos over two spreads. The range is set
    // before the value, which would otherwise be checked against the default range.
    per_spread->setRange(1, 9);
    per_spread->setValue(4);
    per_spread->setSingleStep(0.5);
    per_spread->setToolTip(QStringLiteral("Số ảnh trung bình mỗi tờ"));
    QPushButton* make = button(QStringLiteral("Tạo album tự động"), "auto_album");
    // A name shared with the insert button on the quotes page, so it cannot identify one button;
    // use the handler property for that.
    make->setObjectName(QStringLiteral("primary"));
    auto* r = new QHBoxLayout;
    r->addWidget(new QLabel(QStringLiteral("ảnh/tờ")));
    r->addWidget(per_spread);
    r->addWidget(make, 1);
    f->addRow(r);
    only_unused = new QCheckBox(QStringLiteral("Chỉ dùng ảnh chưa đặt vào tờ"));
    only_unused->setChecked(true);
    f->addRow(only_unused);
    face_chk = new QCheckBox(QStringLiteral("Tự căn khung theo khuôn mặt (tránh cắt mặt, tránh gáy)"));
    // Ticked before the connection is made, so building the page does not write canvas->auto_face.
    // The canvas keeps its own start value until the user toggles the box.
    face_chk->setChecked(true);
    connect(face_chk, &QCheckBox::toggled, this, [this](bool on) { canvas->auto_face = on; });
    f->addRow(face_chk);
    f->addRow(button(QStringLiteral("Căn lại mọi khung theo khuôn mặt"), "reframe_all"));
    lay->addWidget(album);

    auto* sugg = new QGroupBox(QStringLiteral("Bố cục gợi ý"));
    auto* v = new QVBoxLayout(sugg);
    n_cells = new QSpinBox;
    // The bounds also limit what a spread without photos can ask for: 1 to 12 frames.
    n_cells->setRange(1, 12);
    n_cells->setValue(4);
    n_cells->setToolTip(QStringLiteral("Số khung khi tờ chưa có ảnh"));
    v->addLayout(row_of({new QLabel(QStringLiteral("Số khung")), n_cells,
                         button(QStringLiteral("Đổi bố cục"), "next_layouts"),
                         button(QStringLiteral("Khớp ảnh"), "rematch",
                                QStringLiteral("Sắp lại ảnh vào khung có tỉ lệ hợp nhất"))}));
    layout_list = icon_list({140, 70}, {150, 92}, 290);
    v->addWidget(layout_list);
    lay->addWidget(sugg);

    auto* frames = new QGroupBox(QStringLiteral("Khung ảnh && nền"));
    auto* g = new QFormLayout(frames);
    // Sliders hold whole numbers, while a spread stores gap and margin as fractions such as 0.008
    // and 0.03, so the code that links the two has to convert.
    gap = ui::common::slider(0, 40, 8);
    margin = ui::common::slider(0, 120, 30);
    feather = ui::common::slider(0, 100, 0);
    radius = ui::common::slider(0, 100, 0);
    zoom = ui::common::slider(100, 600, 100);
    g->addRow(QStringLiteral("Khoảng cách ảnh"), gap);
    g->addRow(QStringLiteral("Lề ngoài"), margin);
    g->addRow(QStringLiteral("Tan mép"), feather);
    g->addRow(QStringLiteral("Bo góc"), radius);
    g->addRow(QStringLiteral("Phóng ảnh chọn"), zoom);
    // Reachable both through the member and by its handler name, unlike its two neighbours.
    bg_btn = button(QStringLiteral("Màu nền"), "pick_bg");
    g->addRow(row_of({bg_btn,
                      button(QStringLiteral("Nền = ảnh chọn"), "bg_from_photo",
                             QStringLiteral("Dùng ảnh đang chọn trong khay làm nền mờ")),
                      button(QStringLiteral("Bỏ ảnh nền"), "clear_bg_photo")}));
    g->addRow(button(QStringLiteral("Áp dụng khung && nền cho mọi tờ"), "apply_style_all"));
    lay->addWidget(frames);
    lay->addStretch(1);
  }

  // ---------------------------------------------------------------- 3 texts
  {
    QVBoxLayout* lay = page(QStringLiteral("Chữ"));
    auto* group = new QGroupBox(QStringLiteral("Chữ"));
    auto* f = new QFormLayout(group);
    f->addRow(row_of({button(QStringLiteral("+ Thêm chữ"), "add_text"),
                      button(QStringLiteral("Xoá chữ"), "del_text")}));
    // The two buttons carry different handler names because a lookup returns a single button per
    // name.
    QPushButton* fit_one =
        button(QStringLiteral("Chữ không đè ảnh · tờ này"), "fit_texts",
               QStringLiteral("Tự gói / thu nhỏ / dời các chữ đang chồng lên ảnh trên tờ đang mở"));
    QPushButton* fit_all = button(QStringLiteral("· cả album"), "fit_texts_whole");
    f->addRow(row_of({fit_one, fit_all}));
    t_text = new QPlainTextEdit;
    t_text->setFixedHeight(56);
    f->addRow(QStringLiteral("Nội dung"), t_text);
    fonts = paths::list_fonts();
    typechooser = new typechooser::FontPicker;
    // An alias for the combo inside the picker, which owns it. The picker alone goes into the
    // form; adding the combo as well would pull it out of the picker.
    t_font = typechooser->combo;
    f->addRow(QStringLiteral("Phông"), typechooser);
    t_size = ui::common::slider(10, 300, 60);
    f->addRow(QStringLiteral("Cỡ"), t_size);
    t_color = button(QStringLiteral("Màu chữ"), "pick_text_color");
    t_bold = new QCheckBox(QStringLiteral("Đậm"));
    t_shadow = new QCheckBox(QStringLiteral("Đổ bóng"));
    f->addRow(row_of({t_color, t_bold, t_shadow}));
    t_align = new QComboBox;
    // Shown in Vietnamese; the model's value is the item data.
    t_align->addItem(QStringLiteral("Giữa"), QStringLiteral("center"));
    // The data strings are values of the model, so they must stay as they are even if the shown
    // words change.
    t_align->addItem(QStringLiteral("Trái"), QStringLiteral("left"));
    t_align->addItem(QStringLiteral("Phải"), QStringLiteral("right"));
    f->addRow(QStringLiteral("Canh lề"), t_align);
    t_opacity = ui::common::slider(10, 100, 100);
    f->addRow(QStringLiteral("Độ trong"), t_opacity);
    lay->addWidget(group);

    auto* art = new QGroupBox(QStringLiteral("Thư viện ảnh chữ"));
    auto* v = new QVBoxLayout(art);
    text_lib = new ui::common::PhotoList(110);
    // Turned off so that a drag does not start from this list; text pictures are placed by double
    // click, as the hint below tells the user.
    text_lib->setDragEnabled(false);
    text_lib->setMinimumHeight(220);
    QStringList pngs = paths::resource_entries(QStringLiteral("text_png"), QStringLiteral(".png"));
    std::sort(pngs.begin(), pngs.end());  // code-point order of the full paths
    // Sorted first, so the pictures appear in the same order whatever order the folder listing
    // has.
    text_lib->set_paths(pngs);
    v->addWidget(text_lib);
    v->addWidget(hint(QStringLiteral("Bấm đúp để đặt ảnh chữ lên tờ, rồi kéo để di chuyển; đổi “Cỡ” để thu phóng.")));
    lay->addWidget(art);
    lay->addStretch(1);
  }

  // ---------------------------------------------------------------- 4 quotes and AI
  {
    QVBoxLayout* lay = page(QStringLiteral("Đoạn văn · thơ"));
    auto* group = new QGroupBox(QStringLiteral("Kho lời hay cho album (%1 mẫu)").arg(quotes::QUOTES().size()));
    auto* v = new QVBoxLayout(group);
    auto* f = new QFormLayout;
    q_cat = new QComboBox;
    q_cat->addItem(QStringLiteral("Tất cả"), QString());
    for (const QString& c : quotes::CATEGORIES()) q_cat->addItem(c, c);
    f->addRow(QStringLiteral("Chủ đề"), q_cat);
    q_style = new QComboBox;
    // Only the name is stored, without data, so a chosen style has to be found again by its row or
    // its text.
    for (const auto& [name, style] : quotes::STYLES()) q_style->addItem(name);
    f->addRow(QStringLiteral("Kiểu chữ"), q_style);
    q_color = new QComboBox;
    // The names hold Vietnamese letters and are decoded as UTF-8; the colours are plain ASCII, so
    // Latin-1 is enough.
    for (const auto& [name, col] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Nâu ấm", "#8a5a3c"}, {"Đen", "#222222"}, {"Trắng", "#ffffff"},
             {"Đỏ cưới", "#b3262e"}, {"Vàng đồng", "#b8925a"}, {"Xanh rêu", "#4f5d3a"}})
      q_color->addItem(QString::fromUtf8(name), QString::fromLatin1(col));
    f->addRow(QStringLiteral("Màu"), q_color);
    q_where = new QComboBox;
    // Code tests the data "free" or "photo", which leaves the long labels open to rewording.
    q_where->addItem(QStringLiteral("Chỗ trống của tờ (không đè ảnh)"), QStringLiteral("free"));
    q_where->addItem(QStringLiteral("Lên ảnh đang chọn (chữ trắng, đổ bóng)"), QStringLiteral("photo"));
    q_where->setToolTip(
        QStringLiteral("Chọn “Lên ảnh đang chọn” rồi bấm 1 khung ảnh trên tờ để đặt chữ lên đúng ảnh đó"));
    f->addRow(QStringLiteral("Đặt vào"), q_where);
    v->addLayout(f);
    q_list = new QListWidget;
    q_list->setWordWrap(true);
    // The delegate reads this spacing from the view, so a change here carries over to the row
    // width by itself.
    q_list->setSpacing(3);
    // Entries wrap to the list's width: no sideways scrolling, no gaps.
    q_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the list changes width, so the delegate's sizes follow the new
    // viewport.
    q_list->setResizeMode(QListView::Adjust);
    q_list->setTextElideMode(Qt::ElideNone);
    // The 8 repeats the "padding:8px" of the style sheet below; change both together.
    q_list->setItemDelegate(new WrappedRows(q_list, 8));
    q_list->setMinimumHeight(380);
    q_list->setStyleSheet(QStringLiteral(
        "QListWidget::item{padding:8px; border-bottom:1px solid #2e3036;}"
        "QListWidget::item:selected{background:#3a3220; color:#f3d27a;}"));
    v->addWidget(q_list);
    QPushButton* insert = button(QStringLiteral("Chèn đoạn đã chọn"), "insert_quote");
    insert->setObjectName(QStringLiteral("primary"));
    v->addWidget(insert);
    v->addWidget(hint(QStringLiteral("Bấm đúp một đoạn để chèn. {Tên cô dâu/chú rể, ngày cưới} tự điền theo dự án. "
                                     "Chèn xong vẫn sửa chữ, cỡ, màu ở thẻ Chữ.")));
    lay->addWidget(group);

    auto* ai = new QGroupBox(QStringLiteral("AI viết lời (Claude / ChatGPT / Gemini)"));
    auto* va = new QVBoxLayout(ai);
    ai_prompt = new QLineEdit;
    ai_prompt->setPlaceholderText(QStringLiteral("Ví dụ: 4 câu thơ lục bát về đám cưới mùa thu ở Hà Nội"));
    va->addWidget(ai_prompt);
    // Built without a handler property, so button_for cannot find it; the member is the way to
    // reach it.
    ai_btn = new QPushButton(QStringLiteral("✦ AI viết lời"));
    va->addWidget(ai_btn);
    va->addWidget(hint(QStringLiteral(
        "Dùng khoá API của bạn (⚙ Cài đặt → API / Kết nối). Lời AI viết được thêm lên đầu danh sách.")));
    lay->addWidget(ai);
    lay->addStretch(1);
    // Connected after the combo is filled, because the first addItem already changes the current
    // index and would call _fill_quotes before q_list exists. The direct call then loads the list
    // for the starting category.
    connect(q_cat, &QComboBox::currentIndexChanged, this, [this] { _fill_quotes(); });
    _fill_quotes();
  }

  // ---------------------------------------------------------------- 5 names, date, signature
  {
    QVBoxLayout* lay = page(QStringLiteral("Tên · ngày cưới · ký tên"));
    // The callbacks ask the tab at the moment they are called instead of holding a project or
    // studio name, so they see the current values. They capture the tab itself, which therefore
    // has to outlive the panel.
    blocks = new piecetray::BlocksPanel(
        [this]() -> project::Project& { return prj(); },
        []() -> std::optional<QString> { return templates::STUDIO_NAME; },
        [this](const QString& path, double width) { add_block_png(path, width); }, [this] { _changed(); },
        [this] { return texts::fill_names(ctx_); }, [this](bool on) { toggle_studio_logo(on); });
    lay->addWidget(blocks);
  }
}

// Searches child buttons at every depth and returns the first match, or null for an unknown name,
// so callers have to test the result before connecting. It walks through the buttons on each call
// and is meant for wiring, not for frequent use.
QPushButton* DesignTab::button_for(const QString& handler) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->property("handler").toString() == handler) return b;
  return nullptr;
}

}  // namespace pagewright
