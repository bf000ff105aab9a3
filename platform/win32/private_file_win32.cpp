// A file for its owner alone, on Windows.
//   Implements: CreateFileA with a protected DACL granting the owner
//   (OWNER RIGHTS) full access and nobody else any, made beside the name
//   and moved over it.
//   Leaves out: nothing.
#include "private_file.h"

#include <windows.h>
#include <sddl.h>

#include "win32/error_line_win32.h"

namespace {

std::string last_error_words()
{
    return win32_error_line(GetLastError());
}

} // namespace

bool write_private_file(const std::string& path, const std::string& contents, std::string& error)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so it is ruled out before the flags are tested;
    // otherwise a name not yet taken would be refused.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        error = "cannot write " + path + ": not a regular file";
        return false;
    }
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                              &security.lpSecurityDescriptor, nullptr)) {
        error = "cannot write " + path + ": " + last_error_words();
        return false;
    }
    // For "a.key" in process 4120 this is "a.key.new4120". Being in the same folder keeps the move
    // on one volume, and CREATE_NEW matters because the descriptor applies only to a file the call
    // creates.
    std::string temporary = path + ".new" + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    // Needed only while the file is created; freed before the check so that both outcomes release
    // it.
    LocalFree(security.lpSecurityDescriptor);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot write " + path + ": " + last_error_words();
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
              written == contents.size();
    // The error is read before CloseHandle can change it. The close must come before the move, as
    // the handle shares the file with nobody.
    std::string reason = ok ? "" : last_error_words();
    CloseHandle(file);
    if (ok && MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // Here the move failed, not the write; its error is read before DeleteFileA can replace it.
    if (ok)
        reason = last_error_words();
    DeleteFileA(temporary.c_str());
    error = "cannot write " + path + ": " + reason;
    return false;
}
