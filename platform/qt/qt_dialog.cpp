#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

#include "platform/message_box.h"
#include "platform/qt/message_box_qt.h"

namespace platform::ui {

namespace {

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  long long n = static_cast<long long>(a) * b;
  long long q = (std::llabs(n) * 2 + c) / (2LL * c);
  return static_cast<int>(n < 0 ? -q : q);
}

// Faces the templates name and the installed faces with the same metrics.
QString FaceFor(const std::string& cp932Face) {
  QString face = FromCp932(cp932Face);
  if (face == QString::fromUtf8("ＭＳ Ｐゴシック")) return QStringLiteral("IPAPGothic");
  if (face == QString::fromUtf8("ＭＳ ゴシック")) return QStringLiteral("IPAGothic");
  return face;
}

// The character after a single "&", upper-cased; null when none.
QChar AccessKeyOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return QChar();
}

// "&" as access-key marker removed, "&&" shown as one "&".
QString WithoutAccessMarker(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

QString EditToDisplay(const QString& text) { return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
QString DisplayToEdit(const QString& text) { return QString(text).replace(u'\n', QStringLiteral("\r\n")); }

bool IsTextInput(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
         (qobject_cast<QComboBox*>(w) && static_cast<QComboBox*>(w)->isEditable());
}


// The horizontal alignment of a control's text by its template style.
Qt::Alignment HorizontalAlignment(std::uint32_t style) {
  if (style & (CS_ALIGN_RIGHT | CS_EX_RIGHT)) return Qt::AlignRight;
  if (style & CS_ALIGN_CENTER) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

// A read-only field shows the window's background, as a read-only edit does.
void ApplyReadOnlyLook(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Window));
  w->setPalette(p);
}

// A group box as the templates lay it out: the frame's top edge runs
// through the middle of the title's line and the title interrupts it near
// the left corner, so the box's top lies half a line above the frame. The
// controls placed inside stay clear of the edge. (Styles that put the title
// above the frame would bring the edge down onto the first row of controls.)
class TemplateGroupBox final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

  // The frame's top edge, from the box's top.
  int EdgeY() const { return QFontMetrics(font()).height() / 2; }
  // Where the title is drawn.
  QRect TitleRect() const {
    QFontMetrics fm(font());
    const int pad = 2;
    const int width = fm.horizontalAdvance(title()) + 2 * pad;
    return QRect(fm.averageCharWidth(), 0, std::min(width, std::max(0, this->width() - 2 * fm.averageCharWidth())),
                 fm.height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // An etched line (the style's own group box frame would leave room for
    // the title above it).
    qDrawShadeRect(&painter, rect().adjusted(0, EdgeY(), 0, 0), palette(), /*sunken=*/true, 1, 0);
    if (title().isEmpty()) return;
    // The title on the dialog's background, breaking the edge.
    const QRect text = TitleRect();
    painter.fillRect(text, palette().color(QPalette::Window));
    style()->drawItemText(&painter, text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                          isEnabled(), title(), QPalette::WindowText);
  }
};

bool TakesNoFocus(ControlKind kind) {
  return kind == ControlKind::StaticText || kind == ControlKind::GroupBox || kind == ControlKind::ProgressBar ||
         kind == ControlKind::StaticIcon;
}

}  // namespace

// ---------------------------------------------------------------- metrics

