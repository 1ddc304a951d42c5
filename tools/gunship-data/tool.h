// Sub-commands of the content tool. Each returns the process exit code: 0 done,
// 1 failed (the reason is printed), 2 bad usage.
#pragma once

int tool_Build(int argc, char** argv);
int tool_Img(int argc, char** argv);
