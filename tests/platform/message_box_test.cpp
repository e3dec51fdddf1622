#include <gtest/gtest.h>

#include "platform/message_box.h"

using namespace platform;

namespace {

TEST(MessageBoxes, IconRuleAndDefaultAnswers) {
  struct Case {
    unsigned type;
    BoxIcon icon;
    int defaultAnswer;
  } cases[] = {
      {MB_OK, BoxIcon::Exclamation, IDOK},
      {MB_OKCANCEL, BoxIcon::Exclamation, IDOK},
      {MB_YESNO, BoxIcon::Question, IDYES},
      {MB_YESNOCANCEL, BoxIcon::Question, IDYES},
      {MB_OK | MB_ICONASTERISK, BoxIcon::Information, IDOK},
      {MB_YESNO | MB_ICONEXCLAMATION, BoxIcon::Exclamation, IDYES},
      {MB_OK | MB_ICONHAND, BoxIcon::Stop, IDOK},
  };
  HeadlessMessageBoxes boxes;
  SetMessageBoxBackend(&boxes);
  SetApplicationTitle("QTN5570 \x91\xCE\x8D\xF4\x83\x63\x81\x5B\x83\x8B");
  for (const auto& c : cases) {
    EXPECT_EQ(EffectiveIcon(c.type), c.icon) << c.type;
    EXPECT_EQ(ShowMessageBox("text", c.type), c.defaultAnswer) << c.type;
  }
  ASSERT_EQ(boxes.Shown().size(), std::size(cases));
  EXPECT_EQ(boxes.Shown()[2].icon, BoxIcon::Question);
  EXPECT_EQ(boxes.Shown()[2].caption, ApplicationTitle());
  SetMessageBoxBackend(nullptr);
}

TEST(MessageBoxes, AnswerFunctionDecides) {
  HeadlessMessageBoxes boxes([](const BoxRequest&) { return IDNO; });
  SetMessageBoxBackend(&boxes);
  EXPECT_EQ(ShowMessageBox("q?", MB_YESNO), IDNO);
  SetMessageBoxBackend(nullptr);
}

}  // namespace