QFont TemplateFont(const DialogTemplate& tmpl) {
  QFont font(FaceFor(tmpl.fontFace));
  // Points at 96 pixels per inch, as the templates were laid out.
  font.setPixelSize(MulDiv(tmpl.fontPoints, 96, 72));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QSize BaseUnits(const QFont& font) {
  QFontMetrics fm(font);
  int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return QSize((width / 26 + 1) / 2, fm.height());
}

QRect MapDialogRect(const QRect& du, QSize base) {
  int left = MulDiv(du.x(), base.width(), 4);
  int right = MulDiv(du.x() + du.width(), base.width(), 4);
  int top = MulDiv(du.y(), base.height(), 8);
  int bottom = MulDiv(du.y() + du.height(), base.height(), 8);
  return QRect(left, top, right - left, bottom - top);
}

// ---------------------------------------------------------------- building

QtDialogView::QtDialogView(QtUi& ui, const DialogTemplate& tmpl, UiWindow& owner)
    : ui_(ui), tmpl_(tmpl), owner_(owner), top_(std::make_unique<TopLevelWidget>(*this)) {
  QWidget* w = top_.get();
  QFont font = TemplateFont(tmpl_);
  QSize base = BaseUnits(font);
  w->setFont(font);
  w->setWindowTitle(FromCp932(tmpl_.caption));
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tmpl_.style & DS_SYSTEM_MENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  w->setWindowFlags(flags);
  w->setWindowModality(Qt::ApplicationModal);
  w->setFixedSize(MapDialogRect(QRect(0, 0, tmpl_.width, tmpl_.height), base).size());

  bool defaultSet = false;
  for (const ControlTemplate& c : tmpl_.controls) {
    QRect r = MapDialogRect(QRect(c.x, c.y, c.width, c.height), base);
    QString text = FromCp932(c.text);
    QWidget* cw = BuildControl(c, text, r);
    cw->setGeometry(r);
    if (TakesNoFocus(c.kind))
      cw->setFocusPolicy(Qt::NoFocus);
    else
      cw->setFocusPolicy((c.style & CS_TAB_STOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (c.style & CS_DISABLED) cw->setEnabled(false);
    if (c.kind == ControlKind::PushButton && (c.style & CS_DEFAULT_BUTTON) && !defaultSet) {
      defaultId_ = c.id;
      defaultSet = true;
    }
    controls_.push_back(Control{&c, cw, text});
  }
  // Tab order and stacking follow the template: the first control lies on top.
  QWidget* previous = nullptr;
  for (const Control& c : controls_) {
    if (c.widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous) QWidget::setTabOrder(previous, c.widget);
    previous = c.widget;
  }
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) it->widget->raise();
  for (const Control& c : controls_)
    if (c.tmpl->kind == ControlKind::GroupBox) c.widget->lower();
  ui_.Register(w, &owner_);
}

QtDialogView::~QtDialogView() {
  menu_ = nullptr;
  controls_.clear();
  ui_.Unregister(top_.get());
  top_->hide();
  top_.reset();
}

QWidget* QtDialogView::BuildControl(const ControlTemplate& c, const QString& text, QRect& r) {
  switch (c.kind) {
    case ControlKind::PushButton: return BuildPushButton(c, text);
    case ControlKind::StaticText: return BuildStaticText(c, text, r);
    case ControlKind::GroupBox: return BuildGroupBox(text);
    case ControlKind::ComboBox: return BuildComboBox(c, r);
    case ControlKind::Edit: return BuildEdit(c);
    case ControlKind::ProgressBar: return BuildProgressBar();
    case ControlKind::StaticIcon: return BuildStaticIcon(c, r);
  }
  return new QWidget(top_.get());
}

QWidget* QtDialogView::BuildPushButton(const ControlTemplate& c, const QString& text) {
  auto* b = new QPushButton(text, top_.get());
  b->setAutoDefault(false);
  if (c.style & CS_DEFAULT_BUTTON) b->setDefault(true);
  const int id = c.id;
  QObject::connect(b, &QPushButton::clicked, [this, id] { Notify(id, BN_CLICKED); });
  return b;
}

QWidget* QtDialogView::BuildStaticText(const ControlTemplate& c, const QString& text, QRect& r) {
  auto* l = new QLabel(top_.get());
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignTop | (HorizontalAlignment(c.style & (CS_ALIGN_CENTER | CS_ALIGN_RIGHT))));
  QString shown = (c.style & CS_NO_PREFIX) ? text : WithoutAccessMarker(text);
  l->setText(shown);
  // The stand-in face is wider than the templates' face in Latin letters: a
  // one-line label that would not fit grows away from its alignment edge
  // (inside the window) instead of losing its end.
  QFontMetrics fm(top_->font());
  if (r.height() < 2 * fm.height() && !shown.contains(u'\n')) {
    l->setWordWrap(false);
    int need = fm.horizontalAdvance(shown) + 1;
    if (need > r.width()) {
      int grow = need - r.width();
      if (c.style & CS_ALIGN_RIGHT) r.setLeft(std::max(0, r.left() - grow));
      else if (c.style & CS_ALIGN_CENTER) r.adjust(-std::min(r.left(), grow / 2), 0, grow - grow / 2, 0);
      else r.setRight(std::min(top_->width() - 1, r.right() + grow));
    }
  }
  return l;
}

QWidget* QtDialogView::BuildGroupBox(const QString& text) {
  auto* g = new TemplateGroupBox(text, top_.get());
  // A frame only: clicks go to what lies inside it.
  g->setAttribute(Qt::WA_TransparentForMouseEvents);
  return g;
}

QWidget* QtDialogView::BuildComboBox(const ControlTemplate& c, QRect& r) {
  auto* cb = new QComboBox(top_.get());
  cb->setEditable(true);
  cb->setInsertPolicy(QComboBox::NoInsert);
  cb->setCompleter(nullptr);
  cb->setDuplicatesEnabled(true);
  // The template's height includes the open list; the closed box is one
  // line high and the list shows as many entries as that height holds.
  QFontMetrics fm(top_->font());
  int closed = fm.height() + 8;
  int itemHeight = std::max(1, fm.height() + 2);
  cb->setMaxVisibleItems(std::max(1, (r.height() - closed) / itemHeight));
  r.setHeight(closed);
  cb->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
  const int id = c.id;
  QObject::connect(cb, &QComboBox::activated, [this, id](int) { Notify(id, CBN_SELCHANGE); });
  QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, [this, id](const QString&) { Notify(id, CBN_EDITCHANGE); });
  return cb;
}

