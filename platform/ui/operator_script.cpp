// The operator's script and the backend-neutral readings of the operator:
// the same on every backend.
#include <chrono>
#include <cstdio>

#include "platform/ui/operator.h"

namespace platform::ui {

namespace {

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Dialog* Operator::ActiveDialog() const { return dynamic_cast<Dialog*>(Active()); }

int Operator::ActiveTemplateId() const {
  Dialog* d = ActiveDialog();
  return d && d->IsOpen() ? d->Template().id : 0;
}

// Receives the marker queued behind a step's input: when it is dispatched,
// everything the step queued before it has been served.
class Script::Marker final : public Window {
 public:
  Marker(MessageQueue& queue, bool& served) : Window(queue), served_(served) {}
  LResult WindowProc(unsigned msg, WParam, LParam) override {
    if (msg == kMessage) served_ = true;
    return 0;
  }
  static constexpr unsigned kMessage = WM_USER + 0x7F00;

 private:
  bool& served_;
};

Script::Script(UiBackend& ui, int boundMs)
    : ui_(ui), op_(ui), boundMs_(boundMs), marker_(std::make_unique<Marker>(ui.Queue(), served_)) {
  stepSince_ = NowMs();
  UiBackend::IdleHook hook;
  hook.run = [this] { return Run(); };
  hook.armed = [this] { return Armed(); };
  hook.periodMs = 50;
  hook_ = ui_.AddIdleHook(std::move(hook));
}

Script::~Script() { ui_.RemoveIdleHook(hook_); }

Script& Script::When(std::string what, Condition ready, Action act) {
  if (steps_.empty()) stepSince_ = NowMs();
  steps_.push_back(Step{std::move(what), std::move(ready), std::move(act)});
  return *this;
}

Script& Script::OnDialog(int templateId, Action act, std::string what) {
  if (what.empty()) what = "dialog " + std::to_string(templateId);
  return When(std::move(what), [templateId](Operator& op) { return op.ActiveTemplateId() == templateId; },
              std::move(act));
}

Script& Script::OnBox(Action act, std::string what) {
  if (what.empty()) what = "message box";
  return When(std::move(what), [](Operator& op) { return op.BoxActive(); }, std::move(act));
}

bool Script::Run() {
  if (!Armed()) return false;
  if (served_ && steps_.front().ready(op_)) {
    Step step = std::move(steps_.front());
    steps_.erase(steps_.begin());
    step.act(op_);
    served_ = false;
    ui_.Queue().PostInput(marker_.get(), Marker::kMessage, 0, 0);
    stepSince_ = NowMs();
    return true;
  }
  if (NowMs() - stepSince_ <= boundMs_) return false;
  failed_ = true;
  failure_ = "step \"" + steps_.front().what + "\" not reached within " + std::to_string(boundMs_) + " ms";
  if (Dialog* d = op_.ActiveDialog())
    failure_ += "; active: dialog " + std::to_string(d->Template().id);
  else if (op_.BoxActive())
    failure_ += "; active: box \"" + op_.BoxText() + "\"";
  else
    failure_ += "; no active window";
  if (onFailure_)
    onFailure_(failure_);
  else
    std::fprintf(stderr, "operator script: %s\n", failure_.c_str());
  steps_.clear();
  // End every modal loop so that the test gets its turn.
  ui_.Queue().PostQuit(1);
  return true;
}

}  // namespace platform::ui
