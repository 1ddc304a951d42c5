// Message boxes under the test's hand: the next boxes answer as the test says, whatever
// the display, and the boxes shown are counted.
#pragma once

// The next box answers `id` (IDOK, IDCANCEL ...); up to eight answers queue in order.
void PlTestMsgBox_Answer(int id);
// Forgets the queued answers and clears the count.
void PlTestMsgBox_Reset();
// Boxes shown since the last reset.
int PlTestMsgBox_Shown();
