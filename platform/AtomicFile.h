#pragma once
// Saving a file so that a failed save never destroys the old one: the data
// goes to a temporary file in the target's folder, is flushed to the disk and
// only then renamed over the target in one step.
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

// Replaces FileName with Data; the new file gets Mode. Answers false when any
// step fails: the old file is then untouched and the temporary file removed.
// Error, when given, receives a short description of the failure.
bool AtomicSaveFile(const std::filesystem::path& fileName, std::string_view data,
                    mode_t mode = 0600, std::string* error = nullptr);

// Tests only: called with the temporary file's name after it is written and
// flushed, just before the rename; answering false makes the save fail at
// that point. nullptr removes the hook.
using TAtomicSaveTestHook = bool (*)(const std::filesystem::path& tempName);
void SetAtomicSaveTestHook(TAtomicSaveTestHook hook);

// Runs the test hook, when one is set, for a save about to rename TempName;
// answers false when the hook stops the save.
bool RunAtomicSaveTestHook(const std::filesystem::path& tempName);
