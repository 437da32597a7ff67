/*
 * Answers the drive's kind as an int, taken from rtl::Dos.
 */
#include "win/drives.h"
#include "rtl/dos.h"

namespace win {

int GetDriveType(int drive)
{
    return int(rtl::Dos::instance().driveType(drive));
}

}  // namespace win
