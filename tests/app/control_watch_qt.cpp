// Watching controls on the Qt backend: the widgets' own change signals.
#include <QLineEdit>
#include <QProgressBar>

#include "control_watch.h"
#include "platform/qt/qt_dialog.h"

namespace apptest {

bool WatchText(const platform::ui::Dialog& dialog, int id, std::function<void(const std::string&)> changed) {
  // qobject_cast gives null both when the id has no widget and when that widget is not a
  // QLineEdit, so either case answers false.
  auto* edit = qobject_cast<QLineEdit*>(platform::ui::QtItemWidget(dialog, id));
  if (!edit) return false;
  // textChanged fires for changes by the program and by the operator alike; the lambda owns the
  // callback, and toStdString hands it UTF-8.
  QObject::connect(edit, &QLineEdit::textChanged,
                   [changed = std::move(changed)](const QString& t) { changed(t.toStdString()); });
  return true;
}

bool WatchProgress(const platform::ui::Dialog& dialog, int id, std::function<void(int)> changed) {
  // The same pattern for a progress bar: valueChanged passes each new position straight to the
  // callback.
  auto* bar = qobject_cast<QProgressBar*>(platform::ui::QtItemWidget(dialog, id));
  if (!bar) return false;
  QObject::connect(bar, &QProgressBar::valueChanged, [changed = std::move(changed)](int v) { changed(v); });
  return true;
}

}  // namespace apptest
