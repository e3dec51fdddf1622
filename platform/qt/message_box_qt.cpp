#include "platform/qt/message_box_qt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace platform::ui {

namespace {

QStyle::StandardPixmap PixmapOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Stop: return QStyle::SP_MessageBoxCritical;
    case BoxIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case BoxIcon::Information: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_MessageBoxWarning;
  }
}

std::vector<std::pair<int, QString>> ButtonsOf(unsigned type) {
  const QString ok = QStringLiteral("OK");
  const QString cancel = QString::fromUtf8("キャンセル");
  const QString yes = QString::fromUtf8("はい(&Y)");
  const QString no = QString::fromUtf8("いいえ(&N)");
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, ok}, {IDCANCEL, cancel}};
    case MB_YESNOCANCEL: return {{IDYES, yes}, {IDNO, no}, {IDCANCEL, cancel}};
    case MB_YESNO: return {{IDYES, yes}, {IDNO, no}};
    default: return {{IDOK, ok}};
  }
}

}  // namespace

MessageBoxWindow::MessageBoxWindow(MessageQueue& queue, const BoxRequest& request)
    : UiWindow(queue), request_(request) {}

MessageBoxWindow::~MessageBoxWindow() {
  buttons_.clear();
  DestroyWidget();
}

int MessageBoxWindow::EscapeAnswer() const {
  auto ids = Buttons();
  if (std::find(ids.begin(), ids.end(), IDCANCEL) != ids.end()) return IDCANCEL;
  if (ids.size() == 1 && ids[0] == IDOK) return IDOK;
  return 0;
}

void MessageBoxWindow::DestroyWidget() {
  if (!widget_) return;
  if (QtUi* ui = QtUi::Current()) ui->Unregister(widget_.get());
  widget_->hide();
  widget_.reset();
}

void MessageBoxWindow::DeliverInput(unsigned msg, WParam, LParam lParam) {
  if (QtUi* ui = QtUi::Current())
    ui->DeliverInput(msg, lParam, [this](unsigned m, const QKeyEvent& e) { return PreTranslateKey(m, e); });
}

int MessageBoxWindow::Run() {
  ResetModalLoop();
  widget_ = std::make_unique<TopLevelWidget>(*this);
  QWidget* w = widget_.get();
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  w->setFont(font);
  w->setWindowTitle(FromCp932(request_.caption));
  auto specs = ButtonsOf(request_.type);
  bool closable = false;
  for (const auto& [id, text] : specs) closable |= (id == IDOK || id == IDCANCEL);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (closable) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  w->setWindowFlags(flags);
  w->setWindowModality(Qt::ApplicationModal);

  auto* outer = new QVBoxLayout(w);
  outer->setContentsMargins(16, 16, 16, 12);
  outer->setSpacing(16);
  auto* body = new QHBoxLayout;
  body->setSpacing(14);
  auto* icon = new QLabel(w);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(w->style()->standardIcon(PixmapOf(request_.icon), nullptr, w).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  body->addWidget(icon, 0, Qt::AlignTop);
  auto* text = new QLabel(FromCp932(request_.text), w);
  text->setObjectName(QStringLiteral("text"));
  text->setTextFormat(Qt::PlainText);
  text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  body->addWidget(text, 1);
  outer->addLayout(body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  buttons_.clear();
  for (const auto& [id, label] : specs) {
    auto* b = new QPushButton(label, w);
    b->setAutoDefault(false);
    b->setMinimumWidth(88);
    b->setFocusPolicy(Qt::StrongFocus);
    const int buttonId = id;
    QObject::connect(b, &QPushButton::clicked,
                     [this, buttonId] { SendMessage(WM_COMMAND, MakeWParam(static_cast<unsigned>(buttonId), BN_CLICKED), 0); });
    row->addWidget(b);
    buttons_.emplace_back(id, b);
  }
  row->addStretch(1);
  outer->addLayout(row);
  buttons_.front().second->setDefault(true);
  w->setFixedSize(w->sizeHint().expandedTo(QSize(240, 0)));
  if (QtUi* ui = QtUi::Current()) ui->Register(w, this);

  w->show();
  w->activateWindow();
  buttons_.front().second->setFocus(Qt::OtherFocusReason);
  QtUi* ui = QtUi::Current();
  if (ui) ui->BoxOpened();
  int result = RunModalLoop();
  if (ui && ui == QtUi::Current()) ui->BoxClosed();
  buttons_.clear();
  DestroyWidget();
  Queue().Forget(this);
  if (result < 0) {
    // A quit request ended the box: the answer that starts nothing.
    int escape = EscapeAnswer();
    result = escape ? escape : IDNO;
  }
  return result;
}

std::vector<int> MessageBoxWindow::Buttons() const {
  std::vector<int> ids;
  if (buttons_.empty()) {
    for (const auto& [id, text] : ButtonsOf(request_.type)) ids.push_back(id);
  } else {
    for (const auto& [id, b] : buttons_) ids.push_back(id);
  }
  return ids;
}

QPushButton* MessageBoxWindow::Button(int id) const {
  for (const auto& [bid, b] : buttons_)
    if (bid == id) return b;
  return nullptr;
}

QString MessageBoxWindow::Text() const { return FromCp932(request_.text); }

void MessageBoxWindow::OnCommand(int id, unsigned code) {
  if (code == BN_CLICKED && Button(id)) EndModalLoop(id);
}

void MessageBoxWindow::OnClose() {
  if (int id = EscapeAnswer()) EndModalLoop(id);
}

bool MessageBoxWindow::PreTranslateKey(unsigned msg, const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  if (msg != WM_SYSKEYDOWN && !(msg == WM_KEYDOWN && event.modifiers() == Qt::NoModifier)) return false;
  const int key = event.key();
  if (key == Qt::Key_Y && Button(IDYES)) {
    Button(IDYES)->click();
    return true;
  }
  if (key == Qt::Key_N && Button(IDNO)) {
    Button(IDNO)->click();
    return true;
  }
  return false;
}

bool MessageBoxWindow::OnUnhandledKey(QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    QWidget* f = Widget() ? Widget()->focusWidget() : nullptr;
    for (const auto& [id, b] : buttons_) {
      if (b == f) {
        b->click();
        return true;
      }
    }
    buttons_.front().second->click();
    return true;
  }
  if (key == Qt::Key_Escape) {
    if (int id = EscapeAnswer()) EndModalLoop(id);
    return true;
  }
  return false;
}

int QtMessageBoxes::Show(const BoxRequest& request) {
  MessageBoxWindow box(queue_, request);
  return box.Run();
}

}  // namespace platform::ui
