#pragma once
// Replacing a file's bytes so that a failure at any point leaves the old file whole: the new
// content is written and synced beside the file and then moved over it; a symbolic link keeps
// pointing where it did, and the file keeps its owner and permission bits. Where the folder
// forbids a new name but the file itself may be written, the file is rewritten in place from the
// first changed byte on, behind a record that lets the next opening finish a rewrite cut short.
// The INI file's writes go through here; the INI grammar is in inifile.cpp.

#include <cstddef>
#include <string>
#include <string_view>

namespace orv14 {

// A change to a file's bytes: `erase` bytes at `pos` give way to `insert`.
struct FileEdit {
    bool change = false;
    std::size_t pos = 0;
    std::size_t erase = 0;
    std::string insert;
    // An empty line in the file's encoding: what a shorter text leaves behind in place is filled
    // with before the file is cut, so that no fragment of an old line ever reads as a line.
    std::string emptyLine = "\n";
};

// Plans the change from the file's current bytes (empty when there is no file yet).
class FileEditPlan {
public:
    virtual FileEdit operator()(std::string_view current) const = 0;

protected:
    ~FileEditPlan() = default;
};

// The name a write gives its temporary file beside the target ("." + name + this + 8 letters or
// digits). RemoveLeftovers removes such files that an earlier, killed write left behind.
inline constexpr const char* kTempMarker = ".orv14-saving-";
inline constexpr std::size_t kTempSuffixLength = 8;
bool IsTempNameFor(const std::string& entry, const std::string& fileName);

// What one clean-up looks at, at most: so many entries of the folder's listing, and of those so
// many of the temporary-file pattern. A folder full of leftovers is emptied over several saves,
// and no save waits on them all.
inline constexpr std::size_t kLeftoverListingLimit = 4096;
inline constexpr std::size_t kLeftoversExamined = 32;

// Removes the temporary files that killed writes left beside the file at `path` (beside the file
// a symbolic link leads to). Called once per save of a file, not once per write.
void RemoveLeftovers(const std::string& path);

// The largest settings file read. One is a few hundred bytes; anything near this size is no text
// a user typed, and reading it would only fill the memory.
inline constexpr std::size_t kMaxWholeFileBytes = 16 * 1024 * 1024;

// Applies the planned change to the file at `path`. An existing file whose bytes need no change is
// left alone, even where it may not be written. False when the file could not be read whole or
// the change could not be written. A change whose result would be larger than kMaxWholeFileBytes,
// which no later read would take, is refused before anything is written.
bool ReplaceFileBytes(const std::string& path, const FileEditPlan& plan);

// The folder of the records that a rewrite in place keeps while it writes: the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state) and "orv14" in it; empty when there is no home folder.
std::string RewriteRecordFolder();

// Finishes a rewrite in place of the file at `path` that was cut short (killed, or stopped by an
// error), when its record is there and the file is still as that rewrite left it; a record that
// the file no longer matches is dropped and the file left alone.
void FinishInterruptedRewrite(const std::string& path);

} // namespace orv14