QWidget* QtDialogView::BuildEdit(const ControlTemplate& c) {
  const bool readOnly = c.style & CS_READ_ONLY;
  const Qt::Alignment align = HorizontalAlignment(c.style);
  const int id = c.id;
  if (c.style & CS_MULTI_LINE) {
    auto* e = new QTextEdit(top_.get());
    e->setAcceptRichText(false);
    e->setReadOnly(readOnly);
    e->setTabChangesFocus(true);
    e->setContextMenuPolicy(Qt::NoContextMenu);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a border the text starts at the field's top edge, level with
    // the labels beside it.
    e->document()->setDocumentMargin((c.style & CS_BORDER) ? 1 : 0);
    if (!(c.style & CS_BORDER)) e->setFrameShape(QFrame::NoFrame);
    QTextOption option = e->document()->defaultTextOption();
    option.setAlignment(align);
    e->document()->setDefaultTextOption(option);
    // Unwrapped lines only for left-aligned fields that scroll sideways.
    bool wrap = !(c.style & CS_AUTO_HSCROLL) || align != Qt::AlignLeft;
    e->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    if (readOnly) ApplyReadOnlyLook(e);
    QObject::connect(e, &QTextEdit::textChanged, [this, id] {
      if (programmatic_ == 0) Notify(id, EN_CHANGE);
    });
    return e;
  }
  auto* e = new QLineEdit(top_.get());
  e->setReadOnly(readOnly);
  e->setFrame(c.style & CS_BORDER);
  e->setContextMenuPolicy(Qt::NoContextMenu);
  if (c.style & CS_PASSWORD) e->setEchoMode(QLineEdit::Password);
  // A one-line field without a border shows its text at its top, as the
  // labels do, so that a field and the label beside it read as one line
  // (the templates place them at the same height). Framed fields keep the
  // text in the middle of their frame.
  if (c.style & CS_BORDER) {
    e->setAlignment(align | Qt::AlignVCenter);
  } else {
    e->setAlignment(align | Qt::AlignTop);
    // The line edit keeps one pixel above its text; a field without a
    // border starts its text at its top edge, as a label does.
    e->setTextMargins(0, -1, 0, 0);
  }
  if (readOnly) ApplyReadOnlyLook(e);
  QObject::connect(e, &QLineEdit::textEdited, [this, id](const QString&) { Notify(id, EN_CHANGE); });
  return e;
}

