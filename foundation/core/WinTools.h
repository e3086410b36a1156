#pragma once
// Small services the editors and tools share: file names and folders, the
// temporary folder, GUID texts, message boxes built from hint-style texts,
// the drag threshold, and a TStream over a reference-counted host stream.
#include <cstdint>
#include <string>
#include <vector>

#include "Geometry.h"
#include "Streams.h"

// ---- Files

// False for "." and "..", else True.
bool IsSubDirName(const std::string& Name);

// Appends '/' when Path is not empty and does not end with one.
void AddTrailingBackslash(std::string& Path);

// Creates Dir with every missing parent; True when Dir is a folder afterwards.
bool ForceFolder(const std::string& Dir);

// $TMPDIR when it names an existing folder, else "/tmp/"; always ending in '/'.
std::string GetTempFolder();

// A folder of this user's alone, ending in '/': "$XDG_RUNTIME_DIR/Tavmir/"
// when that variable is an absolute path, else GetTempFolder() + "tavmir-" +
// the user id + "/", created with mode 0700. An existing one is taken only
// when it is a real folder (no link) owned by the user with no group or
// other access; else the answer is empty.
std::string GetPrivateTempFolder();

// Creates a new empty file with an unpredictable name, Prefix followed by six
// random characters, in GetTempFolder(), readable and writable by its owner
// only, and answers its path; empty when it cannot be created (also when
// Prefix holds a '/').
std::string CreateTempFile(const std::string& Prefix);

// A new random GUID in the registry form, "{XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}".
std::string CreateGUIDString();

// FileName when nothing of that name exists; else the first free name of the
// form base + "_" + n + extension, counting on from a "_digits" suffix of the
// base (removed) or from 2.
std::string MakeUniqueFileName(const std::string& FileName);

// FindFiles options.
constexpr uint8_t ffRelativeNames = 1;  // paths relative to Dir
constexpr uint8_t ffNoExtension = 2;    // names without their extension
constexpr uint8_t ffRecurse = 4;        // walk sub-folders too
constexpr uint8_t ffTestOnly = 8;       // answer only whether a file matches
constexpr uint8_t ffHidden = 16;        // include names starting with "."

// Adds to List the files of Dir whose upper-cased extension (from the last
// ".", dot included) is one of Exts, or every file when Exts is empty; entries
// are walked in name order ignoring case, and symbolic links to folders are
// never followed. True when a file matched; False for an empty Dir or a
// folder that cannot be read.
bool FindFiles(const std::string& Dir, const std::vector<std::string>& Exts,
               std::vector<std::string>& List, uint8_t Options);

// Moves the file (or folder) to the user's trash, silently: it stays where it
// is when it cannot be moved there.
void DeleteToRecycleBin(const std::string& FileName);

// ---- Texts and messages

// S with its first character in lower case unless the second is an upper-case
// letter (acronyms stay); ASCII letters only, S shorter than 2 unchanged.
std::string UncapitalizeFirst(const std::string& S);

// Message box with the caption before the first "|" of Msg and the text after
// it (both Msg when it holds no "|"); answers the button chosen.
int32_t ShowMessageBox(const std::string& Msg, int32_t Flags);

// Message box with the text Msg, the caption "Debug" and the information icon.
void ShowDebugMessage(const std::string& Msg);

// ---- Busy cursor

// A nesting pair around long work: the busy cursor shows from the first
// Begin to the matching End. Until the window layer exists only the count
// is kept.
void BeginBusyCursor();
void EndBusyCursor();
int32_t BusyCursorCount();

// ---- Drag threshold

// The last mouse-down position given to SetDragOrigin. The popup menus set X
// to INT32_MAX so that any movement counts.
extern TPoint DragOrigin;

void SetDragOrigin(int32_t X, int32_t Y);

// True when the point lies more than the threshold away from DragOrigin in X
// or Y: Threshold pixels when it is 0 or more, 8 for -1, the platform's drag
// distance (4) for other negative values.
bool DragThresholdExceeded(int32_t X, int32_t Y, int32_t Threshold);

// ---- Stream over a host stream

// A TStream over an IStream. A failing call moves nothing: Read and Write
// answer 0 bytes when the stream reports failure or reports no count, and
// never more than asked; Seek answers -1 on failure.
class TIStreamToStream : public TStream {
 public:
  explicit TIStreamToStream(IStream* Stream);  // keeps a counted reference
  ~TIStreamToStream() override;                // releases it
  TIStreamToStream(const TIStreamToStream&) = delete;
  TIStreamToStream& operator=(const TIStreamToStream&) = delete;

  using TStream::Seek;  // the 32-bit form: sign-extended, low 32 bits answered

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, int Origin) override;

 private:
  IStream* stream_;
};
