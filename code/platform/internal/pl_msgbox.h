// What the testing library sets for the message boxes: answers given in place of a
// person's, and a count of the boxes shown.
#pragma once

// Answers still to give (IDOK, IDCANCEL ...), the first in [0]; each box takes one.
constexpr int PL_MSGBOX_ANSWERS = 8;
extern int pl_MsgBoxAnswers[PL_MSGBOX_ANSWERS];
extern int pl_MsgBoxAnswerCount;
// Boxes shown since the count was last cleared.
extern int pl_MsgBoxShown;
