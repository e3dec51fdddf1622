#include "platform/ui/dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>

#include <cmath>

#include "platform/codepage.h"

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

class ProgrammaticChange {
 public:
  explicit ProgrammaticChange(int& depth) : depth_(depth) { ++depth_; }
  ~ProgrammaticChange() { --depth_; }
  ProgrammaticChange(const ProgrammaticChange&) = delete;
  ProgrammaticChange& operator=(const ProgrammaticChange&) = delete;

 private:
  int& depth_;
};

}  // namespace

// ---------------------------------------------------------------- exchange

void DataExchange::Text(int id, std::string& member) {
  if (save_) {
    member = dialog_.GetItemText(id);
    return;
  }
  const ControlTemplate* c = dialog_.ItemTemplate(id);
  if (c && c->kind == ControlKind::ComboBox) {
    // Only an entry equal to the text is selected. Selecting the first entry
    // that merely begins with it would show, and on the next pull use, another
    // router's address: "10.0.0.1" would become a listed "10.0.0.12".
    if (dialog_.ComboSelectExact(id, member) < 0) {
      dialog_.ComboSetCurSel(id, -1);
      dialog_.SetItemText(id, member);
    }
    return;
  }
  dialog_.SetItemText(id, member);
}

// ---------------------------------------------------------------- metrics

