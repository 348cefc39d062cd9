// The updater's transfer, archive, process and file helpers.
#pragma once

#include <string>
#include <vector>

namespace updrift {

class ZMQClient;

// Transfer limits, from the environment when set (UPDRIFT_CONNECT_TIMEOUT and
// UPDRIFT_STALL_SECONDS, in seconds): a stalled transfer ends instead of hanging the updater.
struct TransferLimits {
    long connectTimeoutSeconds = 30;
    long stallSeconds = 60;        // a transfer slower than stallBytesPerSecond for this long ends
    long stallBytesPerSecond = 1024;
    static TransferLimits FromEnvironment();
};

// Applies the options every transfer of the updater shares: HTTP and HTTPS only, HTTP/1.1,
// verified TLS, no redirects, the connect and stall limits.
void ApplyTransferOptions(void* curl, const TransferLimits& limits);

// An HTTP GET into a text. Empty when the transfer fails or the body holds the 404 marker.
std::string HttpGet(const std::string& url);

// The transfer's progress report: "progress <received> <total>" to the peer and the log.
// Always 0, so the transfer goes on.
int progress_cb_func(void* client, double total, double received, double totalToSend, double sent);

// True for a relative archive or server path that stays inside its folder: no absolute
// name, no drive letter, no ".." segment ("\" counts as a separator).
bool IsConfinedPath(const std::string& name);

// Unpacks every entry of the archive under `destination`. False when an entry is refused
// (a name that leaves the folder, or a link), cannot be written, or fails its CRC check.
// Files get 0755 when the entry records an executable, 0644 otherwise.
bool Unzip(const std::string& archive, const std::string& destination);

// Bare names of the "*.exe" files (any letter case) in the folder and in its subfolders
// whose names match the same pattern.
std::vector<std::wstring> FindExeFiles(const std::wstring& folder);
bool FileExistsInFolder(const std::wstring& name, const std::wstring& folder);

// Stops every process whose executable's name is in the list and whose executable lies in
// `gameFolder` (an absolute path). True when at least one was stopped; `stopped` gets their ids.
bool KillProcesses(const std::vector<std::wstring>& names, const std::string& gameFolder,
                   std::vector<unsigned>* stopped = nullptr);
// Waits until the processes have ended, at most `maxMs`.
void WaitForProcessesToEnd(const std::vector<unsigned>& ids, int maxMs);

// Moves every file of the `source` tree to the same place under `destination` (the empty
// text stands for the current directory), replacing existing files. All or nothing: the
// files it replaces are first moved aside, and a failure puts everything back. A replaced
// regular file's access rights carry over to its successor, masked to 0755. Only regular
// files move: anything else in the source stops the move. Source folders stay.
bool MoveTree(const std::wstring& source, const std::wstring& destination);
// Moves one file to `name` under `destination`, replacing an existing file.
bool MoveFileInto(const std::wstring& file, const std::wstring& destination, const std::wstring& name);

// Deletes everything inside a folder, keeping the folder.
void RemoveFolderContents(const std::string& folder);

}  // namespace updrift
