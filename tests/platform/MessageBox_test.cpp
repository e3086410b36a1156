#include "MessageBox.h"

#include <gtest/gtest.h>

#include "headless/RecordingMessageSink.h"

TEST(MessageBox, SafestButtonOfEverySet) {
  struct Case {
    uint32_t flags;
    int32_t answer;
  };
  const Case cases[] = {
      {MsgButtonsOK, MsgAnswerOK},
      {MsgButtonsOKCancel, MsgAnswerCancel},
      {MsgButtonsAbortRetryIgnore, MsgAnswerAbort},
      {MsgButtonsYesNoCancel, MsgAnswerCancel},
      {MsgButtonsYesNo, MsgAnswerNo},
      {MsgButtonsRetryCancel, MsgAnswerCancel},
      {MsgIconError | MsgButtonsYesNo, MsgAnswerNo},  // icons do not change the set
      {MsgIconInformation, MsgAnswerOK},
  };
  for (const Case& c : cases) EXPECT_EQ(SafestButton(c.flags), c.answer) << c.flags;
}

TEST(MessageBox, DefaultSinkWritesToStandardErrorAndAnswersSafely) {
  testing::internal::CaptureStderr();
  const int32_t answer = ShowSinkMessage("Error", "Grid file is not correctly formatted.",
                                         MsgIconError | MsgButtonsYesNoCancel);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Grid file is not correctly formatted.\n");
  EXPECT_EQ(answer, MsgAnswerCancel);
}

TEST(MessageBox, RecordingSinkRecordsAndAnswersFromItsScript) {
  TRecordingMessageSink sink;
  sink.Answers = {MsgAnswerYes};
  {
    TMessageSinkScope scope(&sink);
    EXPECT_EQ(ShowSinkMessage("Save", "Save changes?", MsgButtonsYesNo), MsgAnswerYes);
    EXPECT_EQ(ShowSinkMessage("Save", "Really?", MsgButtonsYesNo), MsgAnswerNo);  // script used up
  }
  ASSERT_EQ(sink.Calls.size(), 2u);
  EXPECT_EQ(sink.Calls[0].Caption, "Save");
  EXPECT_EQ(sink.Calls[0].Text, "Save changes?");
  EXPECT_EQ(sink.Calls[0].Flags, MsgButtonsYesNo);
  EXPECT_EQ(sink.Calls[1].Text, "Really?");

  // The scope put the standard-error form back.
  testing::internal::CaptureStderr();
  ShowSinkMessage("A", "B", 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "A: B\n");
  EXPECT_EQ(sink.Calls.size(), 2u);
}