QFont Dialog::TemplateFont(const DialogTemplate& tmpl) {
  QFont font(FaceFor(tmpl.fontFace));
  // Points at 96 pixels per inch, as the templates were laid out.
  font.setPixelSize(MulDiv(tmpl.fontPoints, 96, 72));
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QSize Dialog::BaseUnits(const QFont& font) {
  QFontMetrics fm(font);
  int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return QSize((width / 26 + 1) / 2, fm.height());
}

QRect Dialog::MapDialogRect(const QRect& du, QSize base) {
  int left = MulDiv(du.x(), base.width(), 4);
  int right = MulDiv(du.x() + du.width(), base.width(), 4);
  int top = MulDiv(du.y(), base.height(), 8);
  int bottom = MulDiv(du.y() + du.height(), base.height(), 8);
  return QRect(left, top, right - left, bottom - top);
}

// ---------------------------------------------------------------- dialog

Dialog::Dialog(const DialogTemplate& tmpl, MessageQueue& queue) : UiWindow(queue), tmpl_(tmpl) {}

Dialog::~Dialog() {
  while (waitCursor_ > 0) EndWaitCursor();
  Destroy();
}

void Dialog::Create() {
  auto top = std::make_unique<TopLevelWidget>(*this);
  QWidget* w = top.get();
  QFont font = TemplateFont(tmpl_);
  QSize base = BaseUnits(font);
  w->setFont(font);
  w->setWindowTitle(FromCp932(tmpl_.caption));
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tmpl_.style & DS_SYSTEM_MENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  w->setWindowFlags(flags);
  w->setWindowModality(Qt::ApplicationModal);
  w->setFixedSize(MapDialogRect(QRect(0, 0, tmpl_.width, tmpl_.height), base).size());
  QFontMetrics fm(font);

  defaultId_ = IDOK;
  bool defaultSet = false;
  controls_.clear();
  for (const ControlTemplate& c : tmpl_.controls) {
    QRect r = MapDialogRect(QRect(c.x, c.y, c.width, c.height), base);
    QString text = FromCp932(c.text);
    QWidget* cw = nullptr;
    const int id = c.id;
    switch (c.kind) {
      case ControlKind::PushButton: {
        auto* b = new QPushButton(text, w);
        b->setAutoDefault(false);
        if (c.style & CS_DEFAULT_BUTTON) {
          b->setDefault(true);
          if (!defaultSet) defaultId_ = id;
          defaultSet = true;
        }
        QObject::connect(b, &QPushButton::clicked, [this, id] { Notify(id, BN_CLICKED); });
        cw = b;
        break;
      }
      case ControlKind::StaticText: {
        auto* l = new QLabel(w);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        Qt::Alignment a = Qt::AlignTop | Qt::AlignLeft;
        if (c.style & CS_ALIGN_CENTER) a = Qt::AlignTop | Qt::AlignHCenter;
        if (c.style & CS_ALIGN_RIGHT) a = Qt::AlignTop | Qt::AlignRight;
        l->setAlignment(a);
        QString shown = (c.style & CS_NO_PREFIX) ? text : WithoutAccessMarker(text);
        l->setText(shown);
        // The stand-in face is wider than the templates' face in Latin
        // letters: a one-line label that would not fit grows away from its
        // alignment edge (inside the window) instead of losing its end.
        if (r.height() < 2 * fm.height() && !shown.contains(u'\n')) {
          l->setWordWrap(false);
          int need = fm.horizontalAdvance(shown) + 1;
          int clientWidth = w->width();
          if (need > r.width()) {
            int grow = need - r.width();
            if (c.style & CS_ALIGN_RIGHT) r.setLeft(std::max(0, r.left() - grow));
            else if (c.style & CS_ALIGN_CENTER) r.adjust(-std::min(r.left(), grow / 2), 0, grow - grow / 2, 0);
            else r.setRight(std::min(clientWidth - 1, r.right() + grow));
          }
        }
        cw = l;
        break;
      }
      case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, w);
        // A frame only: clicks go to what lies inside it.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        cw = g;
        break;
      }
      case ControlKind::ComboBox: {
        auto* cb = new QComboBox(w);
        cb->setEditable(true);
        cb->setInsertPolicy(QComboBox::NoInsert);
        cb->setCompleter(nullptr);
        cb->setDuplicatesEnabled(true);
        int closed = fm.height() + 8;
        int itemHeight = std::max(1, fm.height() + 2);
        cb->setMaxVisibleItems(std::max(1, (r.height() - closed) / itemHeight));
        r.setHeight(closed);
        cb->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
        QObject::connect(cb, &QComboBox::activated, [this, id](int) { Notify(id, CBN_SELCHANGE); });
        QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, [this, id](const QString&) { Notify(id, CBN_EDITCHANGE); });
        cw = cb;
        break;
      }
      case ControlKind::Edit: {
        const bool readOnly = c.style & CS_READ_ONLY;
        if (c.style & CS_MULTI_LINE) {
          auto* e = new QTextEdit(w);
          e->setAcceptRichText(false);
          e->setReadOnly(readOnly);
          e->setTabChangesFocus(true);
          e->setContextMenuPolicy(Qt::NoContextMenu);
          e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
          e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
          e->document()->setDocumentMargin(1);
          if (!(c.style & CS_BORDER)) e->setFrameShape(QFrame::NoFrame);
          QTextOption option = e->document()->defaultTextOption();
          Qt::Alignment a = Qt::AlignLeft;
          if (c.style & CS_ALIGN_CENTER) a = Qt::AlignHCenter;
          if (c.style & (CS_ALIGN_RIGHT | CS_EX_RIGHT)) a = Qt::AlignRight;
          option.setAlignment(a);
          e->document()->setDefaultTextOption(option);
          // Unwrapped lines only for left-aligned fields that scroll sideways.
          bool wrap = !(c.style & CS_AUTO_HSCROLL) || a != Qt::AlignLeft;
          e->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
          if (readOnly) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, p.color(QPalette::Window));
            e->setPalette(p);
          }
          QObject::connect(e, &QTextEdit::textChanged, [this, id] {
            if (programmatic_ == 0) Notify(id, EN_CHANGE);
          });
          cw = e;
        } else {
          auto* e = new QLineEdit(w);
          e->setReadOnly(readOnly);
          e->setFrame(c.style & CS_BORDER);
          e->setContextMenuPolicy(Qt::NoContextMenu);
          if (c.style & CS_PASSWORD) e->setEchoMode(QLineEdit::Password);
          Qt::Alignment a = Qt::AlignLeft;
          if (c.style & CS_ALIGN_CENTER) a = Qt::AlignHCenter;
          if (c.style & (CS_ALIGN_RIGHT | CS_EX_RIGHT)) a = Qt::AlignRight;
          e->setAlignment(a | Qt::AlignVCenter);
          if (readOnly) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, p.color(QPalette::Window));
            e->setPalette(p);
          }
          QObject::connect(e, &QLineEdit::textEdited, [this, id](const QString&) { Notify(id, EN_CHANGE); });
          cw = e;
        }
        break;
      }
      case ControlKind::ProgressBar: {
        auto* p = new QProgressBar(w);
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(false);
        cw = p;
        break;
      }
      case ControlKind::StaticIcon: {
        auto* l = new QLabel(w);
        // An icon control takes the icon's own size.
        r.setSize(QSize(32, 32));
        QIcon icon = FindIcon(c.iconId);
        if (!icon.isNull()) l->setPixmap(icon.pixmap(32, 32));
        cw = l;
        break;
      }
    }
    cw->setGeometry(r);
    if (c.kind == ControlKind::StaticText || c.kind == ControlKind::GroupBox || c.kind == ControlKind::ProgressBar ||
        c.kind == ControlKind::StaticIcon)
      cw->setFocusPolicy(Qt::NoFocus);
    else
      cw->setFocusPolicy((c.style & CS_TAB_STOP) ? Qt::StrongFocus : Qt::ClickFocus);
    if (c.style & CS_DISABLED) cw->setEnabled(false);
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
  if (iconId_) w->setWindowIcon(FindIcon(iconId_));
  AttachWidget(std::move(top));
}