QWidget* QtDialogView::BuildProgressBar() {
  auto* p = new QProgressBar(top_.get());
  p->setRange(0, 100);
  p->setValue(0);
  p->setTextVisible(false);
  return p;
}

QWidget* QtDialogView::BuildStaticIcon(const ControlTemplate& c, QRect& r) {
  auto* l = new QLabel(top_.get());
  // An icon control takes the icon's own size.
  r.setSize(QSize(32, 32));
  QIcon icon = FindIcon(c.iconId);
  if (!icon.isNull()) l->setPixmap(icon.pixmap(32, 32));
  return l;
}

void QtDialogView::Show(bool focusFirst) {
  top_->show();
  top_->activateWindow();
  if (focusFirst) FocusFirstTabStop();
}

void QtDialogView::Notify(int id, unsigned code) {
  if (programmatic_ > 0) return;
  owner_.SendMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), code), 0);
}

QtDialogView::Control* QtDialogView::Find(int id) {
  if (id == kUnaddressedId) return nullptr;
  for (Control& c : controls_)
    if (c.tmpl->id == id) return &c;
  return nullptr;
}

const QtDialogView::Control* QtDialogView::Find(int id) const { return const_cast<QtDialogView*>(this)->Find(id); }

QWidget* QtDialogView::ItemWidget(int id) const {
  const Control* c = Find(id);
  return c ? c->widget : nullptr;
}

// ---------------------------------------------------------------- controls

std::string QtDialogView::Text(int id) const {
  const Control* c = Find(id);
  if (!c) return {};
  QWidget* w = c->widget;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return ToCp932(e->text());
  if (auto* e = qobject_cast<QTextEdit*>(w)) return ToCp932(DisplayToEdit(e->toPlainText()));
  if (auto* cb = qobject_cast<QComboBox*>(w)) return ToCp932(cb->currentText());
  return ToCp932(c->text);
}

void QtDialogView::SetText(int id, std::string_view cp932) {
  Control* c = Find(id);
  if (!c) return;
  ProgrammaticChange change(programmatic_);
  QString text = FromCp932(cp932);
  c->text = text;
  QWidget* w = c->widget;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
  } else if (auto* e2 = qobject_cast<QTextEdit*>(w)) {
    e2->setPlainText(EditToDisplay(text));
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    cb->setEditText(text);
  } else if (auto* b = qobject_cast<QPushButton*>(w)) {
    b->setText(text);
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(text);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    if (c->tmpl->kind == ControlKind::StaticText)
      l->setText((c->tmpl->style & CS_NO_PREFIX) ? text : WithoutAccessMarker(text));
  }
}

void QtDialogView::Enable(int id, bool enable) {
  if (Control* c = Find(id)) c->widget->setEnabled(enable);
}

bool QtDialogView::IsEnabled(int id) const {
  const Control* c = Find(id);
  return c && c->widget->isEnabled();
}

void QtDialogView::SetVisible(int id, bool visible) {
  if (Control* c = Find(id)) c->widget->setVisible(visible);
}

bool QtDialogView::IsVisible(int id) const {
  const Control* c = Find(id);
  return c && !c->widget->isHidden();
}

void QtDialogView::Focus(int id) {
  if (Control* c = Find(id)) c->widget->setFocus(Qt::OtherFocusReason);
}

