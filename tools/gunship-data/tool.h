// Sub-commands of the content tool. Each returns the process exit code: 0 done,
// 1 failed (the reason is printed), 2 bad usage.
#pragma once
#include <filesystem>

int tool_Build(int argc, char** argv);

// `pff create|list|extract`: PFF archives.
int tool_Pff(int argc, char** argv);
// Content build step: content/ravero/ packed into ravero.pff.
int tool_BuildGameArchive(const std::filesystem::path& src, const std::filesystem::path& out);