void Dialog::Destroy() {
  menu_ = nullptr;  // a child of the top-level widget
  controls_.clear();
  DestroyWidget();
}

int Dialog::DoModal() {
  if (!QtUi::Current() || IsOpen()) return -1;
  Create();
  bool focus = OnInitDialog();
  int result;
  if (IsOpen()) {
    QWidget* w = Widget();
    w->show();
    w->activateWindow();
    if (focus) FocusFirstTabStop();
  }
  result = RunModalLoop();
  Destroy();
  // The window is gone: so are its queued messages and its timers.
  Queue().Forget(this);
  return result;
}

void Dialog::EndDialog(int result) { EndModalLoop(result); }

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

void Dialog::OnCommand(int id, unsigned code) {
  if (code != BN_CLICKED) return;
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
}

void Dialog::OnClose() {
  const Control* cancel = Find(IDCANCEL);
  if (cancel && !cancel->widget->isEnabled()) return;
  SendMessage(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
}

void Dialog::Notify(int id, unsigned code) {
  if (programmatic_ > 0 || !IsOpen()) return;
  SendMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), code), 0);
}

Dialog::Control* Dialog::Find(int id) {
  if (id == kUnaddressedId) return nullptr;
  for (Control& c : controls_)
    if (c.tmpl->id == id) return &c;
  return nullptr;
}

const Dialog::Control* Dialog::Find(int id) const { return const_cast<Dialog*>(this)->Find(id); }

QWidget* Dialog::ItemWidget(int id) const {
  const Control* c = Find(id);
  return c ? c->widget : nullptr;
}

std::string Dialog::Caption() const { return tmpl_.caption; }

std::string Dialog::GetItemText(int id) const {
  const Control* c = Find(id);
  if (!c) return {};
  QWidget* w = c->widget;
  if (auto* e = qobject_cast<QLineEdit*>(w)) return ToCp932(e->text());
  if (auto* e = qobject_cast<QTextEdit*>(w)) return ToCp932(DisplayToEdit(e->toPlainText()));
  if (auto* cb = qobject_cast<QComboBox*>(w)) return ToCp932(cb->currentText());
  return ToCp932(c->text);
}

void Dialog::SetItemText(int id, std::string_view cp932) {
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

void Dialog::EnableItem(int id, bool enable) {
  if (Control* c = Find(id)) c->widget->setEnabled(enable);
}

bool Dialog::IsItemEnabled(int id) const {
  const Control* c = Find(id);
  return c && c->widget->isEnabled();
}

void Dialog::ShowItem(int id, bool show) {
  if (Control* c = Find(id)) c->widget->setVisible(show);
}

bool Dialog::IsItemVisible(int id) const {
  const Control* c = Find(id);
  return c && !c->widget->isHidden();
}

void Dialog::SetFocusTo(int id) {
  Control* c = Find(id);
  if (!c) return;
  c->widget->setFocus(Qt::OtherFocusReason);
}

int Dialog::FocusedItem() const {
  if (!IsOpen()) return 0;
  QWidget* f = Widget()->focusWidget();
  if (!f) return 0;
  for (const Control& c : controls_)
    if (c.widget == f || c.widget->isAncestorOf(f)) return c.tmpl->id;
  return 0;
}

void Dialog::SetDefaultId(int id) {
  defaultId_ = id;
  for (Control& c : controls_)
    if (auto* b = qobject_cast<QPushButton*>(c.widget)) b->setDefault(c.tmpl->id == id);
}

void Dialog::FocusFirstTabStop() {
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

int Dialog::ComboAddString(int id, std::string_view cp932) {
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

bool Dialog::ComboDeleteString(int id, int index) {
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

void Dialog::ComboResetContent(int id) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb) return;
  ProgrammaticChange change(programmatic_);
  cb->clear();
  cb->setCurrentIndex(-1);
  cb->clearEditText();
}

int Dialog::ComboCount(int id) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  return cb ? cb->count() : 0;
}

int Dialog::ComboGetCurSel(int id) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  return cb ? cb->currentIndex() : -1;
}