int QtDialogView::FocusedId() const {
  QWidget* f = top_->focusWidget();
  if (!f) return 0;
  for (const Control& c : controls_)
    if (c.widget == f || c.widget->isAncestorOf(f)) return c.tmpl->id;
  return 0;
}

void QtDialogView::SetDefaultId(int id) {
  defaultId_ = id;
  for (Control& c : controls_)
    if (auto* b = qobject_cast<QPushButton*>(c.widget)) b->setDefault(c.tmpl->id == id);
}

void QtDialogView::FocusFirstTabStop() {
  for (const Control& c : controls_) {
    if (!(c.tmpl->style & CS_TAB_STOP) || c.widget->focusPolicy() == Qt::NoFocus) continue;
    if (!c.widget->isEnabled() || c.widget->isHidden()) continue;
    c.widget->setFocus(Qt::TabFocusReason);
    return;
  }
}

// ---------------------------------------------------------------- combo boxes

namespace {
QComboBox* ComboOf(QWidget* w) { return qobject_cast<QComboBox*>(w); }
}  // namespace

int QtDialogView::ComboAdd(int id, std::string_view cp932) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb) return -1;
  ProgrammaticChange change(programmatic_);
  // Adding an entry selects nothing and leaves the edit field alone.
  QString edit = cb->currentText();
  int current = cb->currentIndex();
  cb->addItem(FromCp932(cp932));
  if (current < 0) {
    cb->setCurrentIndex(-1);
    cb->setEditText(edit);
  }
  return cb->count() - 1;
}

bool QtDialogView::ComboDelete(int id, int index) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb || index < 0 || index >= cb->count()) return false;
  ProgrammaticChange change(programmatic_);
  QString edit = cb->currentText();
  int current = cb->currentIndex();
  cb->removeItem(index);
  if (current == index || current < 0) {
    cb->setCurrentIndex(-1);
    cb->setEditText(edit);
  }
  return true;
}

void QtDialogView::ComboReset(int id) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb) return;
  ProgrammaticChange change(programmatic_);
  cb->clear();
  cb->setCurrentIndex(-1);
  cb->clearEditText();
}

int QtDialogView::ComboCount(int id) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  return cb ? cb->count() : 0;
}

int QtDialogView::ComboSelection(int id) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  return cb ? cb->currentIndex() : -1;
}

bool QtDialogView::ComboSelect(int id, int index) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb || index < -1 || index >= cb->count()) return false;
  ProgrammaticChange change(programmatic_);
  cb->setCurrentIndex(index);
  if (index < 0)
    cb->clearEditText();
  else
    cb->setEditText(cb->itemText(index));
  return true;
}

std::string QtDialogView::ComboEntry(int id, int index) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb || index < 0 || index >= cb->count()) return {};
  return ToCp932(cb->itemText(index));
}

int QtDialogView::ComboFindExact(int id, std::string_view cp932) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb) return -1;
  QString text = FromCp932(cp932);
  for (int i = 0; i < cb->count(); ++i)
    if (cb->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// ---------------------------------------------------------------- progress

void QtDialogView::SetProgress(int id, int pos) {
  Control* c = Find(id);
  if (auto* p = c ? qobject_cast<QProgressBar*>(c->widget) : nullptr) p->setValue(std::clamp(pos, 0, 100));
}

int QtDialogView::Progress(int id) const {
  const Control* c = Find(id);
  auto* p = c ? qobject_cast<QProgressBar*>(c->widget) : nullptr;
  return p ? p->value() : 0;
}

// ---------------------------------------------------------------- window

void QtDialogView::SetIcon(int iconId) { top_->setWindowIcon(FindIcon(iconId)); }

void QtDialogView::SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) {
  menuText_ = FromCp932(cp932Text);
  menuCommand_ = commandId;
}

