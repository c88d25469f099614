// The recovery file: the workspace kept when an interactive run ends with a
// program in memory (*BYE, a terminating signal, a terminal that closes), and
// offered again by "Save old program (Y/N)? " at the next interactive start.
//
// It is a workspace image (workspace_image.hpp) at
// $XDG_CACHE_HOME/tarvik/<program>.recovery, else ~/.cache/tarvik/...,
// written through a replacement file (so a reader sees the old file or the
// whole new one) with permissions 0600. A file that does not load as an
// image is removed and never offered. Interpreters running at the same time
// each keep their own: when the file is there already, the next free name of
// <program>.recovery.2, .3, ... is used, and a start offers the newest.
#pragma once

#include <memory>
#include <string>

#include "files/workspace_guard.hpp"
#include "screen/vdu.hpp"
#include "statements/data_read.hpp"
#include "core/errors.hpp"

namespace files {

// Where the recovery file of the running edition lives; "" when neither
// XDG_CACHE_HOME nor HOME names an absolute directory.
std::string recovery_path();

// Keeps the workspace in `path` (or the next free name after it) when the
// program in memory is not empty.
// Never raises: false when there was a program to keep and it could not be
// written (a full disc); an earlier file of that name is then as it was.
bool write_recovery(const std::string& path);

// The newest of the recovery files kept under `path`'s names; "" for none.
std::string newest_recovery(const std::string& path);

// The recovery file loaded into the workspace for the start-up question.
// Until keep() the state as it was before stays aside, and the destructor
// puts it back; the screen state is the old one while the question is asked
// and becomes the file's at keep().
class RecoveryLoad {
  public:
    // Loads `path`; a file that will not load is removed.
    explicit RecoveryLoad(const std::string& path);
    ~RecoveryLoad();
    RecoveryLoad(const RecoveryLoad&) = delete;
    RecoveryLoad& operator=(const RecoveryLoad&) = delete;

    bool loaded() const { return loaded_; }
    void keep();

  private:
    std::unique_ptr<WorkspaceGuard> guard_;
    screen::VduState vdu_before_{}, vdu_loaded_{};
    uint8_t precision_before_ = 0;
    statements::ReadPosition read_before_{};
    core::ErrorState error_before_{};
    bool loaded_ = false;
    bool kept_ = false;
};

// Removes the recovery file (after the question has been answered).
void remove_recovery(const std::string& path);

}  // namespace files