bool Dialog::ComboSetCurSel(int id, int index) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb || index < -1 || index >= cb->count()) return false;
  ProgrammaticChange change(programmatic_);
  cb->setCurrentIndex(index);
  if (index < 0) cb->clearEditText();
  return true;
}

std::string Dialog::ComboGetString(int id, int index) const {
  const Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb || index < 0 || index >= cb->count()) return {};
  return ToCp932(cb->itemText(index));
}

int Dialog::ComboSelectExact(int id, std::string_view cp932Text) {
  Control* c = Find(id);
  QComboBox* cb = c ? ComboOf(c->widget) : nullptr;
  if (!cb) return -1;
  QString text = FromCp932(cp932Text);
  for (int i = 0; i < cb->count(); ++i) {
    if (cb->itemText(i).compare(text, Qt::CaseInsensitive) != 0) continue;
    ProgrammaticChange change(programmatic_);
    cb->setCurrentIndex(i);
    cb->setEditText(cb->itemText(i));
    return i;
  }
  return -1;
}

// ---------------------------------------------------------------- progress

void Dialog::SetProgressPos(int id, int pos) {
  Control* c = Find(id);
  if (auto* p = c ? qobject_cast<QProgressBar*>(c->widget) : nullptr) p->setValue(std::clamp(pos, 0, 100));
}

int Dialog::GetProgressPos(int id) const {
  const Control* c = Find(id);
  auto* p = c ? qobject_cast<QProgressBar*>(c->widget) : nullptr;
  return p ? p->value() : 0;
}

// ---------------------------------------------------------------- the rest

bool Dialog::UpdateData(bool save) {
  if (!IsOpen()) return false;
  DataExchange dx(*this, save);
  DoDataExchange(dx);
  return true;
}

void Dialog::BeginWaitCursor() {
  ++waitCursor_;
  if (QtUi* ui = QtUi::Current()) ui->BeginWaitCursor();
}

void Dialog::EndWaitCursor() {
  if (waitCursor_ == 0) return;
  --waitCursor_;
  if (QtUi* ui = QtUi::Current()) ui->EndWaitCursor();
}

void Dialog::SetWindowIcon(int iconId) {
  iconId_ = iconId;
  if (IsOpen()) Widget()->setWindowIcon(FindIcon(iconId));
}

bool Dialog::SetSystemMenuItem(std::string_view cp932Text, unsigned commandId) {
  if (!(tmpl_.style & DS_SYSTEM_MENU)) return false;
  menuText_ = FromCp932(cp932Text);
  menuCommand_ = commandId;
  return true;
}

void Dialog::OnContextMenu(const QPoint& globalPos) {
  if (menuText_.isEmpty() || !IsOpen()) return;
  if (!menu_) {
    menu_ = new QMenu(Widget());
    QAction* item = menu_->addAction(menuText_);
    QObject::connect(item, &QAction::triggered, [this] { PostMessage(WM_SYSCOMMAND, menuCommand_, 0); });
  }
  menu_->popup(globalPos);
}

bool Dialog::TryAccessKey(int key) {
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

bool Dialog::PreTranslateKey(unsigned msg, const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress || !IsOpen() || QApplication::activePopupWidget()) return false;
  if (msg == WM_SYSKEYDOWN) return TryAccessKey(event.key());
  if (msg == WM_KEYDOWN && event.modifiers() == Qt::NoModifier) {
    QWidget* f = Widget()->focusWidget();
    if (f && IsTextInput(f)) return false;
    return TryAccessKey(event.key());
  }
  return false;
}

bool Dialog::OnUnhandledKey(QKeyEvent& event) {
  const int key = event.key();
  const auto mods = event.modifiers() & ~Qt::KeypadModifier;
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
    int id = defaultId_;
    QWidget* f = Widget()->focusWidget();
    for (const Control& c : controls_)
      if (c.widget == f && c.tmpl->kind == ControlKind::PushButton) id = c.tmpl->id;
    if (const Control* c = Find(id); c && (!c->widget->isEnabled() || c->widget->isHidden())) return true;
    SendMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(id), BN_CLICKED), 0);
    return true;
  }
  if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
    const Control* cancel = Find(IDCANCEL);
    if (cancel && !cancel->widget->isEnabled()) return true;
    SendMessage(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
    return true;
  }
  if ((key == Qt::Key_Menu && mods == Qt::NoModifier) || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    QWidget* f = Widget()->focusWidget();
    QWidget* at = f ? f : Widget();
    OnContextMenu(at->mapToGlobal(QPoint(at->width() / 2, at->height() / 2)));
    return true;
  }
  return false;
}

}  // namespace platform::ui