// Desktop window managers do not let a program add to the title bar's
// menu; the context menu (right click, the Menu key, Shift+F10) stands in
// for the system menu and posts the same system command.
void QtDialogView::OnContextMenu(const QPoint& globalPos) {
  if (menuText_.isEmpty()) return;
  if (!menu_) {
    menu_ = new QMenu(top_.get());
    // As the item is appended to a system menu: a separator, then the item.
    menu_->addSeparator();
    QAction* item = menu_->addAction(menuText_);
    const unsigned command = menuCommand_;
    QObject::connect(item, &QAction::triggered, [this, command] { owner_.PostMessage(WM_SYSCOMMAND, command, 0); });
  }
  menu_->popup(globalPos);
}

// ---------------------------------------------------------------- keys

void QtDialogView::DeliverInput(unsigned msg, WParam, LParam lParam) {
  ui_.DeliverInput(msg, lParam, [this](unsigned m, const QKeyEvent& e) { return PreTranslateKey(m, e); });
}

bool QtDialogView::TryAccessKey(int key) {
  if (!((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))) return false;
  const QChar wanted(key);
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    Control& c = controls_[i];
    if (c.widget->isHidden() || !c.widget->isEnabled()) continue;
    if (c.tmpl->kind == ControlKind::PushButton) {
      if (AccessKeyOf(c.text) != wanted) continue;
      static_cast<QPushButton*>(c.widget)->click();
      return true;
    }
    if (c.tmpl->kind == ControlKind::StaticText && !(c.tmpl->style & CS_NO_PREFIX) && AccessKeyOf(c.text) == wanted) {
      // A label's access key moves the focus to the next control that takes it.
      for (std::size_t j = i + 1; j < controls_.size(); ++j) {
        QWidget* next = controls_[j].widget;
        if ((controls_[j].tmpl->style & CS_TAB_STOP) && next->isEnabled() && !next->isHidden()) {
          next->setFocus(Qt::ShortcutFocusReason);
          return true;
        }
      }
      return true;
    }
  }
  return false;
}

bool QtDialogView::PreTranslateKey(unsigned msg, const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || QApplication::activePopupWidget()) return false;
  if (msg == WM_SYSKEYDOWN) return TryAccessKey(event.key());
  if (msg == WM_KEYDOWN && event.modifiers() == Qt::NoModifier) {
    QWidget* f = top_->focusWidget();
    if (f && IsTextInput(f)) return false;
    return TryAccessKey(event.key());
  }
  return false;
}

bool QtDialogView::OnUnhandledKey(QKeyEvent& event) {
  const int key = event.key();
  const auto mods = event.modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    int id = defaultId_;
    QWidget* f = top_->focusWidget();
    for (const Control& c : controls_)
      if (c.widget == f && c.tmpl->kind == ControlKind::PushButton) id = c.tmpl->id;
    if (const Control* c = Find(id); c && (!c->widget->isEnabled() || c->widget->isHidden())) return true;
    owner_.SendMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), BN_CLICKED), 0);
    return true;
  }
  if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    const Control* cancel = Find(IDCANCEL);
    if (cancel && !cancel->widget->isEnabled()) return true;
    owner_.SendMessage(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
    return true;
  }
  if ((key == Qt::Key_Menu && mods == Qt::NoModifier) || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    QWidget* f = top_->focusWidget();
    QWidget* at = f ? f : top_.get();
    OnContextMenu(at->mapToGlobal(QPoint(at->width() / 2, at->height() / 2)));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- access

QWidget* QtItemWidget(const Dialog& dialog, int id) {
  auto* view = dynamic_cast<QtDialogView*>(dialog.View());
  return view ? view->ItemWidget(id) : nullptr;
}

QWidget* QtWidgetOf(const UiWindow& window) {
  if (auto* dialog = dynamic_cast<const Dialog*>(&window)) {
    auto* view = dynamic_cast<QtDialogView*>(dialog->View());
    return view ? view->Widget() : nullptr;
  }
  if (auto* box = dynamic_cast<const MessageBoxWindow*>(&window)) return box->Widget();
  return nullptr;
}

}  // namespace platform::ui
