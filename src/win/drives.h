#pragma once
// Drive kinds as the old kernel call reported them: 2 removable, 3 fixed,
// 4 remote, 0 for a letter with no drive.
namespace win {
enum { DRIVE_REMOVABLE = 2, DRIVE_FIXED = 3, DRIVE_REMOTE = 4 };
int GetDriveType(int drive);  // 0 = A:
}  // namespace win
