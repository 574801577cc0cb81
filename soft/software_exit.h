// Module soft0 of kvsoft: the prerequisites (software_prerequisites.cpp) and the procedure of
// the software parameters dialog 7100 (software_dialog.cpp), and the globals they share with
// the program's frame (kvsoft.cpp).
#pragma once

#include "common/exit_contract.h"
#include "common/iureuse.h"
#include "os2/pm/pm.h"
#include "soft/kvsoft_res.h"

// A directory, a backslash and an 8.3 file name.
inline constexpr std::size_t SOFT_FILE_PATH_SIZE = KV_DIRECTORY_SIZE + 13;

// Directory of NET.CFG, decided by SoftMandaPrereq; never ends with a backslash.
extern char NetPath[KV_DIRECTORY_SIZE];
// 1 once this run has created NET.CFG: the dialog then starts from the default country, writes
// no backup, gives the new section placeholder security values and deletes the file again on
// every ending that does not write it.
extern int NetCfgCreation;
// The countries file "a:\kvradcty.dat"; SoftMandaPrereq puts the session drive in front.
extern char ExitCountryFile[16];
// The frequency file "a:\kvradfyl.dat"; the frame puts the session drive in front before the
// dialog can reach its OK processing.
extern char FylPath[16];
// Frequency figures of the country confirmed with OK, handed to the section writer.
extern FqcyInfo FqData;

// The mandatory preparation of dialog hwnd, run once from its initialisation: decides NetPath
// (CONFIG.SYS, else the host's QIPIFILEDIR), creates an empty NET.CFG when there is none,
// publishes NETCFGDIR, loads the countries table and, for a NET.CFG that existed, reads it into
// IUCFG_net and its adapter section into IUCFG_param (frame type and mobility as the dialog
// shows them). Returns 1 when the dialog may go on; 0 after a fatal message box owned by hwnd,
// and then the dialog must end with 1.
int SoftMandaPrereq(HWND hwnd);

// The dialog procedure of dialog 7100. Ends the dialog with 0 once NET.CFG was written and with
// 1 on every other ending (a failed prerequisite, Cancel, Esc, Close, a fatal error).
MRESULT SoftDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Internal to the module: writes NetPath, a backslash and fileName ("NET.CFG", "NET.KVR") into
// path, a buffer of SOFT_FILE_PATH_SIZE bytes.
void SoftNetFilePath(const char* fileName, char* path);

// Puts the session drive, the first character of the host variable QIPISESSION, in place of
// the drive letter (first character) of path. Without the variable, or with an empty value,
// path stays as it is. The prerequisites apply it to ExitCountryFile, the frame to FylPath.
void SoftApplySessionDrive(char* path);
