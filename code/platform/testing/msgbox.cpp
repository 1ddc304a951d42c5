// The tests' answers to message boxes.
#include "platform/testing/msgbox.h"

#include "platform/internal/pl_msgbox.h"

void PlTestMsgBox_Answer(int id) {
    // An answer beyond PL_MSGBOX_ANSWERS is dropped without notice; MessageBox takes the oldest
    // one from index 0.
    if (pl_MsgBoxAnswerCount < PL_MSGBOX_ANSWERS) pl_MsgBoxAnswers[pl_MsgBoxAnswerCount++] = id;
}

void PlTestMsgBox_Reset() {
    pl_MsgBoxAnswerCount = 0;
    pl_MsgBoxShown = 0;
}

int PlTestMsgBox_Shown() { return pl_MsgBoxShown; }
